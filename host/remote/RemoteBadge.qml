import QtQuick 2.11

// The remote control's address and token, in the corner of the set view,
// for the operator to give to a tablet or a control surface.
Rectangle {
    id: root
    objectName: "remoteBadge"

    property string address
    property string token
    property string osc

    anchors.top: parent ? parent.top : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.margins: 6
    width: column.implicitWidth + 12
    height: column.implicitHeight + 8
    radius: 3
    color: "#c0101214"
    z: 100

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 1

        Text {
            objectName: "remoteAddress"
            text: qsTr("Remote: %1").arg(root.address)
            color: "#d0d0d0"
            font.pixelSize: 11
        }
        Text {
            objectName: "remoteToken"
            visible: root.token !== ""
            text: qsTr("Token: %1").arg(root.token)
            color: "#f0d060"
            font.pixelSize: 11
            font.family: "monospace"
        }
        Text {
            visible: root.osc !== ""
            text: qsTr("OSC: %1").arg(root.osc)
            color: "#d0d0d0"
            font.pixelSize: 11
        }
    }
}
