import QtQuick 2.11
import Scene3D 1.0
import QtQuickUtils 1.0

// The quads fixture (fixtures/make_fixtures.py; or another of its scenes,
// `file`) seen through its camera in a 200 x 200 view, rendered off screen
// so that a grab is synchronous.
OffscreenItem {
    id: root

    property alias view: view
    property alias scene: scene
    property string file: "quads.gltf"
    property var debugNode: null
    readonly property bool ready: scene.status === Scene.Ready

    width: 200
    height: 200

    function node(name) { return scene.nodes.find(name) }
    function material(name) { return node(name).model.material }
    function pixel(x, y) { return ImageUtils.pixelColor(grabToImage(), x, y) }

    Scene {
        id: scene
        source: "file://" + sourceDir + "/tests/render/fixtures/" + root.file
    }

    SceneView {
        id: view
        anchors.fill: parent
        scene: scene
        camera: scene.defaultCamera
        antialiasing: true
        onDebugRendering: {
            if (root.debugNode)
                debugRenderer.addNode(root.debugNode, true)
        }
    }
}
