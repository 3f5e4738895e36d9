import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import Kinoset 1.0
import Scene3D 1.0

// The state buttons beside the set view, with the editing actions: with
// "Edit" on, the current state can be copied, removed, renamed and given an
// icon, and the buttons reordered by dragging. Edits go to the control file
// when the project is saved; "Undo" (Ctrl+Z) takes them back one by one.
Rectangle {
    id: root

    property QtObject studio: null
    property alias editing: editButton.checked
    // False while the studio's data may not be read for undo (see
    // EditHistory.ready).
    property bool historyReady: false
    // What is on air in every group (SetView.onAir).
    property var onAir: []
    readonly property alias panel: panel
    readonly property alias nameField: nameField
    readonly property alias history: history
    // The node state that a drag over the picture moves now, and whether
    // its change goes into every state.
    readonly property QtObject movedNode: {
        if (!studio || !studio.getCurrentNode)
            return null
        // The current node follows the selection and the node states.
        studio.selectedNode
        studio.nodeStates
        var node = studio.getCurrentNode()
        return node ? node : null
    }
    readonly property bool movesEveryState: !!movedNode && !movedNode.local

    // A line for the operator.
    signal note(string message)
    // Remove was asked for: the window asks before removeState().
    signal removeAsked(string name)

    function addState() {
        if (!studio || !editing)
            return
        history.mark()
        studio.addState()
        history.markEnd()
        note("added state " + studio.getCurrentState())
    }

    // Remove (Delete): asks first.
    function askToRemove() {
        if (!studio || !editing)
            return
        var record = studio.getState()
        if (record)
            removeAsked(record.name)
    }

    function removeState() {
        if (!studio || !editing)
            return
        history.mark()
        var id = studio.getCurrentState()
        studio.removeState()
        history.markEnd()
        note("removed state " + id)
    }

    function undo() {
        if (!studio)
            return
        if (history.undo())
            note("undone: the states as they were before the last edit (state " + studio.getCurrentState() + ")")
        else
            note(historyReady ? "nothing to undo" : "undo waits for the transition to end")
    }

    function renameState(name) {
        if (!studio || !editing)
            return
        history.mark()
        var record = studio.getState()
        studio.setStateName(name)
        history.markEnd()
        if (record && record.name === name)
            note("renamed state " + record.id + " to " + name)
        nameField.text = d.currentName()
    }

    // Rendering every icon takes a while on a large set. A studio that
    // renders its icons in steps counts them in the set view's step; one
    // that renders them at once keeps the GUI thread busy, so the step is
    // shown first (busyStep), then the icons are rendered.
    function refreshIcons() {
        if (!studio || !editing || busyStep !== "")
            return
        if (studio.iconsInSteps) {
            studio.refreshIcons()
            return
        }
        busyStep = qsTr("Rendering the icons of %1 states").arg(studio.info && studio.info.states ? studio.info.states.length : 0)
        refreshTimer.start()
    }

    // The step of long work under way (for the status line); empty when none.
    property string busyStep

    Timer {
        id: refreshTimer
        interval: 50
        onTriggered: {
            if (root.studio)
                root.studio.refreshIcons()
            root.busyStep = ""
        }
    }

    function grabIcon() {
        if (studio && editing) {
            history.mark()
            var kept = history.keepIcon()
            studio.grabStateIcon()
            history.iconGrabbed(kept)
            history.markEnd()
        }
    }

    // Says what a drag over the picture moves.
    function movesText() {
        var node = movedNode
        if (!node || !node.node)
            return ""
        var name = node.node.name
        if (name === "@ALL" || name === "@<World>")
            return qsTr("Moves: the whole set, in every state")
        var what = node.node.camera ? qsTr("the camera") : name
        return node.local ? qsTr("Moves: %1, in this state").arg(what) : qsTr("Moves: %1, in every state").arg(what)
    }

    EditHistory {
        id: history
        studio: root.studio
        ready: root.historyReady && !!root.studio
        // The data as loaded is the first that an undo comes back to.
        property bool started: false
        onReadyChanged: {
            if (ready && !started) {
                started = true
                reset()
            }
        }
    }

    color: "#181a1d"

    QtObject {
        id: d
        function currentName() {
            var record = root.studio && root.studio.getState ? root.studio.getState() : null
            return record ? record.name : ""
        }
    }

    // The name field follows the current state and its renames.
    property var _current: studio ? studio.currentStateId : ""
    property var _controls: studio ? studio.sceneControls : null
    on_CurrentChanged: nameField.text = d.currentName()
    on_ControlsChanged: nameField.text = d.currentName()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 6

        // On air: the state of every group, and where a running transition
        // goes with its progress.
        Flow {
            objectName: "onAirSummary"
            Layout.fillWidth: true
            spacing: 4
            Label {
                text: qsTr("On air")
                color: "#ff6060"
                font.bold: true
            }
            Repeater {
                model: root.onAir
                Rectangle {
                    objectName: "onAir_" + (modelData.group || "set")
                    readonly property string text: onAirText.text
                    width: onAirText.implicitWidth + 10
                    height: onAirText.implicitHeight + 4
                    radius: 2
                    color: modelData.running ? "#5a4410" : "#3a1414"
                    border.color: modelData.running ? "#e8b040" : "#c03030"
                    Label {
                        id: onAirText
                        anchors.centerIn: parent
                        color: "#f0f0f0"
                        text: (modelData.group || qsTr("Set")) + ": "
                              + (modelData.running
                                 ? qsTr("→ %1 %2%").arg(modelData.name).arg(Math.round(100 * modelData.object.transitionProgress))
                                 : modelData.name)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Button {
                id: editButton
                objectName: "editButton"
                text: qsTr("Edit")
                checkable: true
                tooltip: qsTr("Editing on: copy, remove, rename and reorder states (Ctrl+E)")
            }
            Button {
                objectName: "addButton"
                text: qsTr("Add")
                enabled: root.editing
                tooltip: qsTr("Copy the current state (Insert)")
                onClicked: root.addState()
            }
            Button {
                objectName: "removeButton"
                text: qsTr("Remove")
                enabled: root.editing
                tooltip: qsTr("Remove the current state (Delete)")
                onClicked: root.askToRemove()
            }
            Button {
                objectName: "undoButton"
                text: qsTr("Undo")
                enabled: history.canUndo
                tooltip: qsTr("Take back the last edit of the states or their poses (Ctrl+Z)")
                onClicked: root.undo()
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            visible: root.editing
            TextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                placeholderText: qsTr("State name")
                onAccepted: root.renameState(text)
            }
            Button {
                text: qsTr("Rename")
                onClicked: root.renameState(nameField.text)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            visible: root.editing
            Button {
                objectName: "refreshButton"
                text: qsTr("Refresh icons")
                onClicked: root.refreshIcons()
            }
            Button {
                objectName: "grabButton"
                text: qsTr("Grab icon")
                tooltip: qsTr("The current state's icon from the view")
                onClicked: root.grabIcon()
            }
            Button {
                text: qsTr("Icon file...")
                onClicked: {
                    iconDialog.active = true
                    iconDialog.item.open()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "nodeLabel"
                Layout.fillWidth: true
                // A drag that changes every state stands out.
                color: root.movesEveryState ? "#e8b040" : "#d0d4d8"
                font.bold: root.movesEveryState
                elide: Text.ElideRight
                text: {
                    if (!root.studio)
                        return ""
                    var under = root.studio.selectedNodeName
                    return root.movesText() + (under ? qsTr("  (pointer: %1)").arg(under) : "")
                }
            }
            Button {
                objectName: "resetNodeButton"
                text: qsTr("Reset node")
                tooltip: qsTr("The moved node back to its pose in the scene file")
                onClicked: {
                    if (root.studio) {
                        root.history.mark()
                        root.studio.resetCurrentNode()
                        root.history.markEnd()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Label { text: qsTr("Stereo"); color: "#d0d4d8" }
            Repeater {
                model: [
                    { label: qsTr("Side by side"), mode: Scene.SideBySide },
                    { label: qsTr("Top-bottom"), mode: Scene.TopBottom },
                    { label: qsTr("Anaglyph"), mode: Scene.Anaglyph }
                ]
                Button {
                    objectName: "stereo" + index
                    text: modelData.label
                    checkable: true
                    checked: !!root.studio && root.studio.scene.stereo && root.studio.scene.stereoMode === modelData.mode
                    // The studio decides: the active mode again switches stereo off.
                    onClicked: {
                        if (root.studio)
                            root.studio.setStereoMode(modelData.mode)
                        checked = Qt.binding(function () {
                            return !!root.studio && root.studio.scene.stereo && root.studio.scene.stereoMode === modelData.mode
                        })
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }

        KinosetControl {
            id: panel
            objectName: "controlPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            kinoset: root.studio
            enableEditing: root.editing
            // The keys of the set view (SetView.handleKey).
            keys: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0"]
        }
    }

    // Made when first used.
    Loader {
        id: iconDialog
        active: false
        sourceComponent: FileDialog {
            title: qsTr("Icon for the current state")
            nameFilters: [qsTr("Pictures (*.png *.bmp *.jpg *.jpeg)"), qsTr("All files (*)")]
            onAccepted: {
                if (root.studio) {
                    root.history.mark()
                    root.studio.loadStateIcon(String(fileUrl))
                    root.history.markEnd()
                    root.note("icon of state " + root.studio.getCurrentState() + ": " + fileUrl)
                }
            }
        }
    }
}
