import QtQuick 2.11
import Scene3D 1.0
import "utils"

// Keeps the node `nodeName` turned about the vertical axis to face the
// studio's camera. Declared inside a studio: it reaches the studio and its
// scene through `__kinoset` and `__kinosetScene`.
Object {
    id: root

    property string nodeName
    // Looked up again once the scene has loaded, and after a new scene: a
    // look-at declared with its studio exists before the load has ended.
    property Node node: nodeName !== "" && __kinosetScene.status === Scene.Ready
                        ? (__kinosetScene.findNode(nodeName) || null) : null
    readonly property Node cameraNode: __kinoset.cameraNode

    Binding {
        id: binding
        property real yawRotation: {
            if (!root.node || !root.cameraNode)
                return 0
            var dx = root.node.worldPosition.x - root.cameraNode.worldPosition.x
            var dz = root.node.worldPosition.z - root.cameraNode.worldPosition.z
            return -Math.atan2(dz, dx) * 180 / Math.PI + 90
        }
        target: root.node
        property: "rotation"
        value: Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, yawRotation, 0))
    }
}
