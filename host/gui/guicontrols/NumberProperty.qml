import QtQuick 2.11
import QtQuick.Controls 1.4

// A row editing a number property of the row's object.
PropertyItem {
    id: root

    property string suffix
    property int decimals: 0
    property real stepSize: 1
    property real minimumValue: 0
    property real maximumValue: 100
    readonly property alias field: field

    QtObject {
        id: d
        function read() {
            var value = root.object && root.property ? Number(root.object[root.property]) : 0
            return isFinite(value) ? value : 0
        }
    }

    Text {
        width: root.labelWidth
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: "#c8ccd0"
        elide: Text.ElideRight
    }

    NumberField {
        id: field
        objectName: "field"
        x: root.labelWidth
        width: root.width - root.labelWidth
        anchors.verticalCenter: parent.verticalCenter
        enabled: root.enabled && !!root.object
        suffix: root.suffix
        decimals: root.decimals
        stepSize: root.stepSize
        minimumValue: root.minimumValue
        maximumValue: root.maximumValue
        value: d.read()
        onEdited: {
            if (!root.object || Number(root.object[root.property]) === value)
                return
            root.object[root.property] = value
            field.value = Qt.binding(d.read)
            root.propertyModified()
        }
    }
}
