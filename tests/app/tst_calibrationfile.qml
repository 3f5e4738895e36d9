import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// "Calibrate lens" from the window: not offered for a still picture (and
// the row says why); a calibration that is stopped leaves the calibration
// file byte for byte as it was, while it runs the window marks the output
// as off-air work, and afterwards the row says how it ended.
TestCase {
    id: testCase
    name: "CalibrationFile"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/calibrationfile"

    function openWindow(source, port) {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720,
            inputRoutes: [{ surface: "Screen_Left", source: source }],
            trackRoutes: [{ surface: "Screen_Left", port: port }] })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        return window
    }

    function row(window) {
        var found = null
        tryVerify(function () { found = findChild(window.contentItem, "trackingRow_Screen_Left"); return found !== null }, 5000)
        return found
    }

    function cleanup() {
        mixer.saveOpenManager.projectUrl = ""
    }

    function test_stillPictureIsNotCalibrated() {
        var window = openWindow(sourceDir + "/examples/studio/testcard.png", 40000 + Math.floor(Math.random() * 20000))
        var node = window.setView.inputs.mediaNode("Screen_Left")
        tryCompare(node, "trackerEnabled", true, 5000)
        var button = findChild(row(window), "calibrateButton")
        verify(!button.enabled)
        var note = findChild(row(window), "calibrationNote")
        verify(note.visible)
        verify(note.text !== "", "the row says why")
        mouseClick(button)
        verify(!node.isRunningFovCalibration)
    }

    function test_stoppedCalibrationLeavesTheFile() {
        // A project whose folder holds a calibration file that the tracker
        // settings do not name yet.
        mixer.saveOpenManager.projectUrl = "file://" + setDir + "/show.json"
        var window = openWindow("head", 40000 + Math.floor(Math.random() * 20000))
        var file = setDir + "/free-D camera.calibration"
        var before = "{ \"fov\": [[0, 50], [16384, 2]] }\n"
        verify(Serialization.writeToTextFile(file, before))
        var node = window.setView.inputs.mediaNode("Screen_Left")
        tryCompare(node, "trackerEnabled", true, 5000)
        tryCompare(node, "activeFreed", true, 10000)
        var button = null
        tryVerify(function () { button = findChild(row(window), "calibrateButton"); return button.enabled }, 10000)
        var mark = findChild(window.contentItem, "offAirMark")
        verify(!mark.visible)
        tryVerify(function () { return button.width > 0 })
        mouseClick(button)
        verify(node.isRunningFovCalibration)
        verify(mark.visible, "the output is marked as off-air work")
        var control = node.ptzControl
        tryVerify(function () { return control.panVelocity !== 0 || control.tiltVelocity !== 0
                                || control.zoomVelocity !== 0 }, 15000, "the head is driven")
        // The row lays itself out again for "Stop" and the progress bar; the
        // click goes where the button is once that is drawn.
        waitForRendering(window.contentItem)
        mouseClick(button)
        verify(!node.isRunningFovCalibration)
        verify(!mark.visible)
        compare(Serialization.readTextFile(file), before)
        var state = findChild(row(window), "state")
        tryVerify(function () { return /calibration stopped/.test(state.text) }, 5000, state.text)
    }
}
