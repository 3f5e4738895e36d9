import QtQuick 2.11

// One row of a property panel: edits the property `property` of the object
// `object`. Rows call propertyModified() after they changed the value; the
// panel then marks the project as changed.
Item {
    id: root

    property QtObject object: null
    property string property
    property string label
    // Width of the label column of the panel.
    property real labelWidth: 90

    signal propertyModified()

    implicitWidth: labelWidth + 120
    implicitHeight: 24
}
