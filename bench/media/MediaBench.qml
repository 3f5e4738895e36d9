import QtQuick 2.11
import Scene3D 1.0
import HostInputs 1.0
import Kinoset 1.0

// The set as the host shows it, rendering as fast as it can (every frame
// asks for the next one), with or without a live 1080p test pattern on
// each of its media surfaces.
Item {
    id: root

    property url sceneSource
    readonly property bool ready: studio.status === Scene.Ready && d.loaded
    readonly property bool failed: studio.status === Scene.Error
    readonly property string message: studio.message
    readonly property int surfaces: studio._mediaNodes.length
    readonly property int routed: d.inputs.length
    // Frames the patterns have delivered and frames the surfaces' pictures
    // have rendered since the inputs were routed.
    readonly property int patternFrames: d.count("pattern")
    readonly property int surfaceFrames: d.count("surface")

    width: 1920
    height: 1080

    // One pattern of its own on every media surface.
    function routeInputs() {
        var nodes = studio._mediaNodes
        var list = []
        for (var i = 0; i < nodes.length; ++i) {
            var input = patternComponent.createObject(root, { name: nodes[i].name })
            var view = viewComponent.createObject(null, { input: input })
            nodes[i].userData = userDataComponent.createObject(root, { inputView: view, input: input })
            // The media nodes stay from round to round: their pictures are
            // counted from here.
            var picture = nodes[i].contentItem
            list.push({ input: input, node: nodes[i], baseline: picture ? picture.frameCount : 0 })
        }
        d.inputs = list
    }

    function unrouteInputs() {
        for (var i = 0; i < d.inputs.length; ++i) {
            d.inputs[i].node.userData = null
            d.inputs[i].input.destroy()
        }
        d.inputs = []
    }

    QtObject {
        id: d
        property bool loaded: false
        property var inputs: []
        property int tick: 0

        function count(what) {
            tick
            var sum = 0
            for (var i = 0; i < inputs.length; ++i) {
                if (what === "pattern")
                    sum += inputs[i].input.visualContent.frameCount
                else
                    sum += inputs[i].node.contentItem ? inputs[i].node.contentItem.frameCount - inputs[i].baseline : 0
            }
            return sum
        }
    }

    Timer { interval: 100; repeat: true; running: d.inputs.length > 0; onTriggered: d.tick += 1 }

    Kinoset {
        id: studio
        sceneSource: root.sceneSource
        controls: "auto"
        onStatusChanged: {
            if (status === Scene.Ready && !d.loaded) {
                loadSettings({})
                d.loaded = true
            }
        }
    }

    SceneView {
        id: view
        objectName: "sceneView"
        anchors.fill: parent
        frameRate: 0
        antialiasing: true
        scene: studio.scene
        camera: studio.cameraNode && studio.cameraNode.camera ? studio.cameraNode.camera : null
        render: studio.scene.render
        onUpdate: requestUpdate()
    }

    Component { id: patternComponent; TestPatternInput { pictureWidth: 1920; pictureHeight: 1080 } }
    Component { id: viewComponent; InputView {} }
    Component { id: userDataComponent; InputUserData {} }
}
