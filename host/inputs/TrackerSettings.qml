import QtQuick 2.11

// The input's camera-tracking settings (FreeD on `port`).
QtObject {
    property bool enabled: false
    property int port: 0
    property url calibration
    property real parallax: 0
    property int delay: 0
    property vector2d offset: Qt.vector2d(0, 0)
}
