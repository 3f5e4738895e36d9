import QtQuick 2.0
import QtTest 1.2
import Serialization 1.0

TestCase {
    id: testCase
    name: "Serialization"

    // A fresh directory per test function, with a blank, a "#" and a "?"
    // in its name, as scene and state names may hold them.
    readonly property string base: buildDir + "/tmp/serialization"
    property string dir: ""
    property int count: 0

    function url(path) { return "file://" + path }

    function initTestCase() {
        Serialization.removeFile(base)
    }

    function init() {
        dir = base + "/" + (++count) + " #?x"
        Serialization.createDirectory(dir)
        verify(Serialization.isFileExists(dir + "/"), "fresh directory")
    }

    function write(path, text) {
        verify(Serialization.writeToTextFile(path, text), "wrote " + path)
    }

    function test_applicationDataDirPath() {
        var path = Serialization.applicationDataDirPath
        compare(path, buildDir + "/tmp/serialization-appdata")
        verify(Serialization.isFileExists(path))
        verify(Serialization.isFileExists(path + "/"))
    }

    function test_pathForms_data() {
        return [
            { tag: "plain path", form: function(p) { return p } },
            { tag: "file URL", form: function(p) { return url(p) } },
            { tag: "file URL, percent-encoded", form: function(p) { return url(encodeURI(p)).replace(/#/g, "%23").replace(/\?/g, "%3F") } },
        ]
    }

    function test_pathForms(data) {
        var sub = dir + "/a b/c"
        Serialization.createDirectory(data.form(sub))
        verify(Serialization.isFileExists(sub))

        var file = sub + "/t #1.txt"
        verify(!Serialization.isFileExists(data.form(file)))
        write(data.form(file), "hello")
        verify(Serialization.isFileExists(file))
        verify(Serialization.isFileExists(data.form(file)))
        compare(Serialization.readTextFile(data.form(file)), "hello")
        compare(Serialization.readTextFile(file), "hello")

        var json = sub + "/d.json"
        write(data.form(json), '{"a": 1}')
        compare(Serialization.readFromJsonFile(data.form(json)).a, 1)

        var copy = sub + "/copy.txt"
        verify(Serialization.copyFile(data.form(file), data.form(copy)))
        compare(Serialization.readTextFile(copy), "hello")

        verify(Serialization.removeFile(data.form(copy)))
        verify(!Serialization.isFileExists(copy))
        Serialization.removeFile(data.form(dir + "/a b"))
        verify(!Serialization.isFileExists(sub))
    }

    // A url-typed property reaches the services as well as a text does.
    property url urlProperty

    function test_urlValue() {
        var file = dir + "/u.json"
        write(file, '{"fov": [[0, 46]]}')
        urlProperty = url(file)
        verify(Serialization.isFileExists(urlProperty))
        compare(Serialization.readFromJsonFile(urlProperty).fov[0][1], 46)
        compare(Serialization.readTextFile(urlProperty), '{"fov": [[0, 46]]}')
    }

    function test_isFileExists_data() {
        return [
            { tag: "file", path: "/f.txt", exists: true },
            { tag: "directory", path: "/d", exists: true },
            { tag: "directory with separator", path: "/d/", exists: true },
            { tag: "directory with two separators", path: "/d//", exists: true },
            { tag: "file with separator", path: "/f.txt/", exists: false },
            { tag: "missing", path: "/missing", exists: false },
            { tag: "missing in missing directory", path: "/missing/f.txt", exists: false },
        ]
    }

    function test_isFileExists(data) {
        write(dir + "/f.txt", "x")
        Serialization.createDirectory(dir + "/d")
        compare(Serialization.isFileExists(dir + data.path), data.exists)
        compare(Serialization.isFileExists(url(dir + data.path)), data.exists)
        verify(!Serialization.isFileExists(""))
    }

    function test_createDirectory() {
        var deep = dir + "/one/two/three/"
        Serialization.createDirectory(url(deep))
        verify(Serialization.isFileExists(deep))
        // Already there: still there, no complaint.
        Serialization.createDirectory(deep)
        verify(Serialization.isFileExists(deep))
    }

    function test_textRoundTrip_data() {
        return [
            { tag: "empty", text: "" },
            { tag: "no final line feed", text: "{\n  \"fov\": [\n    [0.000,46.000]\n  ]\n}" },
            { tag: "carriage returns and tabs", text: "a\r\nb\r\n\tc\n\n" },
            { tag: "non-ASCII", text: "Zoom \u00e9t\u00e9 \u2192 \u6f14\u64ad\u5ba4 \ud83c\udfac" },
        ]
    }

    function test_textRoundTrip(data) {
        var file = dir + "/t.txt"
        // A longer old content must not leave a tail behind.
        write(file, "a much longer old content than any of the rows has ............")
        write(file, data.text)
        compare(Serialization.readTextFile(file), data.text)
    }

    function test_readTextFile_missing() {
        compare(Serialization.readTextFile(dir + "/missing.txt"), "")
        compare(Serialization.readTextFile(url(dir + "/missing/missing.txt")), "")
    }

    function test_writeToTextFile_createsDirectories() {
        var file = dir + "/new/sub/f.calibration"
        write(url(file), "x")
        compare(Serialization.readTextFile(file), "x")
    }

    function test_writeToTextFile_failure() {
        write(dir + "/plain", "x")
        var file = dir + "/plain/sub/f.txt"
        ignoreWarning("Serialization: can't write " + file + ": can't create the directory " + dir + "/plain/sub")
        verify(!Serialization.writeToTextFile(file, "y"))
        compare(Serialization.readTextFile(dir + "/plain"), "x")
    }

    function test_vector3d() {
        var text = Serialization.writeToJsonString({
            pos: Qt.vector3d(1.5, -2, 1e-7),
            list: [Qt.vector3d(0, 0, 0), { inner: Qt.vector3d(3, 4, 5) }]
        })
        var back = JSON.parse(text)
        compare(back.pos, { x: 1.5, y: -2, z: 1e-7 })
        compare(back.list[0], { x: 0, y: 0, z: 0 })
        compare(back.list[1].inner, { x: 3, y: 4, z: 5 })
    }

    function test_valueTypes_data() {
        return [
            { tag: "vector2d", value: Qt.vector2d(1, 2), json: { x: 1, y: 2 } },
            { tag: "vector4d", value: Qt.vector4d(1, 2, 3, 4), json: { x: 1, y: 2, z: 3, w: 4 } },
            { tag: "quaternion", value: Qt.quaternion(1, 0, 0, 0), json: { scalar: 1, x: 0, y: 0, z: 0 } },
            { tag: "point", value: Qt.point(3, 4), json: { x: 3, y: 4 } },
            { tag: "size", value: Qt.size(1920, 1080), json: { width: 1920, height: 1080 } },
            { tag: "rect", value: Qt.rect(1, 2, 3, 4), json: { x: 1, y: 2, width: 3, height: 4 } },
            { tag: "color", value: Qt.rgba(1, 0, 0, 1), json: "#ffff0000" },
            { tag: "url", value: Qt.resolvedUrl("file:///a/b.gltf"), json: "file:///a/b.gltf" },
            { tag: "null", value: null, json: null },
            { tag: "undefined", value: undefined, json: null },
            { tag: "not a number", value: NaN, json: null },
            { tag: "object", value: testCase, json: null },
        ]
    }

    function test_valueTypes(data) {
        compare(JSON.parse(Serialization.writeToJsonString({ v: data.value })).v, data.json)
    }

    function test_scalars_data() {
        return [
            { tag: "number", value: 3, text: "3" },
            { tag: "fraction", value: 0.1, text: "0.1" },
            { tag: "text", value: "a \"b\"", text: "\"a \\\"b\\\"\"" },
            { tag: "bool", value: true, text: "true" },
        ]
    }

    function test_scalars(data) {
        compare(Serialization.writeToJsonString(data.value), data.text)
    }

    function test_equalText() {
        // Same content, members created in another order.
        var a = { render: "", states: [{ id: "1", nodes: { Cam: { pos: Qt.vector3d(0, 1, 2), fov: 40 } } }], nodes: [] }
        var b = { nodes: [], states: [{ nodes: { Cam: { fov: 40, pos: Qt.vector3d(0, 1, 2) } }, id: "1" }], render: "" }
        compare(Serialization.writeToJsonString(a), Serialization.writeToJsonString(b))
    }

    function test_differentText_data() {
        return [
            { tag: "number", a: { t: 1 }, b: { t: 2 } },
            { tag: "tiny number change", a: { t: 0.1 }, b: { t: 0.1 + 1e-15 } },
            { tag: "number and text", a: { t: 3 }, b: { t: "3" } },
            { tag: "vector component", a: { p: Qt.vector3d(1, 2, 3) }, b: { p: Qt.vector3d(1, 2, 3.0001) } },
            { tag: "list order", a: { s: ["1", "2"] }, b: { s: ["2", "1"] } },
            { tag: "missing member", a: { s: 1, op: 1 }, b: { s: 1 } },
            { tag: "member name", a: { fov: 1 }, b: { op: 1 } },
            { tag: "bool", a: { hidden: true }, b: { hidden: false } },
            { tag: "empty list and empty object", a: { s: [] }, b: { s: {} } },
        ]
    }

    function test_differentText(data) {
        verify(Serialization.writeToJsonString(data.a) !== Serialization.writeToJsonString(data.b))
    }

    function test_readFromJsonFile_data() {
        return [
            { tag: "object", text: '{"fov": [[0.000,46.000],\n[16384.000,1.900]], "x": {"y": null}}',
              check: function(v) { return v.fov[1][0] === 16384 && v.fov[1][1] === 1.9 && v.x.y === null } },
            { tag: "list", text: '[1, "two"]',
              check: function(v) { return v.length === 2 && v[1] === "two" } },
            { tag: "byte order mark and blanks", text: '\ufeff  {"a": true}  \n',
              check: function(v) { return v.a === true } },
        ]
    }

    function test_readFromJsonFile(data) {
        var file = dir + "/r.json"
        write(file, data.text)
        var value = Serialization.readFromJsonFile(url(file))
        verify(value, "parsed")
        verify(data.check(value), JSON.stringify(value))
        // The result is an ordinary object that the caller may change.
        value.added = 1
        compare(value.added, 1)
    }

    function test_readFromJsonFile_missing() {
        compare(Serialization.readFromJsonFile(dir + "/missing.json"), null)
        compare(Serialization.readFromJsonFile(url(dir + "/missing/control.json")), null)
    }

    function test_readFromJsonFile_invalid_data() {
        return [
            { tag: "garbage", text: "not json", error: "illegal value", offset: 1 },
            { tag: "truncated", text: '{"states": [', error: "unterminated array", offset: 12 },
            { tag: "empty", text: "", error: "illegal value", offset: 0 },
        ]
    }

    function test_readFromJsonFile_invalid(data) {
        var file = dir + "/bad.json"
        write(file, data.text)
        ignoreWarning("Serialization: " + file + " is not valid JSON: " + data.error + " at offset " + data.offset)
        compare(Serialization.readFromJsonFile(file), null)
    }

    function test_writeAsync() {
        var file = dir + "/scene.gltf.data/sub/control.json"
        var record = { states: [{ id: "1", nodes: { Cam: { pos: Qt.vector3d(1, 2, 3), fov: 55 } } }] }
        verify(!Serialization.isFileExists(dir + "/scene.gltf.data"))
        var results = []
        Serialization.writeToJsonFileAsync(url(file), record, function(ok) { results.push(ok) })
        // The caller's record is not held: changing it now changes nothing.
        record.states[0].id = "changed"
        tryCompare(results, "length", 1)
        compare(results[0], true)
        var back = Serialization.readFromJsonFile(file)
        compare(back.states[0].id, "1")
        compare(back.states[0].nodes.Cam.pos, { x: 1, y: 2, z: 3 })
        compare(Serialization.readTextFile(file), Serialization.writeToJsonString(
                    { states: [{ id: "1", nodes: { Cam: { pos: Qt.vector3d(1, 2, 3), fov: 55 } } }] }))
    }

    // Writes run one after another in call order, so the last write wins.
    // A long write comes first and short ones follow; the file is read only
    // when every write has reported back (whichever way writes run, none is
    // left to finish later), and the reports come in call order.
    function test_writeAsync_replacesInOrder() {
        var file = dir + "/control.json"
        var big = []
        for (var i = 0; i < 100000; ++i)
            big.push({ i: i })
        write(file, "old")
        var reported = []
        function report(index) {
            return function(ok) { reported.push(ok ? index : "failed " + index) }
        }
        Serialization.writeToJsonFileAsync(file, { items: big }, report(0))
        // Callers may pass null and never wait.
        Serialization.writeToJsonFileAsync(file, { small: 0 }, null)
        var expected = [0]
        for (var n = 1; n <= 8; ++n) {
            Serialization.writeToJsonFileAsync(file, { small: n }, report(n))
            expected.push(n)
        }
        tryCompare(reported, "length", expected.length)
        compare(reported, expected)
        compare(Serialization.readFromJsonFile(file), { small: 8 })
    }

    function test_writeAsync_failure() {
        write(dir + "/plain", "x")
        var file = dir + "/plain/sub/control.json"
        var results = []
        ignoreWarning("Serialization: can't write " + file + ": can't create the directory " + dir + "/plain/sub")
        Serialization.writeToJsonFileAsync(url(file), { a: 1 }, function(ok) { results.push(ok) })
        tryCompare(results, "length", 1)
        compare(results[0], false)
        compare(Serialization.readTextFile(dir + "/plain"), "x")
    }

    function test_writeAsync_failureWithoutCallback() {
        var target = dir + "/isdir"
        Serialization.createDirectory(target)
        ignoreWarning(new RegExp("^Serialization: can't write " + quoted(target) + ": .+"))
        Serialization.writeToJsonFileAsync(target, { a: 1 }, null)
        // A later write to another file reports back after the failed one.
        var done = false
        Serialization.writeToJsonFileAsync(dir + "/next.json", { a: 1 }, function(ok) { done = ok })
        tryVerify(function() { return done })
        verify(Serialization.isFileExists(target + "/"))
    }

    function quoted(text) { return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") }

    function test_copyFile_data() {
        return [
            { tag: "new target", existing: null },
            { tag: "replaces a longer file", existing: "an older and much longer icon picture ......" },
            { tag: "replaces an empty file", existing: "" },
        ]
    }

    function test_copyFile(data) {
        var source = dir + "/cache/Intro.bmp"
        var target = dir + "/Icons/Intro.bmp"
        write(source, "new picture")
        Serialization.createDirectory(dir + "/Icons")
        if (data.existing !== null)
            write(target, data.existing)
        verify(Serialization.copyFile(source, url(target)))
        compare(Serialization.readTextFile(target), "new picture")
        compare(Serialization.readTextFile(source), "new picture")
    }

    function test_copyFile_refreshSuffix() {
        // Both texts name the file without the suffix.
        write(dir + "/Intro.bmp", "picture")
        Serialization.createDirectory(dir + "/Icons")
        verify(Serialization.copyFile(dir + "/Intro.bmp?3", url(dir + "/Icons/Intro.bmp?3")))
        compare(Serialization.readTextFile(dir + "/Icons/Intro.bmp"), "picture")
        verify(!Serialization.isFileExists(dir + "/Icons/Intro.bmp?3"))
    }

    function test_copyFile_failure_data() {
        return [
            { tag: "missing source", source: "/missing.bmp", target: "/t.bmp" },
            { tag: "source is a directory", source: "/d", target: "/t.bmp" },
            { tag: "missing target directory", source: "/s.bmp", target: "/missing/t.bmp" },
            { tag: "target is a directory", source: "/s.bmp", target: "/d" },
        ]
    }

    function test_copyFile_failure(data) {
        write(dir + "/s.bmp", "picture")
        Serialization.createDirectory(dir + "/d")
        ignoreWarning(new RegExp("^Serialization: can't copy " + quoted(dir + data.source)
                                 + " to " + quoted(dir + data.target) + ": .+"))
        compare(Serialization.copyFile(dir + data.source, dir + data.target), false)
        compare(Serialization.readTextFile(dir + "/s.bmp"), "picture")
    }

    function test_copyFile_ontoItself() {
        write(dir + "/s.bmp", "picture")
        verify(Serialization.copyFile(dir + "/s.bmp", url(dir + "/s.bmp")))
        compare(Serialization.readTextFile(dir + "/s.bmp"), "picture")
    }

    function test_removeFile_data() {
        return [
            { tag: "file", make: "file", path: "/x.bmp" },
            { tag: "file with refresh suffix", make: "file", path: "/x.bmp?12" },
            { tag: "file URL", make: "file", path: "/x.bmp", url: true },
            { tag: "empty directory", make: "dir", path: "/x.bmp" },
            { tag: "directory with files, two separators", make: "tree", path: "/x.bmp//" },
            { tag: "directory URL with files", make: "tree", path: "/x.bmp/", url: true },
        ]
    }

    function test_removeFile(data) {
        var target = dir + "/x.bmp"
        if (data.make === "file")
            write(target, "x")
        else
            Serialization.createDirectory(target)
        if (data.make === "tree") {
            write(target + "/a.bmp", "a")
            write(target + "/sub/b.bmp", "b")
        }
        write(dir + "/keep.bmp", "keep")
        var text = dir + data.path
        Serialization.removeFile(data.url ? url(text) : text)
        verify(!Serialization.isFileExists(target))
        compare(Serialization.readTextFile(dir + "/keep.bmp"), "keep")
    }

    function test_removeFile_missing() {
        compare(Serialization.removeFile(dir + "/missing"), false)
        compare(Serialization.removeFile(""), false)
        verify(Serialization.isFileExists(dir))
    }
}
