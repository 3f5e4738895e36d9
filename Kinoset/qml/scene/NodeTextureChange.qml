import QtQuick 2.11
import Scene3D 1.0

// A state change that shows the picture `textureSource` as the diffuse
// texture of the node's mesh material `meshIndex` while its State is active.
// Declared where the studio's scene resolves as `__kinosetScene`.
QtQuickStateChangesList {
    id: root

    property string nodeName
    property url textureSource
    property int meshIndex: 0
    property Node node: __kinosetScene.findNode(nodeName) || null

    // Target of the change while there is no such material: setting its
    // texture changes nothing (a change without a target would warn each
    // time the State is entered).
    property QtObject _noMaterial: QtObject {
        property var diffuseTexture: null
    }

    PropertyChanges {
        // The model's per-mesh materials, not its unique ones.
        target: root.node && root.node.model && root.meshIndex >= 0
                && root.meshIndex < root.node.model.materials.length
                ? root.node.model.materials[root.meshIndex] : root._noMaterial
        diffuseTexture: Resources.getTexture(root.textureSource)
    }
}
