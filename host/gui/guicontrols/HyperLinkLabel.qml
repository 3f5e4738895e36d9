import QtQuick 2.11

// A text drawn as a link: underlined while the pointer is over it; a click
// emits `clicked`. Disabled, it is grey and takes no clicks. Its implicit
// width is the text's unless set.
Item {
    id: root

    property alias text: label.text
    property alias font: label.font

    signal clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        anchors.fill: parent
        color: root.enabled ? "#6fa8ff" : "#6b7078"
        font.underline: mouseArea.containsMouse
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
