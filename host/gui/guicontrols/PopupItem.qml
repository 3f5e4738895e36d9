import QtQuick 2.11
import QtQuick.Window 2.11

// A popup: popup() shows the item declared inside it (its content, sized by
// its implicit size) over everything else in the window, below the item the
// popup is declared in (moved to stay inside the window); a click outside
// it, or hide(), hides it.
Item {
    id: root

    property color borderColor: "#141414"
    default property alias content: holder.data
    readonly property bool shown: overlay.visible

    function popup() {
        var window = root.Window.window
        var host = window ? window.contentItem : null
        if (!host)
            return
        overlay.parent = host
        var below = root.parent ? root.parent.mapToItem(host, 0, root.parent.height) : Qt.point(0, 0)
        var w = frame.width
        var h = frame.height
        frame.x = Math.max(0, Math.min(below.x, host.width - w))
        frame.y = below.y + h <= host.height ? below.y : Math.max(0, host.height - h)
        overlay.visible = true
    }

    function hide() {
        overlay.visible = false
    }

    // The overlay lies over the whole window while shown; it catches the
    // clicks outside the popup.
    MouseArea {
        id: overlay
        visible: false
        z: 1000000
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        acceptedButtons: Qt.AllButtons
        onPressed: root.hide()
        onWheel: wheel.accepted = true

        Rectangle {
            id: frame
            objectName: "popupFrame"
            width: holder.childrenRect.width + 2
            height: holder.childrenRect.height + 2
            color: "#1c1f23"
            border.color: root.borderColor
            border.width: 1
            // Clicks inside the popup stay inside it.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
            }
            // The content, at its implicit size.
            Item {
                id: holder
                x: 1
                y: 1
                width: childrenRect.width
                height: childrenRect.height
            }
        }
    }
}
