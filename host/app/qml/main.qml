import QtQuick 2.11
import QtQuick.Window 2.11

// The host's window: the set view filling it. The control panel and the
// property editors join it here.
//
// Keys: 1 to 9 and 0 select the first to tenth control (a state, or the other
// state of a two-state group), Left and Right the previous and next state of
// the current group, Ctrl+S saves the project, Ctrl+Q or Escape quits (which
// saves it too).
Window {
    id: root

    property url sceneSource
    property var settings
    property string stateId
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
        focus: true

        Keys.onPressed: {
            if (event.modifiers & ~(Qt.KeypadModifier | Qt.ShiftModifier))
                return
            if (event.key >= Qt.Key_1 && event.key <= Qt.Key_9)
                setView.selectControl(event.key - Qt.Key_1)
            else if (event.key === Qt.Key_0)
                setView.selectControl(9)
            else if (event.key === Qt.Key_Right)
                setView.stepState(1)
            else if (event.key === Qt.Key_Left)
                setView.stepState(-1)
            else if (event.key === Qt.Key_Escape)
                Qt.quit()
            else
                return
            event.accepted = true
        }
    }

    Shortcut {
        sequence: StandardKey.Save
        onActivated: root.saveRequested()
    }

    Shortcut {
        sequence: StandardKey.Quit
        onActivated: Qt.quit()
    }
}
