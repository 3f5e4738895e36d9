import QtQuick 2.0
import QtTest 1.2

// What the host gives every document: `p` (read back through hostLog) and
// `mixer`.
TestCase {
    id: testCase
    name: "HostServices"

    function init() {
        hostLog.clear()
    }

    function test_print_data() {
        return [
            { tag: "message only", args: ["refreshIcons"], line: "refreshIcons" },
            { tag: "number message", args: [42], line: "42" },
            { tag: "text after trailing blank", args: ["updateIcon ", "file:///a.bmp"], line: "updateIcon file:///a.bmp" },
            { tag: "text after equals", args: ["initialState=", "2"], line: "initialState=2" },
            { tag: "blank inserted", args: ["src", true], line: "src true" },
            { tag: "list", args: ["l", [1, "a", true]], line: "l [1, a, true]" },
            { tag: "default depth 1", args: ["o", { a: { b: 1 }, c: [2] }], line: "o {a: {...}, c: [...]}" },
            { tag: "depth 4", args: ["o", { a: { b: { c: { d: { e: 1 } } } } }, 4], line: "o {a: {b: {c: {d: {...}}}}}" },
            { tag: "null value", args: ["v", null], line: "v null" },
            { tag: "undefined value", args: ["v", undefined], line: "v undefined" },
        ]
    }

    function test_print(data) {
        p.apply(null, data.args)
        compare(hostLog.lines.length, 1)
        compare(hostLog.lines[0], data.line)
    }

    function test_linesAccumulateAndClear() {
        p("one")
        p("two")
        compare(hostLog.lines, ["one", "two"])
        hostLog.clear()
        compare(hostLog.lines.length, 0)
    }

    function test_outputSize() {
        var saved = Qt.size(mixer.outputSize.width, mixer.outputSize.height)
        verify(mixer.outputSize.width > 0 && mixer.outputSize.height > 0)
        mixer.outputSize = Qt.size(1280, 720)
        compare(mixer.outputSize.width, 1280)
        mixer.outputSize = undefined
        verify(mixer.outputSize === undefined)
        mixer.outputSize = saved
        compare(mixer.outputSize.width, saved.width)
    }

    function test_fileDir_data() {
        return [
            { tag: "url", url: "file:///home/show/project.json", dir: "file:///home/show/" },
            { tag: "path", url: "/home/show/project.json", dir: "/home/show/" },
            { tag: "windows path", url: "C:\\shows\\project.json", dir: "C:/shows/" },
            { tag: "no folder", url: "project.json", dir: "" },
        ]
    }

    function test_fileDir(data) {
        compare(mixer.saveOpenManager.getFileDir(data.url), data.dir)
    }

    function test_projectUrl() {
        compare(mixer.saveOpenManager.projectUrl, "")
        mixer.saveOpenManager.projectUrl = "file:///tmp/p.json"
        compare(mixer.saveOpenManager.projectUrl, "file:///tmp/p.json")
        mixer.saveOpenManager.projectUrl = ""
    }
}
