import QtQuick 2.11
import Scene3D 1.0
import HostInputs 1.0
import QtQuickUtils 1.0
import Kinoset 1.0

// The set as the host shows it, rendering as fast as it can (every frame
// asks for the next one), with the inputs of one case routed to its media
// surfaces: none; one test pattern on one surface; the same pattern on
// every surface; one video on one surface; a video of its own on each
// surface.
Item {
    id: root

    property url sceneSource
    // The video files of the video cases, one per surface.
    property var videoFiles: []
    property int decoderThreads: 4
    readonly property bool ready: studio.status === Scene.Ready && d.loaded
    readonly property bool failed: studio.status === Scene.Error
    readonly property string message: studio.message
    readonly property int surfaces: studio._mediaNodes.length
    // Frames the inputs delivered and the pictures that reached the
    // surfaces, counted from the routing.
    readonly property int inputFrames: d.count(false)
    readonly property int surfaceFrames: d.count(true)
    // Set when a routed input reports a fault.
    readonly property string inputError: d.error()

    width: 1920
    height: 1080

    // kind: "pattern1", "pattern4", "video1", "video4"; "decode1" plays one
    // video on no surface (its decoding alone: nothing takes its picture).
    function route(kind) {
        unroute()
        if (kind === "decode1") {
            var playing = videoInput(videoFiles[0])
            d.routes = [{ input: playing, view: null, node: null, owner: true, baseline: 0 }]
            return
        }
        var nodes = studio._mediaNodes
        var count = kind === "pattern1" || kind === "video1" || kind === "flat1" || kind === "still1" ? 1 : nodes.length
        var shared = null
        var list = []
        for (var i = 0; i < count; ++i) {
            var input = shared
            if (!input && (kind === "flat1" || kind === "still1"))
                input = flatComponent.createObject(root, { running: kind === "flat1" })
            else if (!input && kind.indexOf("pattern") === 0)
                input = patternComponent.createObject(root, { name: "pattern" })
            else if (!input)
                input = videoInput(videoFiles[i % videoFiles.length])
            if (kind === "pattern4")
                shared = input
            var view = viewComponent.createObject(null, { input: input })
            nodes[i].userData = userDataComponent.createObject(root, { inputView: view, input: input })
            var picture = nodes[i].contentItem
            list.push({ input: input, view: view, node: nodes[i], owner: i === 0 || !shared,
                        baseline: picture ? picture.frameCount : 0 })
        }
        d.routes = list
    }

    function unroute() {
        for (var i = 0; i < d.routes.length; ++i) {
            if (d.routes[i].node)
                d.routes[i].node.userData = null
            if (d.routes[i].view)
                d.routes[i].view.destroy()
            if (d.routes[i].owner)
                d.routes[i].input.destroy()
        }
        d.routes = []
    }

    function videoInput(file) {
        // Created from text: the document imports QtMultimedia.
        var input = Qt.createQmlObject("import HostInputs 1.0; VideoInput {}", root)
        if (input.decoderThreads !== undefined)
            input.decoderThreads = decoderThreads
        input.source = file
        return input
    }

    QtObject {
        id: d
        property bool loaded: false
        property var routes: []
        property int tick: 0

        function count(surface) {
            tick
            var sum = 0
            for (var i = 0; i < routes.length; ++i) {
                var r = routes[i]
                if (surface && !r.node)
                    continue
                if (surface)
                    sum += r.node.contentItem ? r.node.contentItem.frameCount - r.baseline : 0
                else if (r.owner)
                    sum += r.input.visualContent.frameCount
            }
            return sum
        }

        function error() {
            tick
            for (var i = 0; i < routes.length; ++i) {
                if (routes[i].input.errorString)
                    return routes[i].input.errorString
            }
            return ""
        }
    }

    Timer { interval: 100; repeat: true; running: d.routes.length > 0; onTriggered: d.tick += 1 }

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
    // The least a live input's picture can cost: one 1080p picture of one
    // flat colour a frame, 25 frames a second; or never a new one (a still:
    // what showing an input's picture on a surface costs the view alone).
    Component {
        id: flatComponent
        Input {
            id: flat
            visualContent.width: 1920
            visualContent.height: 1080
            property int frame: 0
            property bool running: true
            picture: OffscreenItem {
                width: 1920
                height: 1080
                Rectangle { anchors.fill: parent; color: flat.frame % 2 ? "#404040" : "#808080" }
            }
            property Timer clock: Timer {
                interval: 40
                repeat: true
                running: flat.running
                onTriggered: { flat.frame += 1; flat.visualContent.frameCount = flat.frame }
            }
        }
    }
    Component { id: userDataComponent; InputUserData {} }
}
