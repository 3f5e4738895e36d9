import QtQuick 2.11

// A titled group of property rows that edit one object: every row declared
// inside it edits the group's `object`. With `collapsible` the title folds
// the rows away.
Item {
    id: root

    property QtObject object: null
    property string title
    property bool collapsible: true
    property bool collapsed: false
    default property alias rows: column.data

    signal propertyModified()

    implicitWidth: Math.max(column.implicitWidth, header.implicitWidth)
    implicitHeight: (title !== "" ? header.height + 2 : 0) + (collapsed ? 0 : column.implicitHeight)

    QtObject {
        id: d
        property var adopted: []
        // Rows take the group's object, and the group passes on their
        // modifications.
        function adopt() {
            for (var i = 0; i < column.children.length; ++i) {
                var row = column.children[i]
                if (!row.hasOwnProperty("property") || !row.hasOwnProperty("object") || adopted.indexOf(row) >= 0)
                    continue
                row.object = Qt.binding(function () { return root.object })
                row.propertyModified.connect(root.propertyModified)
                adopted.push(row)
            }
        }
    }

    Component.onCompleted: d.adopt()

    Rectangle {
        id: header
        visible: root.title !== ""
        width: parent.width
        height: visible ? 22 : 0
        color: "#23262a"
        Text {
            anchors.verticalCenter: parent.verticalCenter
            x: 6
            text: (root.collapsible ? (root.collapsed ? "\u25B8 " : "\u25BE ") : "") + root.title
            color: "#e0e3e6"
            font.bold: true
        }
        MouseArea {
            anchors.fill: parent
            enabled: root.collapsible
            onClicked: root.collapsed = !root.collapsed
        }
    }

    Column {
        id: column
        y: root.title !== "" ? header.height + 2 : 0
        width: parent.width
        spacing: 2
        visible: !root.collapsed
    }
}
