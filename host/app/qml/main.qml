import QtQuick 2.11
import QtQuick.Window 2.11

// The host's window: the set view with the state buttons beside it.
//
// Keys: the state keys (1 to 9, 0, Left, Right) switch states wherever the
// keyboard focus is, unless a field is being edited; Enter or Escape ends
// the editing of a field, as does a click anywhere else, and a field that
// is hidden gives the focus back to the set view. Ctrl+S saves the project,
// Ctrl+Q, Escape or closing the window asks before it quits (which saves
// it too); Ctrl+E switches editing on and off, and while it is on Insert
// copies the current state, Delete removes it, F2 renames it, F5 renders
// every icon again and Ctrl+G takes the current state's icon from the view.
// Ctrl+= and Ctrl+- draw the console larger and smaller.
Window {
    id: root

    property url sceneSource
    property var settings
    property string stateId
    property var inputRoutes
    property var trackRoutes
    // The game controller (0 the first connected) and the node it flies;
    // an empty name flies the camera.
    property int joystickIndex: 0
    property string flyNode
    // The size of the console (the panels around the set, the status line,
    // the log and the questions): 1, 1.5 or 2. The program's --ui-scale
    // sets the option for the run; otherwise the host's settings keep the
    // scale last chosen in the window.
    property real interfaceScaleOption: 0
    readonly property real interfaceScale: interfaceScaleOption > 0 ? interfaceScaleOption : consoleSettings.scale
    readonly property alias consoleSettings: consoleSettings
    readonly property alias setView: setView
    readonly property alias controlPanel: controlPanel
    readonly property alias inputsPanel: inputsPanel
    readonly property alias propertiesPanel: propertiesPanel
    // The bundled sets the property panel offers: their folder (URL text
    // ending in "/") and names; each has a scene file named in `setScenes`.
    property string setsDirectory
    property var setScenes: ({})

    // Set by the program: the window names the steps of loading before it
    // takes up a loaded scene (see SetView.showStepsFirst).
    property bool showStepsFirst: false
    readonly property alias statusBar: statusBar
    readonly property alias logPanel: logPanel

    // Ctrl+S: the program saves the project.
    signal saveRequested()
    // Open: the program saves this project and starts again on the other.
    signal openProjectRequested(url project)
    // Save as: the project is saved under this name and kept open.
    signal saveProjectAsRequested(url project)
    // The operator chose another set in the property panel.
    signal openSceneRequested(url scene)
    // The operator confirmed quitting: the program saves and ends.
    signal quitRequested()

    readonly property alias question: question

    // The operator's choice of scale: taken now and kept for later runs.
    function chooseInterfaceScale(value) {
        if (consoleSettings.scales.indexOf(value) < 0)
            return
        consoleSettings.setScale(value)
        interfaceScaleOption = 0
        console.info("console scale " + value + "x")
    }

    // Asks before the window quits: the show may be on air. The question
    // names what the program saves on the way out.
    function askToQuit() {
        d.endEditing()
        if (question.shown)
            return
        d.asking = "quit"
        question.ask(d.quitQuestion(), qsTr("Quit"))
    }

    title: {
        var parts = ["Kinoset", d.fileName(sceneSource)]
        var project = typeof mixer !== "undefined" && mixer ? mixer.saveOpenManager.projectUrl : ""
        if (project)
            parts.push(d.fileName(project))
        // What is on air in every group, by the states' names as they are now.
        var onAir = setView.onAir.map(function (entry) { return entry.name })
        if (onAir.length > 0)
            parts.push(onAir.join(" · "))
        return parts.join(" - ")
    }
    color: "black"

    ConsoleSettings {
        id: consoleSettings
    }

    QtObject {
        id: d

        readonly property real scale: root.interfaceScale
        // The widths the panels take in the window, at the scale.
        readonly property real leftWidth: Math.min(root.width * 0.3, Math.max(160 * scale, Math.min(300 * scale, root.width * 0.22)))
        readonly property real rightWidth: Math.min(root.width * 0.45, Math.max(200 * scale, Math.min(420 * scale, root.width * 0.3)))
        readonly property real statusHeight: statusBar.height * scale

        // What the question being asked is for: "quit", or "" for none.
        property string asking
        property bool quitting: false
        // A field has the focus while the operator edits it: text is
        // typed there, and the state keys are not taken from it.
        readonly property bool editingField: isField(root.activeFocusItem) && root.activeFocusItem.visible
        // A hidden field never keeps the focus: keys would go into it out
        // of sight.
        readonly property bool focusHidden: !!root.activeFocusItem && !root.activeFocusItem.visible

        onFocusHiddenChanged: if (focusHidden) Qt.callLater(endEditing)

        // A lens calibration drives a camera head: what the output shows
        // is work off air.
        readonly property bool calibrating: {
            var tracking = setView.inputs.tracking
            var surfaces = setView.loaded && tracking ? tracking.surfaces : []
            for (var i = 0; i < surfaces.length; ++i) {
                var node = setView.inputs.mediaNode(surfaces[i])
                if (node && node.isRunningFovCalibration)
                    return true
            }
            return false
        }

        function stepScale(step) {
            var scales = consoleSettings.scales
            var at = scales.indexOf(root.interfaceScale) + step
            if (at >= 0 && at < scales.length)
                root.chooseInterfaceScale(scales[at])
        }

        function fileName(url) {
            var text = url.toString()
            return text.substring(text.lastIndexOf("/") + 1)
        }

        function over(item, mouse) {
            return item.contains(focusCatcher.mapToItem(item, mouse.x, mouse.y))
        }

        function isField(item) {
            return !!item && item.hasOwnProperty("cursorPosition") && item.hasOwnProperty("selectByMouse")
        }

        // Ends the editing of a field: the set view takes the keys again.
        function endEditing() {
            if (!setView.activeFocus)
                setView.forceActiveFocus()
        }

        // A key of the show: the n-th state button, or a step through the
        // current group.
        function stateKey(key) {
            if (editingField)
                return
            setView.handleKey(key, Qt.NoModifier)
        }

        function quitQuestion() {
            var project = typeof mixer !== "undefined" && mixer ? String(mixer.saveOpenManager.projectUrl) : ""
            if (!project)
                return qsTr("Quit Kinoset? No project is open, so nothing is saved: the edits of the states are lost. "
                            + "\"Save\" keeps them in a project first.")
            return qsTr("Quit Kinoset? The project %1 is saved (the current state, the timings, the skin and the inputs) "
                        + "and, when the states were edited, the set's control file %2 with the state icons.")
                    .arg(fileName(project)).arg(fileName(sceneSource) + ".data/control.json")
        }

        function answered(yes) {
            var what = asking
            asking = ""
            endEditing()
            if (what === "quit" && yes) {
                quitting = true
                root.quitRequested()
            } else if (what === "remove" && yes) {
                controlPanel.removeState()
            }
        }
    }

    // Enter in a field takes its value (the field's own handlers run
    // first) and ends its editing; leaving the field ends it too.
    Connections {
        target: d.isField(root.activeFocusItem) ? root.activeFocusItem : null
        ignoreUnknownSignals: true
        function onEditingFinished() {
            var field = root.activeFocusItem
            if (d.isField(field) && field.activeFocus)
                Qt.callLater(d.endEditing)
        }
    }

    onClosing: {
        if (d.quitting)
            return
        close.accepted = false
        root.askToQuit()
    }

    // The panels are laid out at the console's scale and drawn enlarged
    // by it, from the window's corner they stand in.
    PropertiesPanel {
        id: propertiesPanel
        anchors.left: parent.left
        anchors.top: parent.top
        width: d.leftWidth / d.scale
        height: root.height / d.scale
        scale: d.scale
        transformOrigin: Item.TopLeft
        studio: setView.loaded ? setView.studio : null
        revision: setView.loaded ? 1 : 0
        setsDirectory: root.setsDirectory
        sets: Object.keys(root.setScenes).sort()
        currentSet: {
            for (var name in root.setScenes) {
                if (String(root.setScenes[name]) === String(root.sceneSource))
                    return name
            }
            return d.fileName(root.sceneSource)
        }
        onSetChosen: {
            if (root.setScenes[name])
                root.openSceneRequested(root.setScenes[name])
        }
    }

    SetView {
        id: setView
        anchors.left: parent.left
        anchors.leftMargin: d.leftWidth
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.bottomMargin: d.statusHeight
        anchors.right: parent.right
        anchors.rightMargin: d.rightWidth
        sceneSource: root.sceneSource
        settings: root.settings
        stateId: root.stateId
        inputRoutes: root.inputRoutes
        trackRoutes: root.trackRoutes
        joystickIndex: root.joystickIndex
        flyNode: root.flyNode
        showStepsFirst: root.showStepsFirst
        focus: true
    }

    // The state buttons, the tracking and the inputs on the right.
    Item {
        id: sidePanel
        anchors.right: parent.right
        anchors.top: parent.top
        width: d.rightWidth / d.scale
        height: (root.height - d.statusHeight) / d.scale
        scale: d.scale
        transformOrigin: Item.TopRight

        ControlPanel {
            id: controlPanel
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: trackingPanel.top
            width: parent.width
            studio: setView.loaded ? setView.studio : null
            historyReady: setView.loaded && !setView.transitionRunning
            onAir: setView.onAir
            onNote: console.info(message)
            onRemoveAsked: {
                d.endEditing()
                if (question.shown)
                    return
                d.asking = "remove"
                question.ask(qsTr("Remove the state \"%1\"? Undo (Ctrl+Z) brings it back.").arg(name), qsTr("Remove"))
            }
        }

        TrackingPanel {
            id: trackingPanel
            anchors.right: parent.right
            anchors.bottom: inputsPanel.top
            width: controlPanel.width
            height: implicitHeight
            tracking: setView.inputs.tracking
            inputs: setView.inputs
            revision: setView.loaded ? 1 : 0
        }

        InputsPanel {
            id: inputsPanel
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: controlPanel.width
            height: implicitHeight
            inputs: setView.inputs
            revision: setView.loaded ? 1 : 0
        }
    }

    Rectangle {
        objectName: "offAirMark"
        visible: d.calibrating
        anchors.fill: setView
        color: "transparent"
        border.color: "#e03030"
        border.width: 4
        Rectangle {
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.topMargin: 8
            width: offAirText.implicitWidth + 20
            height: offAirText.implicitHeight + 10
            color: "#c02020"
            radius: 3
            Text {
                id: offAirText
                anchors.centerIn: parent
                text: qsTr("OFF AIR: a lens calibration drives the camera head")
                color: "white"
                font.bold: true
            }
        }
    }

    LogPanel {
        id: logPanel
        objectName: "logPanel"
        visible: statusBar.logOpen
        anchors.left: setView.left
        anchors.bottom: setView.bottom
        width: setView.width / d.scale
        height: Math.min(260, setView.height * 0.45 / d.scale)
        scale: d.scale
        transformOrigin: Item.BottomLeft
        messages: typeof hostMessages !== "undefined" ? hostMessages : null
        onCloseRequested: statusBar.logOpen = false
    }

    StatusBar {
        id: statusBar
        objectName: "statusBar"
        anchors.left: parent.left
        anchors.leftMargin: d.leftWidth
        anchors.bottom: parent.bottom
        width: (root.width - d.leftWidth) / d.scale
        height: implicitHeight
        scale: d.scale
        transformOrigin: Item.BottomLeft
        interfaceScale: root.interfaceScale
        interfaceScales: consoleSettings.scales
        onScaleChosen: root.chooseInterfaceScale(value)
        messages: typeof hostMessages !== "undefined" ? hostMessages : null
        saveFolder: {
            var text = String(sceneSource)
            text = text.indexOf("file://") === 0 ? decodeURIComponent(text.substring(7)) : text
            return text.indexOf("/") >= 0 ? text.substring(0, text.lastIndexOf("/")) : ""
        }
        busyStep: setView.busyStep !== "" ? setView.busyStep : controlPanel.busyStep
        busyProgress: setView.busyStep !== "" ? setView.busyProgress : -1
        projectUrl: typeof mixer !== "undefined" && mixer ? mixer.saveOpenManager.projectUrl : ""
        onOpenProject: root.openProjectRequested(project)
        onSaveProject: root.saveRequested()
        onSaveProjectAs: root.saveProjectAsRequested(project)
    }

    Shortcut {
        sequence: StandardKey.Open
        onActivated: statusBar.openOpenDialog()
    }

    Shortcut {
        sequence: "Ctrl+Shift+S"
        onActivated: statusBar.openSaveDialog()
    }

    // The console larger and smaller, a scale at a time.
    Shortcut {
        sequences: [StandardKey.ZoomIn, "Ctrl+="]
        onActivated: d.stepScale(1)
    }

    Shortcut {
        sequences: [StandardKey.ZoomOut]
        onActivated: d.stepScale(-1)
    }

    Shortcut {
        sequence: "Ctrl+L"
        onActivated: statusBar.logOpen = !statusBar.logOpen
    }

    Shortcut {
        sequence: "Ctrl+E"
        onActivated: controlPanel.editing = !controlPanel.editing
    }

    Shortcut {
        sequence: "Insert"
        enabled: controlPanel.editing
        onActivated: controlPanel.addState()
    }

    Shortcut {
        sequence: "Delete"
        enabled: controlPanel.editing && !controlPanel.nameField.activeFocus
        onActivated: controlPanel.askToRemove()
    }

    Shortcut {
        sequences: [StandardKey.Undo]
        onActivated: controlPanel.undo()
    }

    Shortcut {
        sequence: "F2"
        enabled: controlPanel.editing
        onActivated: {
            controlPanel.nameField.forceActiveFocus()
            controlPanel.nameField.selectAll()
        }
    }

    Shortcut {
        sequence: "F5"
        enabled: controlPanel.editing
        onActivated: controlPanel.refreshIcons()
    }

    Shortcut {
        sequence: "Ctrl+G"
        enabled: controlPanel.editing
        onActivated: controlPanel.grabIcon()
    }

    Shortcut {
        sequence: StandardKey.Save
        onActivated: statusBar.save()
    }

    // The show's keys, taken from whatever has the focus, fields apart.
    Item {
        Repeater {
            model: [Qt.Key_1, Qt.Key_2, Qt.Key_3, Qt.Key_4, Qt.Key_5, Qt.Key_6, Qt.Key_7, Qt.Key_8, Qt.Key_9,
                    Qt.Key_0, Qt.Key_Left, Qt.Key_Right]
            Item {
                Shortcut {
                    sequence: modelData
                    onActivated: d.stateKey(modelData)
                }
            }
        }
    }

    // Escape ends the editing of a field, closes a question or the save
    // dialog, or asks before quitting; it never quits at once.
    Shortcut {
        sequence: "Escape"
        onActivated: {
            if (question.shown)
                question.reject()
            else if (statusBar.saveDialog && statusBar.saveDialog.visible)
                statusBar.saveDialog.reject()
            else if (d.editingField)
                d.endEditing()
            else
                root.askToQuit()
        }
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: root.askToQuit()
    }

    // A press anywhere outside the field being edited ends its editing;
    // the press itself goes on to what lies under it.
    MouseArea {
        id: focusCatcher
        objectName: "focusCatcher"
        anchors.fill: parent
        z: 2000000
        acceptedButtons: Qt.AllButtons
        onPressed: {
            // A press that may begin an edit (a drag of a pose over the
            // picture; while editing, anything in the control panel): what
            // was done before it is one step for undo. Other presses (a
            // state button while not editing) take no mark, which reads
            // every state's poses.
            if (d.over(setView, mouse) || (controlPanel.editing && d.over(controlPanel, mouse)))
                controlPanel.history.markPress()
            var item = root.activeFocusItem
            if (d.isField(item)) {
                var at = mapToItem(item, mouse.x, mouse.y)
                if (!item.contains(at))
                    d.endEditing()
            }
            mouse.accepted = false
        }
    }

    Question {
        id: question
        objectName: "question"
        boxScale: d.scale
        onAccepted: d.answered(true)
        onRejected: d.answered(false)
    }
}
