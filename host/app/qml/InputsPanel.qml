import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3

// The operator's routing of inputs: one row per media surface of the set,
// with its source (none, the test pattern, a file routed before, or a file
// to choose) and its picture's flips.
Rectangle {
    id: root

    // The set view's Inputs.
    property QtObject inputs: null
    // Bumped when the studio's media nodes may have changed.
    property int revision: 0
    readonly property var surfaces: {
        revision
        return inputs ? inputs.surfaceNames() : []
    }

    implicitHeight: column.implicitHeight + 16
    color: "#181a1d"

    // The choices of a surface's list: none, the pattern, the files routed
    // so far, and a new file.
    function choices() {
        var list = ["none", "pattern"]
        var known = inputs ? inputs.sources : []
        for (var i = 0; i < known.length; ++i) {
            if (list.indexOf(known[i]) < 0)
                list.push(known[i])
        }
        // The simulated camera head, for tracking and lens calibration.
        if (list.indexOf("head") < 0)
            list.push("head")
        list.push(qsTr("File..."))
        return list
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        Label {
            text: qsTr("Inputs")
            color: "#d0d0d0"
            font.bold: true
        }

        Label {
            visible: root.surfaces.length === 0
            text: qsTr("The set has no media surfaces.")
            color: "#a0a0a0"
        }

        Repeater {
            model: root.surfaces

            ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            RowLayout {
                id: row
                objectName: "inputRow_" + modelData
                readonly property string surface: modelData
                readonly property var node: {
                    var nodes = root.inputs && root.inputs.studio ? root.inputs.studio._mediaNodes : []
                    for (var i = 0; i < nodes.length; ++i) {
                        if (nodes[i].name === surface)
                            return nodes[i]
                    }
                    return null
                }
                // Why the routed input shows nothing (a file that cannot be
                // read or played); empty when it is fine.
                readonly property string error: node && node.userData && node.userData.input
                                                && node.userData.input.errorString ? String(node.userData.input.errorString) : ""
                Layout.fillWidth: true

                Label {
                    text: row.surface
                    color: "#d0d0d0"
                    elide: Text.ElideRight
                    Layout.preferredWidth: 90
                }

                ComboBox {
                    id: sourceBox
                    objectName: "sourceBox"
                    Layout.fillWidth: true
                    // What is routed now. The box sets its own index when
                    // its model changes and when it is used, so the index
                    // follows this value by hand.
                    readonly property int routedIndex: root.inputs ? model.indexOf(root.inputs.sourceOf(row.surface)) : 0
                    model: root.choices()
                    onRoutedIndexChanged: currentIndex = routedIndex
                    onModelChanged: Qt.callLater(function() { sourceBox.currentIndex = sourceBox.routedIndex })
                    Component.onCompleted: currentIndex = routedIndex
                    onActivated: {
                        if (index === model.length - 1) {
                            fileDialog.surface = row.surface
                            fileDialog.open()
                        } else {
                            root.inputs.setRoute(row.surface, model[index])
                        }
                        currentIndex = routedIndex
                    }
                }

                CheckBox {
                    objectName: "horizontalFlip"
                    enabled: !!row.node
                    checked: row.node ? row.node.transformSettings.horizontalFlip : false
                    onClicked: row.node.transformSettings.horizontalFlip = checked
                }

                Label { text: qsTr("H"); color: "#d0d0d0" }

                CheckBox {
                    objectName: "verticalFlip"
                    enabled: !!row.node
                    checked: row.node ? row.node.transformSettings.verticalFlip : false
                    onClicked: row.node.transformSettings.verticalFlip = checked
                }

                Label { text: qsTr("V"); color: "#d0d0d0" }

                // The surface keeps its own look meanwhile.
                Label {
                    objectName: "inputError"
                    visible: row.error !== ""
                    text: qsTr("no picture")
                    color: "#ff6060"
                    font.bold: true
                }
            }

            // The reason in full, under the row.
            Label {
                objectName: "inputErrorText_" + modelData
                visible: text !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#ff8080"
                text: row.error
            }
            }
        }
    }

    FileDialog {
        id: fileDialog
        property string surface
        title: qsTr("Input for %1").arg(surface)
        nameFilters: [qsTr("Pictures and videos (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.mp4 *.mkv *.avi *.mov *.webm *.ogv)"),
                      qsTr("All files (*)")]
        onAccepted: {
            var path = decodeURIComponent(String(fileUrl).replace(/^file:\/\//, ""))
            root.inputs.setRoute(surface, path)
        }
    }
}
