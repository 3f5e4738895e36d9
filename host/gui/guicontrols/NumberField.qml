import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

// A number box in the panel's look: type a value (Enter or leaving the box
// takes it), turn the wheel over it, press the arrows, or drag sideways over
// it (one step per 4 pixels). `edited(value)` reports a change made by the
// user, within the limits, after `value` took it.
SpinBox {
    id: root

    signal edited(real value)

    implicitWidth: 90
    style: SpinBoxStyle {
        textColor: "#e0e3e6"
        background: Rectangle {
            implicitWidth: 80
            implicitHeight: 22
            color: "#101214"
            border.color: control.activeFocus ? "#5a8fd0" : "#3a3f45"
            radius: 2
        }
    }

    onEditingFinished: edited(value)

    MouseArea {
        // Left of the arrows: a press without movement goes on to the box,
        // so that typing still works.
        anchors.fill: parent
        anchors.rightMargin: 16
        property real pressX
        property real pressValue
        property bool dragging: false
        cursorShape: Qt.SizeHorCursor
        preventStealing: true
        onPressed: {
            pressX = mouse.x
            pressValue = root.value
            dragging = false
        }
        onPositionChanged: {
            var steps = Math.round((mouse.x - pressX) / 4)
            if (!dragging && steps !== 0)
                dragging = true
            if (dragging) {
                var before = root.value
                root.value = pressValue + steps * root.stepSize
                if (root.value !== before)
                    root.edited(root.value)
            }
        }
        onReleased: {
            if (!dragging)
                root.forceActiveFocus()
        }
        onWheel: {
            var before = root.value
            root.value += (wheel.angleDelta.y > 0 ? 1 : -1) * root.stepSize
            if (root.value !== before)
                root.edited(root.value)
        }
    }
}
