import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.3

// The operator's routing of inputs: one row per media surface of the set,
// with its source (none, the test pattern, a file routed before, or a file
// to choose) and its picture's flips; under it, whether the input delivers
// a picture, its size and frame rate, or why it shows nothing.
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
                // The routed input (not the camera's own one of a tracked
                // surface), null when none is routed.
                readonly property QtObject input: {
                    if (!root.inputs || root.inputs.sourceOf(surface) === "none")
                        return null
                    return node && node.userData && node.userData.input ? node.userData.input : null
                }
                // Frames in the last second, counted on the input's frame
                // clock; a still picture has a signal once it is read.
                property int frameRate: 0
                property int framesSeen: 0
                property int framesBefore: 0
                readonly property bool signal: !!input && error === "" && input.visualContent.width > 0
                                               && (frameRate > 0 || (!!root.inputs && root.inputs.isStill(surface)))
                Layout.fillWidth: true

                Connections {
                    target: row.input ? row.input.visualContent : null
                    function onFrameTimeChanged() { row.framesSeen += 1 }
                }
                Timer {
                    interval: 1000
                    repeat: true
                    running: !!row.input
                    onTriggered: {
                        row.frameRate = row.framesSeen - row.framesBefore
                        row.framesBefore = row.framesSeen
                    }
                    onRunningChanged: {
                        row.frameRate = 0
                        row.framesBefore = row.framesSeen
                    }
                }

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

            // The signal under the row: a lamp that is green while the
            // input delivers a picture, its size and frame rate.
            RowLayout {
                objectName: "inputSignal_" + modelData
                visible: row.input !== null && row.error === ""
                Layout.fillWidth: true
                spacing: 6

                Rectangle {
                    objectName: "signalLamp"
                    width: 10
                    height: 10
                    radius: 5
                    color: row.signal ? "#30d050" : "#606060"
                }
                Label {
                    objectName: "inputStatus"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    wrapMode: Text.Wrap
                    color: "#a0a4a8"
                    text: {
                        if (!row.input)
                            return ""
                        var content = row.input.visualContent
                        if (!(content.width > 0 && content.height > 0))
                            return qsTr("no signal yet")
                        var size = content.width + " × " + content.height
                        if (root.inputs && root.inputs.isStill(row.surface))
                            return qsTr("%1, still picture").arg(size)
                        if (!row.signal)
                            return qsTr("%1, no frames for a second: no signal").arg(size)
                        return qsTr("%1, %2 frames/s").arg(size).arg(row.frameRate)
                    }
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
