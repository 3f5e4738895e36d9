import QtQuick 2.11

// The dark panel behind an output picture in the mixer's look: a near-black
// fill with a thin lighter edge; the items declared inside it are drawn over
// the fill, clipped to the rounded area.
Rectangle {
    id: root

    default property alias content: holder.data

    implicitWidth: 160
    implicitHeight: 90
    color: "#101214"
    radius: 2
    border.color: "#2c3036"
    border.width: 1
    clip: true

    Item {
        id: holder
        anchors.fill: parent
    }
}
