import QtQuick 2.0
import Kinoset 1.0

// The smallest host document: it imports the module and shows one of its
// icons.
Image {
    source: "qrc:/Kinoset/qml/control/icons/disabled.png"
}
