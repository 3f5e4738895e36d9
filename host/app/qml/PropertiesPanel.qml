import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import GuiControls 1.0
import Kinoset 1.0

// The property panel: the set (chosen among the sets in `setsDirectory`,
// each shown by its "icon.bmp"), the studio's skin, and the offset, scale
// and rotation of each media surface's picture. Changes are kept in the
// project when it is saved.
Rectangle {
    id: root

    property QtObject studio: null
    // The folder of the bundled sets (URL text ending in "/") and their names.
    property string setsDirectory
    property var sets: []
    property string currentSet
    // Bumped when the studio's media nodes may have changed.
    property int revision: 0
    readonly property var surfaces: {
        revision
        return studio && studio._mediaNodes ? studio._mediaNodes : []
    }

    // The operator chose another set: its name.
    signal setChosen(string name)
    signal modified()

    color: "#181a1d"

    QtObject {
        id: chosen
        property string name: root.currentSet
        onNameChanged: {
            if (name !== root.currentSet)
                root.setChosen(name)
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 6
        contentHeight: column.implicitHeight
        clip: true

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 6

            Label { text: qsTr("Set"); color: "#d0d0d0"; font.bold: true }
            KinosetNameProperty {
                objectName: "setProperty"
                Layout.fillWidth: true
                object: chosen
                property: "name"
                values: root.sets
                kinosetsDirectory: root.setsDirectory
                columns: 2
                onPropertyModified: root.modified()
            }

            Label { text: qsTr("Skin"); color: "#d0d0d0"; font.bold: true }
            KinosetSkinNameProperty {
                objectName: "skinProperty"
                Layout.fillWidth: true
                object: root.studio
                iconsDirectory: root.studio ? String(root.studio.dataDir) + "Skins" : ""
                onPropertyModified: root.modified()
            }
            Label {
                visible: !root.studio || !root.studio.skins || root.studio.skins.length === 0
                text: qsTr("The set has no skins.")
                color: "#a0a0a0"
            }

            Repeater {
                model: root.surfaces
                TransformSettingsEditor {
                    objectName: "transform_" + modelData.name
                    Layout.fillWidth: true
                    title: modelData.name
                    object: modelData.transformSettings
                    onPropertyModified: root.modified()
                }
            }
        }
    }
}
