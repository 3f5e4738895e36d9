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

    function openWindow(port, calibration) {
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
            trackRoutes: [calibration ? { surface: "Screen_Left", port: port, calibration: calibration }
                                      : { surface: "Screen_Left", port: port }] })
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
        // The row lays itself out again for "Stop" and the progress bar; the
        // click goes where the button is once that is drawn.
        tryVerify(function () { return button.x >= 0 && button.width > 0 }, 1000)
        waitForRendering(window.contentItem)
        mouseClick(button)
        tryVerify(function () { return !node.isRunningFovCalibration }, 2000, "Stop did not stop the calibration")
        compare(button.text, "Calibrate lens")
        compare(control.panVelocity, 0)
        compare(control.tiltVelocity, 0)
        compare(control.zoomVelocity, 0)
    }

    function findRowChild(window, name) {
        var row = findChild(window.contentItem, "trackingRow_Screen_Left")
        return row ? findChild(row, name) : null
    }

    // Presses "Measure delay" and waits for the question; gives the delay
    // it asks about.
    function measure(window, was) {
        var button = null
        tryVerify(function () { button = findRowChild(window, "measureDelayButton"); return button !== null && button.visible && button.enabled }, 5000)
        compare(button.text, "Measure delay")
        mouseClick(button)
        compare(button.text, "Stop")
        var question = findRowChild(window, "delayQuestion")
        var state = findRowChild(window, "state")
        tryVerify(function () { return question.visible || state.text.indexOf("failed") >= 0 }, 20000)
        verify(question.visible, state.text)
        var match = /^Measured delay (\d+) ms \(was (\d+) ms\): use it\?$/.exec(question.text)
        verify(match, question.text)
        compare(Number(match[2]), was)
        return Number(match[1])
    }

    function answer(window, name) {
        var button = findRowChild(window, name)
        tryVerify(function () { return button.visible && button.width > 0 }, 1000)
        mouseClick(button)
        verify(!findRowChild(window, "delayQuestion").visible)
    }

    // "Measure delay" pans the head and the console asks before it takes
    // the result: "Keep" leaves the delay, "Use it" puts it into the
    // tracker settings and the calibration file. The head's pictures come
    // through the host's pictures of the input, which add a delay of their
    // own (45 to 60 ms here, with the phase of the off-screen items'
    // rendering): a head that lags its reports by 80 ms more is measured
    // about 80 ms longer.
    function test_measureDelay() {
        // The measurement follows the head's pictures frame by frame; the
        // sanitizer build draws them too late to follow a pan (the
        // measurement itself runs there in the delay_measurement test).
        if (sanitizerBuild)
            skip("the console's delay measurement needs the pictures in time, which the sanitizer build does not draw")
        var calibration = setDir + "/lens.calibration"
        Serialization.removeFile(calibration)
        var window = openWindow(40000 + Math.floor(Math.random() * 20000), calibration)
        var node = window.setView.inputs.mediaNode("Screen_Left")
        verify(node)
        tryCompare(node, "activeFreed", true, 5000)
        var head = node.userData.input.head
        head.reportJitter = 1      // the head's pictures keep to their frame clock
        var settings = window.setView.inputs.tracking.settingsFor("Screen_Left")
        settings.delay = 40

        var base = measure(window, 40)
        verify(base >= 0 && base < 200, base)
        compare(node.ptzControl.panVelocity, 0)
        answer(window, "keepDelayButton")
        compare(settings.delay, 40)
        verify(!Serialization.isFileExists(calibration))

        head.videoDelay = 80
        var measured = measure(window, 40)
        verify(Math.abs(measured - base - 80) <= 15, "measured " + measured + " ms, " + base + " ms without the head's delay")
        answer(window, "useDelayButton")
        compare(settings.delay, measured)
        compare(node.ptzDelay, measured)
        var content = Serialization.readFromJsonFile(calibration)
        verify(content, "no calibration file")
        compare(content.delay, measured)
        compare(content.fov.length, node.ptzTable.length)
        compare(content.fov[0][1], node.ptzTable[0][1])
    }

    // The set view draws through the tracked surface's lens: its terms at
    // the reported zoom, and none again without measured points.
    function test_setViewTakesTheLens() {
        var window = openWindow(40000 + Math.floor(Math.random() * 20000))
        var node = window.setView.inputs.mediaNode("Screen_Left")
        tryCompare(node, "activeFreed", true, 5000)
        var view = window.setView.sceneView
        compare(Object.keys(view.lensTerms).length, 0)
        node.lensIntrinsics = [{ zoom: 0, k1: -0.2, k2: 0.04, p1: 0, p2: 0 },
                               { zoom: 16384, k1: -0.2, k2: 0.04, p1: 0, p2: 0 }]
        tryVerify(function () { return Math.abs(view.lensTerms.k1 + 0.2) < 1e-9 }, 2000)
        fuzzyCompare(view.lensTerms.k2, 0.04, 1e-9)
        node.lensIntrinsics = []
        tryVerify(function () { return Object.keys(view.lensTerms).length === 0 }, 2000)
    }

    // Each tracked surface's "Lens distortion" box, shown once the camera's
    // lens is measured: on for a project that does not mention it; off, the
    // set is drawn without the lens, and the project keeps it with the
    // surface's tracker settings.
    function lensBoxOf(window) {
        var node = window.setView.inputs.mediaNode("Screen_Left")
        verify(!findRowChild(window, "lensDistortionBox").visible, "no box before the lens is measured")
        node.lensIntrinsics = [{ zoom: 0, k1: -0.2, k2: 0.04, p1: 0, p2: 0 }]
        var box = null
        tryVerify(function () {
            var row = findChild(window.contentItem, "trackingRow_Screen_Left")
            box = row ? findChild(row, "lensDistortionBox") : null
            return box !== null && box.visible && box.width > 0
        }, 5000, "the row's Lens distortion box")
        waitForRendering(box)
        return box
    }

    function test_lensDistortionPerSurface() {
        var port = 40000 + Math.floor(Math.random() * 20000)
        var window = openWindow(port)
        var view = window.setView.sceneView
        var box = lensBoxOf(window)
        verify(box.checked)
        compare(view.lensWarp, true)
        mouseClick(box)
        compare(box.checked, false)
        compare(view.lensWarp, false)
        var record = JSON.parse(window.setView.settingsText())
        compare(record.inputs.Screen_Left.tracker.lensDistortion, false)

        // The project opened again (on a port of its own): still off.
        record.inputs.Screen_Left.tracker.port = port + 1
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        var again = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720, settings: record })
        again.show()
        tryCompare(again.setView, "loaded", true, 10000)
        var boxAgain = lensBoxOf(again)
        compare(boxAgain.checked, false)
        tryCompare(again.setView.sceneView, "lensWarp", false, 2000)
        mouseClick(boxAgain)
        compare(again.setView.sceneView.lensWarp, true)
        compare(JSON.parse(again.setView.settingsText()).inputs.Screen_Left.tracker.lensDistortion, true)
    }
}
