import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0
import Kinoset 1.0

// The zoom table of a media node: the default table, the fov of a zoom,
// the calibration file's text, and loading and saving that file.
TestCase {
    id: testCase
    name: "ZoomTable"

    readonly property string dir: buildDir + "/tests/tracking-pipeline/files"
    readonly property var defaultFovs: [46, 34.3, 24.4, 16.3, 10, 5.5, 2.8, 1.9]
    readonly property string defaultText: "{\n  \"fov\": [\n    [0.000,46.000],\n    [2340.571,34.300],\n"
        + "    [4681.143,24.400],\n    [7021.714,16.300],\n    [9362.286,10.000],\n    [11702.857,5.500],\n"
        + "    [14043.429,2.800],\n    [16384.000,1.900]\n  ]\n}"

    Component {
        id: setComponent
        TrackingSet {}
    }

    function createSet() {
        var set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        return set
    }

    // A file of the test's own with the text, as a file URL.
    function file(name, text) {
        var path = dir + "/" + name
        if (text !== undefined)
            verify(Serialization.writeToTextFile(path, text))
        else
            Serialization.removeFile(path)
        return "file://" + path
    }

    function compareTable(actual, expected) {
        compare(actual.length, expected.length, JSON.stringify(actual))
        for (var i = 0; i < expected.length; ++i) {
            fuzzyCompare(actual[i][0], expected[i][0], 1e-9)
            fuzzyCompare(actual[i][1], expected[i][1], 1e-9)
        }
    }

    function test_defaultTable() {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        var table = []
        for (var i = 0; i < 8; ++i)
            table.push([16384 * i / 7, defaultFovs[i]])
        compareTable(media.ptzTable, table)
        var narrow = []
        for (var j = 0; j < 8; ++j)
            narrow.push([100 * (j + 1), defaultFovs[j]])
        compareTable(media.getDefaultTable(100, 800), narrow)
        compareTable(media.getDefaultTable(null, null), table)
        // One limit alone is not used: both take their defaults.
        compareTable(media.getDefaultTable(100), table)
        compareTable(media.getDefaultTable(100, null), table)
        compareTable(media.getDefaultTable(undefined, 800), table)
        compareTable(media.getDefaultTable(null, 800), table)
        // A new list every time.
        verify(media.getDefaultTable() !== media.ptzTable)
    }

    function test_calib_data() {
        return [
            { tag: "1000", z: 1000, fov: 41.001 },
            { tag: "8192", z: 8192, fov: 13.15 },
            { tag: "above the table", z: 20000, fov: 1.9 },
            { tag: "below the table", z: -1000, fov: 50.999 },
            { tag: "first point", z: 0, fov: 46 },
            { tag: "last point", z: 16384, fov: 1.9 },
            { tag: "single point", z: 5, fov: 7, table: [[10, 7]] },
            { tag: "empty table", z: 5, fov: NaN, table: [] }
        ]
    }

    function test_calib(data) {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        if (data.table)
            media.ptzTable = data.table
        var fov = media.ptzCalib(data.z)
        if (isNaN(data.fov))
            verify(isNaN(fov), fov)
        else
            fuzzyCompare(fov, data.fov, 5e-4)
    }

    function test_toJson_data() {
        return [
            { tag: "default", table: null, text: defaultText },
            { tag: "empty", table: [], text: "{\n  \"fov\": [\n  ]\n}" },
            { tag: "three decimals", table: [[1.23456, 2], [-0.5, 1e3]],
              text: "{\n  \"fov\": [\n    [1.235,2.000],\n    [-0.500,1000.000]\n  ]\n}" }
        ]
    }

    function test_toJson(data) {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        compare(media.toJson(data.table === null ? media.ptzTable : data.table), data.text)
    }

    function test_load_data() {
        var two = [[0, 50], [1000, 10]]
        return [
            { tag: "a table", text: "{\"fov\": [[0, 50], [1000, 10]], \"other\": 1}", table: two },
            { tag: "equal zooms", text: "{\"fov\": [[0, 50], [0, 40], [10, 5]]}", table: [[0, 50], [0, 40], [10, 5]] },
            { tag: "missing file", text: undefined, table: null },
            { tag: "no fov", text: "{\"zoom\": []}", table: null,
              warning: " has no \"fov\" member; keeping the current table" },
            { tag: "fov not a list", text: "{\"fov\": 3}", table: null,
              warning: ": \"fov\" is not a list of [zoom, fov] pairs; keeping the current table" },
            { tag: "one point", text: "{\"fov\": [[0, 50]]}", table: null,
              warning: ": \"fov\" has 1 points, at least 2 are needed; keeping the current table" },
            { tag: "empty list", text: "{\"fov\": []}", table: null,
              warning: ": \"fov\" has 0 points, at least 2 are needed; keeping the current table" },
            { tag: "text in a point", text: "{\"fov\": [[0, 50], [\"1000\", 10]]}", table: null,
              warning: ": point 1 of \"fov\" is not a pair of finite numbers; keeping the current table" },
            { tag: "short point", text: "{\"fov\": [[0, 50], [1000]]}", table: null,
              warning: ": point 1 of \"fov\" is not a pair of finite numbers; keeping the current table" },
            { tag: "falling zooms", text: "{\"fov\": [[1000, 10], [0, 50]]}", table: null,
              warning: ": the zooms of \"fov\" fall at point 1; keeping the current table" },
            { tag: "not JSON", text: "fov: [[0, 50]]", table: null, serializationWarning: true }
        ]
    }

    // Every load pulses ptzLoaded and pushes; a file that gives no usable
    // table leaves the one in memory (here the loaded table of 3 points).
    function test_load(data) {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        var kept = [[0, 60], [500, 30], [2000, 5]]
        media.ptzTable = kept
        var url = file("load.calibration", data.text)
        if (data.warning)
            ignoreWarning("Zoom table: " + url + data.warning)
        if (data.serializationWarning)
            ignoreWarning(new RegExp("^Serialization: .*load\\.calibration is not valid JSON"))
        var pulses = []
        media.ptzLoadedChanged.connect(function () { pulses.push(media.ptzLoaded) })
        var pushes = media.cntPush
        hostLog.clear()
        media.load(url)
        compareTable(media.ptzTable, data.table ? data.table : kept)
        compare(pulses, [true])
        compare(media.cntPush, pushes + 1)
        verify(hostLog.lines.length > 0 && hostLog.lines[0].indexOf("ptz load ") === 0, hostLog.lines.join("\n"))
        // fov stays a number whatever was read.
        verify(isFinite(media.ptzCalib(700)))
    }

    // The table follows the settings' calibration file: loaded when it is
    // set, the default table again when it is cleared, unchanged for a file
    // that does not exist.
    function test_followsSettings() {
        var set = createSet()
        var url = file("follow.calibration", "{\"fov\": [[0, 20], [100, 10]]}")
        var media = set.createMediaNode("Rig", { calibration: url })
        compare(String(media.ptzUrl), url)
        compareTable(media.ptzTable, [[0, 20], [100, 10]])
        media.userData.trackerSettings.calibration = file("none.calibration")
        compareTable(media.ptzTable, [[0, 20], [100, 10]])
        media.userData.trackerSettings.calibration = ""
        compare(media.ptzTable.length, 8)
        fuzzyCompare(media.ptzTable[7][0], 16384, 1e-9)
    }

    function savedLines() {
        return hostLog.lines.filter(function (line) { return line.indexOf("ptz save ") === 0 })
    }

    function test_saveTwiceWritesOnce() {
        var set = createSet()
        var url = file("twice.calibration")
        var media = set.createMediaNode("Rig", { calibration: url })
        hostLog.clear()
        verify(media.save())
        compare(Serialization.readTextFile(url), defaultText)
        verify(media.save(""))
        compare(savedLines().length, 1)
    }

    // Saving onto a file that holds another table writes the table in
    // memory; the file becomes the settings' calibration.
    function test_saveOntoExistingFile() {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        var measured = [[0, 55.5], [8000, 20.25], [16000, 3.125]]
        media.ptzTable = measured
        var url = file("existing.calibration", "{\"fov\": [[0, 20], [100, 10]]}")
        hostLog.clear()
        verify(media.save(url))
        compare(String(media.userData.trackerSettings.calibration), url)
        compare(String(media.ptzUrl), url)
        compareTable(media.ptzTable, measured)
        compare(Serialization.readTextFile(url),
                "{\n  \"fov\": [\n    [0.000,55.500],\n    [8000.000,20.250],\n    [16000.000,3.125]\n  ]\n}")
        compare(savedLines().length, 1)
        // Read back, the file gives the same table.
        media.load(url)
        compareTable(media.ptzTable, measured)
    }

    function test_saveWithoutFileDoesNothing() {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        hostLog.clear()
        compare(media.save(), false)
        compare(savedLines().length, 0)
    }

    // A write that fails is not reported as saved.
    function test_saveFailure() {
        var set = createSet()
        var media = set.createMediaNode("Rig")
        var blocker = file("blocker", "a file, not a directory")
        ignoreWarning(new RegExp("^Serialization: "))
        hostLog.clear()
        compare(media.save(blocker + "/table.calibration"), false)
        compare(savedLines().length, 0)
    }
}
