import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import GuiControls 1.0
import Rpc 1.0

// Chooses the name of a virtual set out of `values`, offering each with its
// icon ("<kinosetsDirectory><name>/icon.bmp") in a popup grid.
PropertyItem {
    id: root

    property var values: []
    property url kinosetsDirectory
    property int columns: 1
    readonly property real __layoutScale: 1.0

    implicitWidth: link.implicitWidth
    implicitHeight: Math.max(link.implicitHeight, 20)

    HyperLinkLabel {
        id: link
        objectName: "link"
        implicitWidth: 100
        width: parent.width
        height: parent.height
        RpcBinding on text {
            rpcTarget: root.object
            rpcProperty: root.property
            send: root.enabled
        }
        onClicked: popup.popup()
    }

    PopupItem {
        id: popup
        objectName: "popup"
        borderColor: Qt.rgba(20 / 255, 20 / 255, 20 / 255, 1)

        Item {
            implicitWidth: grid.implicitWidth + 12
            implicitHeight: grid.implicitHeight + 12

            GridLayout {
                id: grid
                objectName: "grid"
                anchors.centerIn: parent
                columns: root.columns
                columnSpacing: 5
                rowSpacing: 8

                Repeater {
                    model: root.values
                    ColumnLayout {
                        spacing: 0
                        ImageButton {
                            objectName: "nameButton"
                            iconSource: String(root.kinosetsDirectory) + modelData + "/icon.bmp"
                            // A set without a picture still gets a button
                            // to choose it by (its name is below it).
                            minWidth: 96
                            minHeight: 54
                            highlighted: link.text === modelData
                            onClicked: {
                                if (link.text !== modelData) {
                                    link.text = modelData
                                    root.propertyModified()
                                }
                                popup.hide()
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 0
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: modelData
                            color: "#d0d4d8"
                        }
                    }
                }
            }
        }
    }
}
