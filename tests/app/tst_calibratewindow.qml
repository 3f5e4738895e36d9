import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// Lens calibration from the window, with the simulated head on the wall
// screen and its tracker: "Calibrate lens" starts the calibrator, which
// drives the head; "Stop" stops the calibration and the head.
TestCase {
    id: testCase
    name: "CalibrateWindow"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/calibratewindow"

    function openWindow(port) {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720,
            inputRoutes: [{ surface: "Screen_Left", source: "head" }],
            trackRoutes: [{ surface: "Screen_Left", port: port }] })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        return window
    }

    function findButton(window) {
        var row = findChild(window.contentItem, "trackingRow_Screen_Left")
        return row ? findChild(row, "calibrateButton") : null
    }

    function test_calibrateAndStop() {
        var window = openWindow(40000 + Math.floor(Math.random() * 20000))
        var node = window.setView.inputs.mediaNode("Screen_Left")
        verify(node)
        tryCompare(node, "trackerEnabled", true, 5000)
        tryCompare(node.calibLoader, "status", 1 /* Loader.Ready */, 10000)
        tryCompare(node, "activeFreed", true, 5000)        // the head's reports arrive
        var button = null
        tryVerify(function () { button = findButton(window); return button !== null && button.enabled }, 5000)
        compare(button.text, "Calibrate lens")
        mouseClick(button)
        verify(node.isRunningFovCalibration)
        compare(button.text, "Stop")
        // The calibrator drives the head: some velocity is commanded.
        var control = node.ptzControl
        tryVerify(function () { return control.panVelocity !== 0 || control.tiltVelocity !== 0
                                || control.zoomVelocity !== 0 }, 15000)
        tryVerify(function () { return button.x >= 0 && button.width > 0 }, 1000)
        mouseClick(button)
        verify(!node.isRunningFovCalibration)
        compare(control.panVelocity, 0)
        compare(control.tiltVelocity, 0)
        compare(control.zoomVelocity, 0)
    }
}
