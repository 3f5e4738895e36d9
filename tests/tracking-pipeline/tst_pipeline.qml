import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import Kinoset 1.0

// FreeD reports over loopback into a media node: what switches tracking
// on, how many reports the delay holds back, the release frame by frame and
// through the queue's bound, the activity timeout, and the pose applied to
// the camera.
TestCase {
    id: testCase
    name: "TrackingPipeline"

    Component {
        id: setComponent
        TrackingSet {}
    }

    function createSet() {
        var set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        return set
    }

    // The t of every queued record, oldest first.
    function queued(media) {
        return media.ptzFifo.map(function (record) { return record.t })
    }

    function test_count_data() {
        return [
            { tag: "50 ms", delay: 50, count: 2 },
            { tag: "59 ms", delay: 59, count: 2 },
            { tag: "60 ms", delay: 60, count: 3 },
            { tag: "none", delay: 0, count: 0 },
            { tag: "negative", delay: -60, count: 0 },
            { tag: "period 40", delay: 100, period: 40, count: 2 },
            { tag: "period 0 counts as 20", delay: 60, period: 0, count: 3 },
            { tag: "negative period counts as 20", delay: 60, period: -5, count: 3 }
        ]
    }

    function test_count(data) {
        var set = createSet()
        var media = set.createMediaNode("Screen", { delay: data.delay })
        if (data.period !== undefined)
            media.ptzPeriod = data.period
        compare(media.ptzCount, data.count)
    }

    function test_trackingNeedsPortAndControl_data() {
        return [
            { tag: "valid port", on: true },
            { tag: "no port", port: 0, on: false },
            { tag: "port out of range", port: 65536, on: false },
            { tag: "tracking off", enabled: false, on: false },
            { tag: "head control off", control: false, on: false }
        ]
    }

    function test_trackingNeedsPortAndControl(data) {
        var set = createSet()
        var settings = {}
        if (data.port !== undefined)
            settings.port = data.port
        if (data.enabled !== undefined)
            settings.enabled = data.enabled
        var media = set.createMediaNode("Screen", settings, data.control)
        compare(media.trackerEnabled, data.on)
        compare(media._tracker.enabled, data.on)
        compare(media._tracker.listening, data.on)
        compare(media._tracker.errorString, "")
        // Enabling pushes the pose once; without tracking nothing counts.
        compare(media.cntPush, data.on ? 1 : 0)
        set.frame(media)
        compare(media.cntPull, data.on ? 1 : 0)
    }

    // A delay of two reports: the two newest records stay queued, and each
    // further report and frame releases one, the oldest.
    function test_releaseFrameByFrame() {
        var set = createSet()
        var media = set.createMediaNode("Rig", { delay: 40 })
        var rig = set.node("Rig")
        compare(media.ptzCount, 2)
        compare(queued(media), [1])
        set.send(testCase, media, [[10, 0], [20, 0], [30, 0], [40, 0]])
        compare(queued(media), [1, 2, 3, 4, 5])
        set.frame(media)
        compare(queued(media), [4, 5])
        fuzzyCompare(set.angles(rig).y, 20, 1e-3)
        for (var pan = 50; pan <= 70; pan += 10) {
            set.send(testCase, media, [[pan, 0]])
            set.frame(media)
            compare(queued(media).length, 2)
            fuzzyCompare(set.angles(rig).y, pan - 20, 1e-3)
        }
        compare(queued(media), [7, 8])
        compare(media.cntPull, 4)
    }

    // A head that reports once every two frames (25 Hz on 50 Hz video): the
    // lag falls steadily, and the delay still holds reports back instead of
    // letting each one out at the next frame. With a delay of 80 ms, two
    // reports of 40 ms, the camera shows at both frames after a report the
    // pan of the report two before it: no earlier (the video would lag the
    // set) and no later.
    function test_slowReportsStillHeldBack() {
        var set = createSet()
        var media = set.createMediaNode("Rig", { delay: 80, offset: Qt.vector2d(0, 0) })
        media.ptzPeriod = 40
        compare(media.ptzCount, 2)
        var rig = set.node("Rig")
        var shown = []
        var expected = []
        for (var pan = 1; pan <= 60; ++pan) {
            set.send(testCase, media, [[pan, 0]])
            set.frame(media)
            var first = Math.round(set.angles(rig).y)
            set.frame(media)
            if (pan > 50) {
                shown.push(first + "/" + Math.round(set.angles(rig).y) + " (" + media.ptzFifo.length + " held)")
                expected.push((pan - 2) + "/" + (pan - 2) + " (2 held)")
            }
        }
        compare(shown.join(", "), expected.join(", "))
    }

    // Without a delay each frame applies every queued record, oldest first.
    function test_noDelayAppliesAllInOrder() {
        var set = createSet()
        var media = set.createMediaNode("Rig", { offset: Qt.vector2d(5, 0) })
        var rig = set.node("Rig")
        var yaws = []
        rig.rotationChanged.connect(function () { yaws.push(Math.round(set.angles(rig).y * 1000) / 1000) })
        set.send(testCase, media, [[10, 0], [20, 0], [30, 0]])
        compare(yaws, [])
        set.frame(media)
        // The record queued when tracking started, before any report,
        // holds no pose of the head: it moves nothing.
        compare(yaws, [15, 25, 35])
        compare(queued(media), [])
        set.frame(media)
        compare(yaws.length, 3)
    }

    function test_boundWithoutFrames_data() {
        return [
            { tag: "no delay", delay: 0, bound: 100 },
            { tag: "delay of 5 reports", delay: 100, bound: 105 }
        ]
    }

    // An input whose frame time never changes: the bound releases, one
    // record per push once the queue is full.
    function test_boundWithoutFrames(data) {
        var set = createSet()
        var media = set.createMediaNode("Rig", { delay: data.delay })
        var rig = set.node("Rig")
        var reports = []
        for (var i = 1; i <= data.bound + 4; ++i)
            reports.push([i, 0])
        set.send(testCase, media, reports)
        compare(media.ptzFifo.length, data.bound)
        compare(media.ptzFifo[0].t, 6)
        // The records t 1 to 5 (the enabling push and reports 1 to 4) went.
        fuzzyCompare(set.angles(rig).y, 4, 1e-3)
        compare(media.cntPull, 0)
        compare(media.ptzFifoLen.data.indexOf(data.bound) >= 0, true)
    }

    // Only reports make the tracking active: not enabling, a parallax change
    // or a new table, which push all the same.
    function test_activity() {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        var seen = []
        media.activeFreedChanged.connect(function () { seen.push(media.activeFreed) })
        compare(media.cntPush, 1)
        compare(media.activeFreed, false)
        media.userData.trackerSettings.parallax = 1
        compare(media.cntPush, 2)
        media.load("")
        compare(media.cntPush, 3)
        compare(seen, [])
        set.send(testCase, media, [[1, 0]])
        tryVerify(function () { return seen.length === 2 }, 3000)
        compare(seen, [true, false])
        set.send(testCase, media, [[2, 0]])
        compare(seen[2], true)
    }

    // A stop drops what is queued: nothing from before it comes out after a
    // restart.
    function test_restartClearsQueue() {
        var set = createSet()
        var media = set.createMediaNode("Rig", { delay: 100 })
        var rig = set.node("Rig")
        set.send(testCase, media, [[40, 0], [50, 0], [60, 0]])
        compare(queued(media), [1, 2, 3, 4])
        media.userData.trackerSettings.enabled = false
        compare(media.trackerEnabled, false)
        compare(queued(media), [])
        set.frame(media)
        compare(media.cntPull, 0)
        var yaws = []
        rig.rotationChanged.connect(function () { yaws.push(set.angles(rig).y) })
        media.userData.trackerSettings.enabled = true
        compare(queued(media), [5])
        for (var i = 0; i < 60; ++i)
            set.frame(media)
        // Released once the lag window forgot the frames without reports;
        // only the pose pushed at the restart (pan 60 of the last report).
        compare(queued(media), [])
        verify(yaws.length <= 1)
        fuzzyCompare(set.angles(rig).y, 60, 1e-3)
    }

    function test_pose_data() {
        return [
            { tag: "child camera moves the node", nodeName: "Rig", moved: "Rig", camera: "RigCam",
              pan: 30, tilt: 10, parallax: 2, shift: [1, 0.347, 1.732], euler: [-10, 30, 0] },
            { tag: "default camera's node", nodeName: "Screen", moved: "Camera", camera: "Camera",
              pan: 30, tilt: 10, parallax: 2, shift: [1, 0.347, 1.732], euler: [-10, 30, 0] },
            { tag: "level, parallax along z", nodeName: "Rig", moved: "Rig", camera: "RigCam",
              pan: 0, tilt: 0, parallax: 2, shift: [0, 0, 2], euler: [0, 0, 0] },
            { tag: "no parallax: the base", nodeName: "Rig", moved: "Rig", camera: "RigCam",
              pan: -45, tilt: -20, parallax: 0, shift: [0, 0, 0], euler: [20, -45, 0] },
            { tag: "offsets", nodeName: "Rig", moved: "Rig", camera: "RigCam", offset: Qt.vector2d(10, 5),
              pan: 20, tilt: 5, parallax: 0, shift: [0, 0, 0], euler: [0, 30, 0] }
        ]
    }

    function test_pose(data) {
        var set = createSet()
        var moved = set.node(data.moved)
        var base = set.position(moved)
        var settings = { parallax: data.parallax }
        if (data.offset)
            settings.offset = data.offset
        var media = set.createMediaNode(data.nodeName, settings)
        set.send(testCase, media, [[data.pan, data.tilt, 1000]])
        set.frame(media)
        compare(media.ptzFifo.length, 0)
        var p = moved.position
        fuzzyCompare(p.x - base.x, data.shift[0], 1e-3)
        fuzzyCompare(p.y - base.y, data.shift[1], 1e-3)
        fuzzyCompare(p.z - base.z, data.shift[2], 1e-3)
        var e = set.angles(moved)
        fuzzyCompare(e.x, data.euler[0], 1e-3)
        fuzzyCompare(e.y, data.euler[1], 1e-3)
        fuzzyCompare(e.z, data.euler[2], 1e-3)
        // Zoom 1000 on the default table.
        fuzzyCompare(set.node(data.camera).camera.fov, 41.001, 1e-3)
    }

    // The base position is taken once per node: a second media node, or the
    // next record, displaces the node from there again, never from where
    // the parallax put it.
    function test_basePositionStays() {
        var set = createSet()
        var rig = set.node("Rig")
        var base = set.position(rig)
        var media = set.createMediaNode("Rig", { parallax: 2 })
        set.send(testCase, media, [[0, 0]])
        set.frame(media)
        fuzzyCompare(rig.position.z - base.z, 2, 1e-6)
        media.destroy()
        var port = set.sender.freePort()
        var again = set.createMediaNode("Rig", { parallax: 3, port: port })
        tryCompare(again._tracker, "listening", true)
        set.sender.address = "127.0.0.1:" + port
        set.send(testCase, again, [[0, 0]])
        set.frame(again)
        fuzzyCompare(rig.position.z - base.z, 3, 1e-6)
        fuzzyCompare(rig.position.x - base.x, 0, 1e-6)
    }

    function test_fovNotApplied_data() {
        return [
            { tag: "negative", table: [[0, -5], [16384, -5]] },
            { tag: "zero", table: [[0, 0], [16384, 0]] },
            { tag: "equal zooms give NaN", table: [[1000, 30], [1000, 20]] },
            { tag: "empty table", table: [] }
        ]
    }

    function test_fovNotApplied(data) {
        var set = createSet()
        var camera = set.node("RigCam").camera
        var fov = camera.fov
        var media = set.createMediaNode("Rig", { parallax: 1 })
        media.ptzTable = data.table
        set.send(testCase, media, [[90, 0, 1000]])
        set.frame(media)
        compare(camera.fov, fov)
        // Position and rotation are applied all the same.
        fuzzyCompare(set.angles(set.node("Rig")).y, 90, 1e-3)
    }

    // A record released while the media node has no node goes without effect.
    function test_noNode() {
        var set = createSet()
        var media = set.createMediaNode("Nowhere")
        var camera = set.node("Camera")
        var r = camera.rotation
        var rotation = Qt.quaternion(r.scalar, r.x, r.y, r.z)
        set.send(testCase, media, [[30, 0]])
        set.frame(media)
        compare(media.ptzFifo.length, 0)
        compare(String(camera.rotation), String(rotation))
    }

    function test_dump() {
        var set = createSet()
        var media = set.createMediaNode("Rig", { delay: 40 })
        media.ptzDumpEnable = true
        hostLog.clear()
        set.send(testCase, media, [[1.5, 2, 300]])
        var lines = hostLog.lines.filter(function (line) { return line.indexOf("ptzDump: ") === 0 })
        compare(lines.length, 1)
        verify(/^ptzDump: \d{13}\. \d+ms 1\.500 -2\.000 300\.000$/.test(lines[0]), lines[0])
        var dump = media.ptzDump.split("\n")
        compare(dump.length, 2)
        verify(/^1\. 0ms 0\.000 0\.000 0\.000$/.test(dump[0]), dump[0])
        verify(/^2\. \d+ms 1\.500 -2\.000 300\.000$/.test(dump[1]), dump[1])
        // The first push has dt 0.
        compare(media.ptzFifo[0].dt, 0)
    }
}
