import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3
import Serialization 1.0

// Asks where to save a project: the folder (typed, or chosen with
// "Browse...") and the file's name, each in a field of its own; the name
// field has the keys when it opens, with the name selected. It lies over
// the window and catches the clicks beside it. Enter or "Save" takes the
// name (".json" is added by the status line), Escape or "Cancel" leaves.
MouseArea {
    id: root

    // Plain paths.
    property alias folder: folderField.text
    property alias fileName: nameField.text
    readonly property alias nameField: nameField
    readonly property alias folderField: folderField
    // The console's scale: the box is drawn that much larger.
    property real boxScale: 1
    // Why the name cannot be taken yet; empty when it can.
    readonly property string problem: {
        var name = nameField.text.trim()
        if (name === "")
            return qsTr("The project needs a file name.")
        if (name.indexOf("/") >= 0)
            return qsTr("A file name has no \"/\": the folder goes in the field above.")
        if (folderField.text.trim() === "" || !Serialization.isFileExists(folderField.text.trim()))
            return qsTr("The folder \"%1\" does not exist.").arg(folderField.text.trim())
        return ""
    }

    signal chosen(url project)
    signal rejected()

    function open() {
        visible = true
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    function accept() {
        if (problem !== "")
            return
        var path = folderField.text.trim().replace(/\/+$/, "") + "/" + nameField.text.trim()
        visible = false
        chosen("file://" + path)
    }

    function reject() {
        if (!visible)
            return
        visible = false
        rejected()
    }

    visible: false
    z: 3000000
    anchors.fill: parent
    acceptedButtons: Qt.AllButtons
    hoverEnabled: true
    onWheel: wheel.accepted = true

    Rectangle {
        anchors.fill: parent
        color: "#80000000"
    }

    Rectangle {
        objectName: "saveAsBox"
        anchors.centerIn: parent
        scale: root.boxScale
        width: Math.min(parent.width / root.boxScale - 40, 560)
        height: column.implicitHeight + 28
        color: "#22262b"
        border.color: "#5a6068"
        radius: 3

        GridLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 14
            columns: 3
            rowSpacing: 10
            columnSpacing: 8

            Label {
                Layout.columnSpan: 3
                text: qsTr("Save project as")
                color: "#e8eaec"
                font.bold: true
            }
            Label { text: qsTr("Folder"); color: "#c8ccd2" }
            TextField {
                id: folderField
                objectName: "folderField"
                Layout.fillWidth: true
                onAccepted: nameField.forceActiveFocus()
            }
            Button {
                objectName: "browseButton"
                text: qsTr("Browse...")
                onClicked: folderLoader.active = true
            }
            Label { text: qsTr("File name"); color: "#c8ccd2" }
            TextField {
                id: nameField
                objectName: "fileNameField"
                Layout.fillWidth: true
                Layout.columnSpan: 2
                onAccepted: root.accept()
            }
            Label {
                objectName: "saveAsProblem"
                Layout.columnSpan: 3
                Layout.fillWidth: true
                text: root.problem
                visible: text !== ""
                color: "#ffc14d"
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.columnSpan: 3
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "saveAsCancel"
                    text: qsTr("Cancel")
                    onClicked: root.reject()
                }
                Button {
                    objectName: "saveAsAccept"
                    text: qsTr("Save")
                    enabled: root.problem === ""
                    onClicked: root.accept()
                }
            }
        }
    }

    // The folder chooser, made when asked for.
    Loader {
        id: folderLoader
        active: false
        onLoaded: item.open()
        sourceComponent: FileDialog {
            title: qsTr("Folder of the project")
            selectFolder: true
            folder: folderField.text ? "file://" + folderField.text : ""
            onAccepted: {
                var text = String(fileUrl)
                folderField.text = text.indexOf("file://") === 0 ? decodeURIComponent(text.substring(7)) : text
                Qt.callLater(function () { folderLoader.active = false })
                nameField.forceActiveFocus()
            }
            onRejected: Qt.callLater(function () { folderLoader.active = false })
        }
    }
}
