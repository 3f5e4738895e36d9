import QtQuick 2.11

// A row editing a vector2d property of the row's object: x and y side by
// side, each within its own limit.
PropertyItem {
    id: root

    property real stepSize: 1
    property vector2d minimumValue: Qt.vector2d(-100, -100)
    property vector2d maximumValue: Qt.vector2d(100, 100)
    readonly property alias xField: xField
    readonly property alias yField: yField

    implicitWidth: labelWidth + 180

    QtObject {
        id: d
        function read(axis) {
            var v = root.object && root.property ? root.object[root.property] : null
            var value = v ? Number(v[axis]) : 0
            return isFinite(value) ? value : 0
        }
        function write(axis, value) {
            if (!root.object)
                return
            var v = root.object[root.property]
            var x = axis === "x" ? value : d.read("x")
            var y = axis === "y" ? value : d.read("y")
            if (v && v.x === x && v.y === y)
                return
            root.object[root.property] = Qt.vector2d(x, y)
            xField.value = Qt.binding(function () { return d.read("x") })
            yField.value = Qt.binding(function () { return d.read("y") })
            root.propertyModified()
        }
    }

    Text {
        width: root.labelWidth
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: "#c8ccd0"
        elide: Text.ElideRight
    }

    Row {
        x: root.labelWidth
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        NumberField {
            id: xField
            objectName: "xField"
            width: (root.width - root.labelWidth - 4) / 2
            enabled: root.enabled && !!root.object
            stepSize: root.stepSize
            minimumValue: root.minimumValue.x
            maximumValue: root.maximumValue.x
            prefix: "x "
            value: d.read("x")
            onEdited: d.write("x", value)
        }
        NumberField {
            id: yField
            objectName: "yField"
            width: (root.width - root.labelWidth - 4) / 2
            enabled: root.enabled && !!root.object
            stepSize: root.stepSize
            minimumValue: root.minimumValue.y
            maximumValue: root.maximumValue.y
            prefix: "y "
            value: d.read("y")
            onEdited: d.write("y", value)
        }
    }
}
