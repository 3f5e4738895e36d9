import QtQuick 2.11
import Scene3D 1.0
import HostInputs 1.0
import PTZCameraControl 1.0
import Kinoset 1.0

// The rig scene (fixtures/make_fixtures.py) for the media nodes it makes,
// as their studio's ambient scene, with a FreeD sender on loopback and an
// input whose camera head is controllable and whose frames the test steps.
Item {
    id: root

    property alias scene: scene
    property alias sender: sender
    readonly property Scene __kinosetScene: scene
    readonly property bool ready: scene.status === Scene.Ready
    // A port free when the set was made; the tracker settings' default.
    readonly property int port: d.port

    function node(name) { return scene.nodes.find(name) }

    // A media node on `nodeName` with tracker settings (their defaults:
    // enabled, on `port`, no delay) overridden by `settings`; its input's
    // head control is on unless `control` is false.
    function createMediaNode(nodeName, settings, control) {
        var input = inputComponent.createObject(root)
        input.ptzControl.enabled = control !== false
        var values = { enabled: true, port: port }
        for (var key in settings)
            values[key] = settings[key]
        var trackerSettings = settingsComponent.createObject(root, values)
        var data = userDataComponent.createObject(root, { input: input, trackerSettings: trackerSettings })
        return mediaNodeComponent.createObject(root, { nodeName: nodeName, userData: data })
    }

    // One video frame of the media node's input.
    function frame(media) {
        media.userData.input.visualContent.frameTime += 40
    }

    // Sends reports [pan, tilt, zoom] to the set's port and waits until the
    // media node has pushed each of them.
    function send(testCase, media, reports) {
        var expected = media.cntPush + reports.length
        for (var i = 0; i < reports.length; ++i) {
            var r = reports[i]
            if (!sender.send(r[0], r[1], r[2] === undefined ? 0 : r[2], 0))
                testCase.fail("report not sent: " + sender.errorString)
        }
        testCase.tryCompare(media, "cntPush", expected)
    }

    // A copy of a node's position (a read gives a reference that follows it).
    function position(node) {
        var p = node.position
        return Qt.vector3d(p.x, p.y, p.z)
    }

    // The yaw, pitch and roll of a node's rotation.
    function angles(node) {
        return Scene3DUtils.quaternionToEulerAngles(node.rotation)
    }

    QtObject {
        id: d
        property int port: sender.freePort()
    }

    FreeDSender {
        id: sender
        address: "127.0.0.1:" + root.port
    }

    Scene {
        id: scene
        source: "file://" + sourceDir + "/tests/tracking-pipeline/fixtures/rig.gltf"

        function findNode(name) {
            var found = scene.nodes.find(name)
            return found ? found : undefined
        }
    }

    Component { id: mediaNodeComponent; MediaNode {} }
    Component { id: inputComponent; Input {} }
    Component { id: settingsComponent; TrackerSettings {} }
    Component { id: userDataComponent; InputUserData {} }
}
