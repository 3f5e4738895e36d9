import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0
import PTZCameraControl 1.0

// The tracking rows: a tracker that cannot listen (its port is taken) shows
// its message whole, inside the window; the row's switch turns tracking of
// its surface off and on, and the project keeps what it shows.
TestCase {
    id: testCase
    name: "TrackingRow"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/trackingrow"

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

    function yaw(node) {
        return Scene3DUtils.quaternionToEulerAngles(node.rotation).y
    }

    function test_trackerMessageShownWhole() {
        var port = createTemporaryObject(senderComponent, testCase).freePort()
        // Two surfaces on one port: the second tracker finds it taken.
        var window = openWindow([{ surface: "Screen_Left", port: port }, { surface: "monitor1", port: port }])
        var labels = ["Screen_Left", "monitor1"].map(function (name) {
            return findChild(findChild(window.contentItem, "trackingRow_" + name), "state")
        })
        var failing = null
        tryVerify(function () {
            failing = labels.filter(function (l) { return /FreeD tracker: can't listen/.test(l.text) })[0] || null
            return failing !== null
        }, 10000, "one tracker cannot listen")
        waitForRendering(failing)
        verify(!failing.truncated, "the message is not cut: " + failing.text)
        var at = failing.mapToItem(window.contentItem, 0, 0)
        verify(failing.visible && failing.width >= 200, "the message has the row's width: " + failing.width)
        verify(at.x >= 0 && at.x + failing.width <= window.width + 1, "and stays inside the window: " + at.x)
        verify(failing.contentHeight <= failing.height + 1, "every line of it is shown")
    }

    // A click on the row's switch: reports move the camera no more, the
    // row says so and the project's record keeps tracking off; a second
    // click brings it back.
    function test_switchTrackingOffAndOn() {
        var sender = createTemporaryObject(senderComponent, testCase)
        var port = sender.freePort()
        sender.address = "127.0.0.1:" + port
        var window = openWindow([{ surface: "Screen_Left", port: port }])
        var media = window.setView.inputs.mediaNode("Screen_Left")
        var camera = window.setView.studio.scene.defaultCamera
        var row = findChild(window.contentItem, "trackingRow_Screen_Left")
        var toggle = findChild(row, "trackingSwitch")
        var state = findChild(row, "state")
        verify(toggle.checked)
        tryVerify(function () {
            sender.send(17, 0, 8192, 0)
            return Math.abs(yaw(camera.node) - 17) < 1e-3
        }, 10000, "the camera follows the reports")

        mouseClick(toggle)
        verify(!toggle.checked)
        tryCompare(media, "trackerEnabled", false, 2000)
        tryVerify(function () { return /  off$/.test(state.text) }, 2000, state.text)
        var tracker = JSON.parse(window.setView.settingsText()).inputs.Screen_Left.tracker
        compare(tracker.enabled, false)
        compare(tracker.port, port)
        // Reports go on; the camera does not follow them.
        verify(!media._tracker.listening, "the tracker does not listen")
        var frames = media.userData.input.visualContent
        var start = frames.frameTime
        tryVerify(function () {
            sender.send(-25, 0, 8192, 0)
            return frames.frameTime > start + 500
        }, 5000, "the input's frames go by")
        verify(Math.abs(yaw(camera.node) + 25) > 1, "tracking is off: " + yaw(camera.node))

        mouseClick(toggle)
        verify(toggle.checked)
        tryCompare(media, "trackerEnabled", true, 2000)
        compare(JSON.parse(window.setView.settingsText()).inputs.Screen_Left.tracker.enabled, true)
        tryVerify(function () {
            sender.send(-25, 0, 8192, 0)
            return Math.abs(yaw(camera.node) + 25) < 1e-3
        }, 10000, "the camera follows the reports again")
    }
}
