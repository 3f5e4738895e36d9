import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import Kinoset 1.0
import Scene3D 1.0

// The state buttons beside the set view, with the editing actions: with
// "Edit" on, the current state can be copied, removed, renamed and given an
// icon, and the buttons reordered by dragging. Edits go to the control file
// when the project is saved.
Rectangle {
    id: root

    property QtObject studio: null
    property alias editing: editButton.checked
    readonly property alias panel: panel
    readonly property alias nameField: nameField

    // A line for the operator.
    signal note(string message)

    function addState() {
        if (!studio || !editing)
            return
        studio.addState()
        note("added state " + studio.getCurrentState())
    }

    function removeState() {
        if (!studio || !editing)
            return
        var id = studio.getCurrentState()
        studio.removeState()
        note("removed state " + id)
    }

    function renameState(name) {
        if (!studio || !editing)
            return
        var record = studio.getState()
        studio.setStateName(name)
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
        if (studio && editing)
            studio.grabStateIcon()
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
                onClicked: root.removeState()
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
                color: "#d0d4d8"
                elide: Text.ElideRight
                text: {
                    if (!root.studio)
                        return ""
                    var selected = root.studio.selectedNode ? root.studio.selectedNode.name : qsTr("camera")
                    var under = root.studio.selectedNodeName
                    return qsTr("Moves: %1").arg(selected) + (under ? qsTr("  (pointer: %1)").arg(under) : "")
                }
            }
            Button {
                objectName: "resetNodeButton"
                text: qsTr("Reset node")
                tooltip: qsTr("The moved node back to its pose in the scene file")
                onClicked: if (root.studio) root.studio.resetCurrentNode()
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
                    root.studio.loadStateIcon(String(fileUrl))
                    root.note("icon of state " + root.studio.getCurrentState() + ": " + fileUrl)
                }
            }
        }
    }
}
