import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import GuiControls 1.0
import Rpc 1.0

// Chooses the skin of a studio (the edited object) out of its skins, each
// with its icon ("<iconsDirectory>/<skin>.bmp"); the label follows the
// studio's skin.
PropertyItem {
    id: root

    property url iconsDirectory
    readonly property var skins: object && object.skins ? object.skins : []
    readonly property real __layoutScale: 1.0

    property: "skin"
    enabled: skins.length > 0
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
            rpcProperty: "skin"
            send: false
        }
        onClicked: popup.popup()
    }

    PopupItem {
        id: popup
        objectName: "popup"
        borderColor: Qt.rgba(20 / 255, 20 / 255, 20 / 255, 1)

        Item {
            implicitWidth: row.implicitWidth + 12
            implicitHeight: row.implicitHeight + 12

            RowLayout {
                id: row
                objectName: "row"
                anchors.centerIn: parent
                spacing: 5

                Repeater {
                    model: root.skins
                    ColumnLayout {
                        spacing: 0
                        ImageButton {
                            objectName: "skinButton"
                            iconSource: String(root.iconsDirectory) === ""
                                        ? "" : String(root.iconsDirectory) + "/" + modelData + ".bmp"
                            highlighted: link.text === modelData
                            onClicked: {
                                if (root.object && link.text !== modelData) {
                                    root.object.setSkin(modelData)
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
