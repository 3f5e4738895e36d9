import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3

// Every message of the program, newest at the bottom: the scene module's,
// the studio's, the file services' and the host's own. Debug lines (the
// studio's `p` output) are left out unless asked for.
Rectangle {
    id: root

    // The program's MessageLog (`hostMessages`), or null.
    property QtObject messages: null
    property alias showDebug: debugBox.checked
    // Only while the panel shows: every message would otherwise copy the
    // whole log into the list.
    readonly property var shown: {
        var all = messages && visible ? messages.entries : []
        if (showDebug)
            return all
        return all.filter(function (e) { return e.level !== "debug" })
    }
    readonly property alias list: list

    signal closeRequested()

    color: "#e0141618"
    border.color: "#3a3f45"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: qsTr("Messages")
                color: "white"
                font.bold: true
                Layout.fillWidth: true
            }
            CheckBox {
                id: debugBox
                objectName: "debugBox"
            }
            Label {
                text: qsTr("Debug lines")
                color: "#d8dce2"
                MouseArea {
                    anchors.fill: parent
                    onClicked: debugBox.checked = !debugBox.checked
                }
            }
            Button {
                objectName: "clearButton"
                text: qsTr("Clear")
                onClicked: if (root.messages) root.messages.clear()
            }
            Button {
                text: qsTr("Close")
                onClicked: root.closeRequested()
            }
        }

        ListView {
            id: list
            objectName: "logList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.shown
            onCountChanged: positionViewAtEnd()
            delegate: Text {
                width: list.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                text: modelData.time + "  " + modelData.level + "  " + modelData.text
                color: modelData.level === "error" ? "#ff6b5e" : modelData.level === "warning" ? "#ffc14d"
                     : modelData.level === "debug" ? "#7d848c" : "#d8dce2"
            }
        }
    }
}
