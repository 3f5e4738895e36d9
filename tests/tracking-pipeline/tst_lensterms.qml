import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0
import Kinoset 1.0

// The lens's distortion that a media node hands its view: the calibration
// file's "intrinsics", each term straight between the measured zooms
// around the reported zoom, held beyond the first and the last.
TestCase {
    id: testCase
    name: "LensTerms"

    readonly property string dir: buildDir + "/tests/tracking-pipeline/files"
    readonly property string table: "\"fov\": [[0, 40], [8192, 10], [16384, 2]]"

    Component {
        id: setComponent
        TrackingSet {}
    }

    function file(name, text) {
        var path = dir + "/" + name
        verify(Serialization.writeToTextFile(path, text))
        return "file://" + path
    }

    function test_interpolated_data() {
        return [
            { tag: "at a point", zoom: 8192, k1: -0.1, k2: 0.02, p1: 0.002, p2: 0 },
            { tag: "a quarter of the way", zoom: 2048, k1: -0.175, k2: 0.0425, p1: 0.00125, p2: -0.00075 },
            { tag: "between the last two", zoom: 12288, k1: -0.3, k2: 0.51, p1: 0.001, p2: 0 },
            { tag: "below the first: held", zoom: 0, k1: -0.2, k2: 0.05, p1: 0.001, p2: -0.001 },
            { tag: "above the last: held", zoom: 30000, k1: -0.5, k2: 1.0, p1: 0, p2: 0 }
        ]
    }

    // The points are given out of order, as a calibration may measure them.
    function test_interpolated(data) {
        var set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        var url = file("lens.calibration", "{ " + table + ", \"intrinsics\": ["
                       + "{ \"zoom\": 16384, \"k1\": -0.5, \"k2\": 1.0, \"p1\": 0, \"p2\": 0, \"rms\": 0.1 },"
                       + "{ \"zoom\": 100, \"k1\": -0.2, \"k2\": 0.05, \"p1\": 0.001, \"p2\": -0.001, \"rms\": 0.1 },"
                       + "{ \"zoom\": 8192, \"k1\": -0.1, \"k2\": 0.02, \"p1\": 0.002, \"p2\": 0, \"rms\": 0.1 }] }")
        var media = set.createMediaNode("Rig", { calibration: url })
        compare(media.lensIntrinsics.length, 3)
        // Zoom 100 is the first point, so 2048 is (2048 - 100) / 8092 of
        // the way; the rows give the value that makes.
        var zoom = data.zoom === 2048 ? 100 + 0.25 * 8092 : data.zoom
        // The terms are the zoom's once the frame has drawn the camera with it.
        set.send(testCase, media, [[0, 0, zoom]])
        set.frame(media)
        var terms = media.lensTerms
        fuzzyCompare(terms.k1, data.k1, 1e-6)
        fuzzyCompare(terms.k2, data.k2, 1e-6)
        fuzzyCompare(terms.p1, data.p1, 1e-6)
        fuzzyCompare(terms.p2, data.p2, 1e-6)
    }

    // With a delay the camera is drawn a few reports behind the head: the
    // terms are those of the zoom the camera shows, so they change at the
    // same frame as its field of view, not when the report arrives. Each
    // step is "terms after the report | fov:terms after the frame"; the
    // zooms are the table's points (fov 40, 10, 2), the terms straight
    // from k1 -0.2 at the widest to 0 at the narrowest.
    function test_followTheDrawnZoom() {
        var set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        var url = file("drawn.calibration", "{ " + table + ", \"intrinsics\": ["
                       + "{ \"zoom\": 0, \"k1\": -0.2, \"k2\": 0, \"p1\": 0, \"p2\": 0 },"
                       + "{ \"zoom\": 16384, \"k1\": 0, \"k2\": 0, \"p1\": 0, \"p2\": 0 }] }")
        var media = set.createMediaNode("Rig", { calibration: url, delay: 40 })
        compare(media.ptzCount, 2)
        var camera = set.node("RigCam").camera
        var zooms = [0, 0, 0, 0, 8192, 8192, 16384, 16384, 16384]
        var shown = []
        for (var i = 0; i < zooms.length; ++i) {
            set.send(testCase, media, [[0, 0, zooms[i]]])
            var before = Number(media.lensTerms.k1).toFixed(2)
            set.frame(media)
            shown.push(before + " | " + Math.round(camera.fov) + ":" + Number(media.lensTerms.k1).toFixed(2))
        }
        compare(shown.slice(3).join(", "), ["-0.20 | 40:-0.20", "-0.20 | 40:-0.20", "-0.20 | 40:-0.20",
                                           "-0.20 | 10:-0.10", "-0.10 | 10:-0.10", "-0.10 | 2:0.00"].join(", "))
    }

    // A file without "intrinsics" gives no terms: the view draws as today.
    function test_withoutIntrinsics() {
        var set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        var media = set.createMediaNode("Rig", { calibration: file("plain.calibration", "{ " + table + " }") })
        set.send(testCase, media, [[0, 0, 4000]])
        compare(media.lensIntrinsics, [])
        compare(Object.keys(media.lensTerms).length, 0)
        // One point: its terms at every zoom.
        media.lensIntrinsics = [{ zoom: 5000, k1: -0.3, k2: 0, p1: 0, p2: 0 }]
        fuzzyCompare(media.lensTerms.k1, -0.3, 1e-9)
        // A file with them, then one without: none again.
        media.userData.trackerSettings.calibration = file("lens2.calibration", "{ " + table
            + ", \"intrinsics\": [{ \"zoom\": 0, \"k1\": -0.2 }] }")
        fuzzyCompare(media.lensTerms.k1, -0.2, 1e-9)
        media.userData.trackerSettings.calibration = file("plain.calibration", "{ " + table + " }")
        compare(Object.keys(media.lensTerms).length, 0)
    }
}
