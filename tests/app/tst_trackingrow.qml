import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0
import PTZCameraControl 1.0

// A tracking row whose tracker cannot listen (its port is taken) shows the
// tracker's message whole.
TestCase {
    id: testCase
    name: "TrackingRow"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/trackingrow"

    Component { id: senderComponent; FreeDSender {} }

    function test_trackerMessageShownWhole() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var port = createTemporaryObject(senderComponent, testCase).freePort()
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        // Two surfaces on one port: the second tracker finds it taken.
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720,
            trackRoutes: [{ surface: "Screen_Left", port: port }, { surface: "monitor1", port: port }] })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        var labels = ["Screen_Left", "monitor1"].map(function (name) {
            return findChild(findChild(window.contentItem, "trackingRow_" + name), "state")
        })
        var failing = null
        tryVerify(function () {
            failing = labels.filter(function (l) { return /FreeD tracker/.test(l.text) })[0] || null
            return failing !== null
        }, 10000, "one tracker cannot listen")
        waitForRendering(failing)
        verify(!failing.truncated, "the message is not cut: " + failing.text)
        verify(failing.lineCount >= 1)
        verify(failing.x + failing.width <= window.width + 1, "and stays inside the window")
    }
}
