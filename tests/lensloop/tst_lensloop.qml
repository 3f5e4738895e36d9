import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The host's window on a copy of the example set, the simulated head on
// the wall screen with its tracker, a project folder for the calibration
// file: a calibration run to its end fills the zoom table with the head's
// lens, also with the head tilted well down, and saves it as
// "free-D camera.calibration" in the project's folder.
TestCase {
    id: testCase
    name: "LensLoop"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/lensloop/set"

    function test_calibrationMatchesTheLens() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        mixer.saveOpenManager.projectUrl = "file://" + setDir + "/show.json"
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var port = 40000 + Math.floor(Math.random() * 20000)
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 960, height: 540,
            inputRoutes: [{ surface: "Screen_Left", source: "head" }],
            trackRoutes: [{ surface: "Screen_Left", port: port }] })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        var node = window.setView.inputs.mediaNode("Screen_Left")
        tryCompare(node.calibLoader, "status", 1 /* Loader.Ready */, 10000)
        tryCompare(node, "activeFreed", true, 5000)
        var head = node.input.head
        verify(head)
        // The head looks down, as a studio camera on a pedestal does: a pan
        // shifts the picture by less there (by the cosine of the tilt), which
        // the fit must take into account.
        head.tilt = -18
        tryVerify(function () { return Math.abs(node.ptzTilt + 18) < 0.01 }, 5000, "tilt " + node.ptzTilt)
        // The head counts as still once its reports stay the same this long:
        // time enough for its picture to follow on a slow build (the
        // sanitizer run) too.
        var calibrator = findChild(node.calibLoader.item, "fovCalibrator")
        verify(calibrator)
        calibrator.settleTime = 1000
        var completed = createTemporaryObject(spyComponent, testCase, { target: node, signalName: "fovCalibrationCompleted" })
        node.isRunningFovCalibration = true
        completed.wait(270000)
        verify(!node.isRunningFovCalibration)
        compare(String(node.ptzUrl), "file://" + setDir + "/free-D camera.calibration")
        var table = node.ptzTable
        compare(table.length, 8)
        for (var p = 0; p < table.length; ++p) {
            var lens = head.fieldOfView(table[p][0])
            verify(Math.abs(table[p][1] - lens) <= 0.005 * lens,
                   "zoom " + table[p][0] + ": measured " + table[p][1] + ", the lens " + lens)
        }
        var saved = Serialization.readFromJsonFile(node.ptzUrl)
        verify(saved && saved.fov && saved.fov.length === 8)
        fuzzyCompare(saved.fov[3][1], table[3][1], 0.001)
        compare(node.ptzControl.panVelocity, 0)
        compare(node.ptzControl.zoomVelocity, 0)
    }

    Component { id: spyComponent; SignalSpy {} }
}
