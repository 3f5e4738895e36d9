import QtQuick 2.11

// A thin bar in the mixer's look. `value` runs from 0 to 1 (values outside are
// clamped); `colorType` picks the fill colour: "preset" (the preview's green),
// "program" (on-air red), anything else neutral grey.
Item {
    id: root

    property real value: 0
    property string colorType: ""

    readonly property real clampedValue: isFinite(value) ? Math.max(0, Math.min(1, value)) : 0
    readonly property color fillColor: colorType === "preset" ? "#2ecc40"
                                     : colorType === "program" ? "#e8392e" : "#9aa0a6"

    implicitWidth: 100
    implicitHeight: 4

    Rectangle {
        anchors.fill: parent
        color: "#202327"
    }

    Rectangle {
        objectName: "fill"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width * root.clampedValue
        color: root.fillColor
    }
}
