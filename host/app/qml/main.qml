import QtQuick 2.11
import QtQuick.Window 2.11

// The host's window: the set view filling it. The control panel and the
// property editors join it here.
//
// Keys: those of the set view (states), Ctrl+S saves the project, Ctrl+Q
// or Escape quits, which saves it too.
Window {
    id: root

    property url sceneSource
    property var settings
    property string stateId
    property var inputRoutes
    readonly property alias setView: setView

    // Ctrl+S: the program saves the project.
    signal saveRequested()

    title: {
        var parts = ["Kinoset", d.fileName(sceneSource)]
        var project = typeof mixer !== "undefined" && mixer ? mixer.saveOpenManager.projectUrl : ""
        if (project)
            parts.push(d.fileName(project))
        if (setView.studio.stateName)
            parts.push(setView.studio.stateName)
        return parts.join(" - ")
    }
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
        settings: root.settings
        stateId: root.stateId
        inputRoutes: root.inputRoutes
        focus: true
    }

    Shortcut {
        sequence: StandardKey.Save
        onActivated: root.saveRequested()
    }

    Shortcut {
        sequences: [StandardKey.Quit, "Escape"]
        onActivated: Qt.quit()
    }
}
