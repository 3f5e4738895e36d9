import QtQuick 2.11
import QtQuick.Window 2.11

// The host's window: the set view filling it. The control panel and the
// property editors join it here once the studio drives the view.
Window {
    id: root

    property url sceneSource
    readonly property alias scene: setView.scene

    title: "Kinoset - " + d.fileName(sceneSource)
    color: "black"

    QtObject {
        id: d
        function fileName(url) {
            var text = url.toString()
            return text.substring(text.lastIndexOf("/") + 1)
        }
    }

    SetView {
        id: setView
        anchors.fill: parent
        sceneSource: root.sceneSource
    }
}
