import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3

// A question over the window that the operator answers with a click or a
// key: Enter takes `acceptText`, Escape or "Cancel" leaves things as they
// are. It lies over everything else and catches the clicks beside it, so
// that nothing behind it changes while it asks; the show's keys (the
// window's shortcuts) still work.
MouseArea {
    id: root

    property string text
    property string acceptText: qsTr("OK")
    // The console's scale: the box is drawn that much larger.
    property real boxScale: 1
    readonly property bool shown: visible

    signal accepted()
    signal rejected()

    function ask(question, acceptLabel) {
        text = question
        if (acceptLabel)
            acceptText = acceptLabel
        visible = true
        box.forceActiveFocus()
    }

    function accept() {
        if (!visible)
            return
        visible = false
        accepted()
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
        id: box
        objectName: "questionBox"
        anchors.centerIn: parent
        scale: root.boxScale
        width: Math.min(parent.width / root.boxScale - 40, 520)
        height: column.implicitHeight + 28
        color: "#22262b"
        border.color: "#e0b040"
        radius: 3

        Keys.onReturnPressed: root.accept()
        Keys.onEnterPressed: root.accept()
        Keys.onEscapePressed: root.reject()

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12
            Label {
                objectName: "questionText"
                Layout.fillWidth: true
                text: root.text
                color: "#e8eaec"
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "questionCancel"
                    text: qsTr("Cancel")
                    onClicked: root.reject()
                }
                Button {
                    objectName: "questionAccept"
                    text: root.acceptText
                    onClicked: root.accept()
                }
            }
        }
    }
}
