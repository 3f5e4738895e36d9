import QtQuick 2.11
import GuiControls 1.0

// Edits the offset, scale and rotation of a media surface's transform
// settings (the group's edited object).
PropertyGroup {
    id: root

    collapsible: false

    Vector2dProperty {
        objectName: "offsetRow"
        width: root.width
        label: qsTr("Offset")
        property: "offset"
        stepSize: 5
        minimumValue: Qt.vector2d(-9999, -9999)
        maximumValue: Qt.vector2d(9999, 9999)
    }

    NumberProperty {
        objectName: "scaleRow"
        width: root.width
        label: qsTr("Scale")
        property: "scale"
        stepSize: 1
        minimumValue: 0
        maximumValue: 1000
        suffix: " %"
        decimals: 1
    }

    NumberProperty {
        objectName: "rotationRow"
        width: root.width
        label: qsTr("Rotation")
        property: "rotation"
        stepSize: 1
        minimumValue: 0
        maximumValue: 360
        suffix: "\u00B0"
    }
}
