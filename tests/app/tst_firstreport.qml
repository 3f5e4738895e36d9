import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0
import PTZCameraControl 1.0

// Tracking switched on before the head has said anything: the window
// shows the stored shot, as the thumbnails and --screenshot do, and the
// tracking row says it waits; the first report then moves the camera.
TestCase {
    id: testCase
    name: "FirstReport"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/firstreport"

    Component { id: senderComponent; FreeDSender {} }

    function openWindow(tracks) {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720, trackRoutes: tracks })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        return window
    }

    function pose(node) {
        var angles = Scene3DUtils.quaternionToEulerAngles(node.rotation)
        return [node.position.x, node.position.y, node.position.z, angles.x, angles.y]
            .map(function (v) { return v.toFixed(4) }).join(",")
    }

    function test_nothingMovesBeforeTheFirstReport() {
        var sender = createTemporaryObject(senderComponent, testCase)
        var port = sender.freePort()
        sender.address = "127.0.0.1:" + port
        var window = openWindow([{ surface: "Screen_Left", port: port, delay: 40 }])
        var media = window.setView.inputs.mediaNode("Screen_Left")
        tryCompare(media, "trackerEnabled", true, 5000)
        var camera = window.setView.studio.scene.defaultCamera
        var stored = window.setView.studio.getState().nodes[camera.node.name]
        var shot = pose(camera.node)
        // Frames go by (each releases what the tracker queued): nothing
        // may move the camera.
        var pulls = media.cntPull
        tryVerify(function () { return media.cntPull > pulls + 10 }, 5000, "the input's frames go by")
        fuzzyCompare(camera.fov, stored.fov, 1e-6)
        compare(pose(camera.node), shot)
        var row = findChild(window.contentItem, "trackingRow_Screen_Left")
        var state = findChild(row, "state")
        verify(/waiting for reports/.test(state.text), state.text)

        tryVerify(function () {
            sender.send(17, 0, 8192, 0)
            return Math.abs(Scene3DUtils.quaternionToEulerAngles(camera.node.rotation).y - 17) < 1e-3
        }, 10000, "the camera follows the reports")
        verify(!/waiting for reports/.test(state.text), state.text)
    }
}
