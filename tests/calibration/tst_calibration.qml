import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0
import VideoTracking 1.0

TestCase {
    id: testCase
    name: "FreeDCalibration"

    Component { id: nodeComponent; CalibrationNode {} }
    Component { id: spyComponent; SignalSpy {} }

    function open(properties) {
        var node = createTemporaryObject(nodeComponent, testCase, properties || {})
        tryVerify(function () { return node.calibration !== null }, 5000)
        return node
    }

    function calibrator(node) {
        return findChild(node.calibration, "fovCalibrator")
    }

    function init() {
        hostLog.clear()
    }

    function test_panSpeed_data() {
        return [
            { tag: "zoom 0", zoom: 0, given: undefined, pan: 10, expect: 0.3 },
            { tag: "zoom 8192", zoom: 8192, given: undefined, pan: 10, expect: 0.155 },
            { tag: "zoom 16384", zoom: 16384, given: undefined, pan: 10, expect: 0.01 },
            { tag: "beyond the range: the minimum", zoom: 30000, given: undefined, pan: 10, expect: 0.01 },
            { tag: "below the range: the base", zoom: -5000, given: undefined, pan: 10, expect: 0.3 },
            { tag: "given 2.5 is capped", zoom: 0, given: 2.5, pan: 10, expect: 1.0 },
            { tag: "given -0.4 towards the target", zoom: 0, given: -0.4, pan: -10, expect: -0.4 },
            { tag: "given 0.4 back towards the target", zoom: 0, given: 0.4, pan: -10, expect: -0.4 },
        ]
    }

    function test_panSpeed(data) {
        var node = open({ ptzZ: data.zoom })
        node.calibration.setPan(data.pan, data.given)
        fuzzyCompare(node.calibration.targetPanVelocity, data.expect, 1e-9)
        fuzzyCompare(node.ptzControl.panVelocity, data.expect, 1e-9)
        node.calibration.setTilt(data.pan, data.given)
        fuzzyCompare(node.ptzControl.tiltVelocity, data.expect, 1e-9)
    }

    // A table whose zoom range has no width still gives finite speeds.
    function test_zeroWidthRange() {
        var node = open({ ptzTable: [[1000, 40], [1000, 20]], ptzZ: 1000 })
        node.calibration.setPan(10)
        verify(isFinite(node.calibration.targetPanVelocity))
        compare(node.calibration.targetPanVelocity, 0.3)
        node.calibration.setZoom(5000)
        verify(isFinite(node.calibration.targetZoomVelocity))
        verify(node.calibration.targetZoomVelocity >= 0.05)
    }

    function test_zoomSpeed_data() {
        return [
            { tag: "distance 1: the floor", from: 100, to: 101, expect: 0.05 },
            { tag: "distance 100", from: 100, to: 200, expect: 0.4 },
            { tag: "distance 100 down", from: 200, to: 100, expect: -0.4 },
            { tag: "the whole range", from: 0, to: 16384, expect: 5.12 },
            { tag: "past the range: capped", from: 0, to: 1000000, expect: 5.12 },
        ]
    }

    function test_zoomSpeed(data) {
        var node = open({ ptzZ: data.from })
        node.calibration.setZoom(data.to)
        fuzzyCompare(node.calibration.targetZoomVelocity, data.expect, 1e-9)
        fuzzyCompare(node.ptzControl.zoomVelocity, data.expect, 1e-9)
    }

    function test_reportedSpeeds_data() {
        return [
            { tag: "precision 0.05 capped", precision: 0.05, minimum: 0.02, base: 1.0, min: 0.02 },
            { tag: "precision 0.5", precision: 0.5, minimum: 0.02, base: 0.2, min: 0.02 },
            { tag: "minimum speed floor", precision: 0.5, minimum: 0.001, base: 0.2, min: 0.005 },
            { tag: "not a number ignored", precision: NaN, minimum: NaN, base: 0.3, min: 0.01, warnings: true },
            { tag: "not positive ignored", precision: -1, minimum: 0, base: 0.3, min: 0.01, warnings: true },
        ]
    }

    function test_reportedSpeeds(data) {
        var node = open()
        var fov = calibrator(node)
        if (data.warnings) {
            for (var i = 0; i < 4; ++i)
                ignoreWarning(/FreeDCalibration: ignored a /)
        }
        fov.rotationPrecisionFound(data.precision, data.precision)
        fov.minRotationVelocityFound(data.minimum, data.minimum)
        fuzzyCompare(node.calibration.basePanVelocity, data.base, 1e-9)
        fuzzyCompare(node.calibration.baseTiltVelocity, data.base, 1e-9)
        fuzzyCompare(node.calibration.minPanVelocity, data.min, 1e-9)
        fuzzyCompare(node.calibration.minTiltVelocity, data.min, 1e-9)
    }

    function test_measuredPointReplacesTheNearest() {
        var node = open()
        fuzzyCompare(node.ptzTable[2][0], 4681.143, 1e-3)
        fuzzyCompare(node.ptzTable[2][1], 24.4, 1e-9)
        node.ptzLoaded = true
        var loaded = createTemporaryObject(spyComponent, testCase, { target: node, signalName: "ptzLoadedChanged" })
        calibrator(node).zoomPointCalibrated(5000, 23.1, 1, 1, 1, 1, 0.1, 0.2, 0.3, 0.4, 0, 0.5)
        compare(node.ptzTable[2], [5000, 23.1])
        compare(node.ptzTable.length, 8)
        compare(node.calibration.ptzCalibConfig.fov, [[5000, 23.1]])
        compare(node.calibration.ptzCalibConfig.intrinsics, [{ zoom: 5000, k1: 0.1, k2: 0.2, p1: 0.3, p2: 0.4, rms: 0.5 }])
        verify(node.isZoomPointCalibrated)
        compare(node.pushes, 1)
        compare(loaded.count, 2)      // the pulse: false, then true
    }

    function test_firstStartWithoutFile() {
        var node = open({ projectDir: "file:///tmp/show/" })
        var table = JSON.stringify(node.ptzTable)
        node.isRunningFovCalibration = true
        compare(node.saves, [], "nothing is written before the calibration completes")
        verify(hostLog.lines.join("\n").indexOf("start fov calibration") >= 0)
        verify(calibrator(node).running, "the limits are searched")
        calibrator(node).zoomPointCalibrated(5000, 23.1, 1, 1, 1, 1, 0.1, 0.2, 0.3, 0.4, 0, 0.5)
        node.isRunningFovCalibration = false
        verify(!calibrator(node).running)
        compare(node.saves, [], "a stopped calibration writes nothing")
        compare(JSON.stringify(node.ptzTable), table, "and leaves the table as it was")
        compare(node.ptzControl.panVelocity, 0)
        compare(node.ptzControl.tiltVelocity, 0)
        compare(node.ptzControl.zoomVelocity, 0)
    }

    // Limits found: they go to the control and the record, and the
    // algorithm starts; the next start goes straight to the algorithm.
    function test_limitsThenKnownRanges() {
        var node = open({ ptzUrl: "file:///tmp/show/lens.calibration" })
        node.isRunningFovCalibration = true
        calibrator(node).cameraLimitsFound({ minPan: -170, maxPan: 170, minTilt: -30, maxTilt: 90,
                                             minZoom: 0, maxZoom: 16384 })
        compare(node.ptzControl.limits.minPanAngle, -170)
        compare(node.ptzControl.limits.maxTiltAngle, 90)
        var config = node.calibration.ptzCalibConfig
        compare(config.pan_range, [-170, 170])
        compare(config.tilt_range, [-30, 90])
        compare(node.pushes, 0, "the table's zoom ends equal the limits: kept")
        node.isRunningFovCalibration = false
        hostLog.clear()
        node.isRunningFovCalibration = true
        verify(calibrator(node).running)
        compare(node.calibration.ptzCalibConfig.pan_range, [-170, 170])
        node.isRunningFovCalibration = false
    }

    function test_newZoomLimitsGiveANewTable() {
        var node = open({ ptzUrl: "file:///tmp/show/lens.calibration" })
        node.isRunningFovCalibration = true
        calibrator(node).cameraLimitsFound({ minPan: -170, maxPan: 170, minTilt: -30, maxTilt: 90,
                                             minZoom: 0, maxZoom: 4000 })
        compare(node.ptzTable[7][0], 4000)
        compare(node.pushes, 1)
        node.isRunningFovCalibration = false
    }

    function test_limitsWhileNotRunning() {
        var node = open()
        calibrator(node).cameraLimitsFound({ minPan: -1, maxPan: 1, minTilt: -1, maxTilt: 1, minZoom: 0, maxZoom: 1 })
        verify(hostLog.lines.join("\n").indexOf("onCameraLimitsFound, stop") >= 0)
        compare(node.calibration.ptzCalibConfig.pan_range, [0, 0])
    }

    function test_completion_data() {
        return [
            { tag: "with a file", url: "file:///tmp/show/lens.calibration", saves: ["file:///tmp/show/lens.calibration"] },
            { tag: "without a file", url: "", saves: [] },
            // The first calibration of a project: its file is named and
            // written only now.
            { tag: "into the project's folder", url: "", projectDir: "file:///tmp/show/",
              saves: ["file:///tmp/show/free-D camera.calibration"] },
        ]
    }

    function test_completion(data) {
        var node = open(data.projectDir ? { ptzUrl: data.url, projectDir: data.projectDir } : { ptzUrl: data.url })
        var completed = createTemporaryObject(spyComponent, testCase, { target: node, signalName: "fovCalibrationCompleted" })
        node.isRunningFovCalibration = true
        node.saves = []
        calibrator(node).calibrationCompleted()
        verify(!node.isRunningFovCalibration)
        compare(completed.count, 1)
        compare(node.saves, data.saves)
        verify(hostLog.lines.join("\n").indexOf("\"version\":2") >= 0, "the record's text goes to p")
    }

    function test_resetOnANewFile() {
        var node = open()
        var calibration = node.calibration
        calibrator(node).rotationPrecisionFound(0.5, 0.5)
        calibration.setPan(10)
        node.isZoomPointCalibrated = true
        node.ptzUrl = "file:///tmp/show/other.calibration"
        compare(calibration.basePanVelocity, 0.3)
        verify(!node.isZoomPointCalibrated)
        compare(node.ptzControl.panVelocity, 0)
        compare(calibration.ptzCalibConfig.zoom_range, [0, 16384])
    }

    // Asked for while the component was still loading: it starts once loaded.
    function test_askedWhileLoading() {
        var node = createTemporaryObject(nodeComponent, testCase, { loadCalibration: false, projectDir: "file:///tmp/show/" })
        node.isRunningFovCalibration = true
        node.loadCalibration = true
        tryVerify(function () { return node.calibration !== null }, 5000)
        verify(calibrator(node).running)
        node.isRunningFovCalibration = false
    }

    function test_unloadingStopsTheHead() {
        var node = open()
        node.calibration.setPan(10)
        node.calibration.setZoom(4000)
        verify(node.ptzControl.panVelocity !== 0)
        node.loadCalibration = false
        compare(node.ptzControl.panVelocity, 0)
        compare(node.ptzControl.zoomVelocity, 0)
    }

    function test_followingReports() {
        var node = open({ ptzPan: 0 })
        var fov = calibrator(node)
        fov.panPositionRequested(5)
        compare(node.calibration.targetPan, 5)
        fuzzyCompare(node.ptzControl.panVelocity, 0.3, 1e-9)
        node.ptzPan = 2                       // not there yet: keeps moving
        fuzzyCompare(node.ptzControl.panVelocity, 0.3, 1e-9)
        node.ptzPan = 6                       // past it: stops
        compare(node.ptzControl.panVelocity, 0)
        compare(node.calibration.targetPan, null)
    }

    function test_grabRequests() {
        var node = open()
        findChild(node.calibration, "trackingVideoCapture").updateImageRequested(0)
        verify(hostLog.lines.join("\n").indexOf("Item is unavailable") >= 0)
    }
}
