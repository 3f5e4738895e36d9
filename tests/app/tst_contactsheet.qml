import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The contact sheet and the scan report that kinoset-host wrote for the
// talk-show example (--state Wide, thumbnails of 160x90) and the report of
// the fixture with names the studio cannot use (see CMakeLists.txt).
TestCase {
    id: testCase
    name: "ContactSheet"
    when: windowShown
    visible: true
    width: 528
    height: 460

    readonly property string shots: buildDir + "/tests/app/"

    Component {
        id: imageComponent
        Image { cache: false }
    }

    function report(name) {
        var data = Serialization.readFromJsonFile(shots + name)
        verify(data && data.states, name + " holds no report")
        return data
    }

    function loadSheet() {
        var image = createTemporaryObject(imageComponent, testCase, { source: "file://" + shots + "talkshow-sheet.png" })
        tryCompare(image, "status", Image.Ready)
        // Three columns of 160 + 12, three rows of 90 + 38 + 12 under a
        // title line of 28 and a margin of 12.
        compare(image.sourceSize, Qt.size(528, 460))
        waitForRendering(image)
        return grabImage(image)
    }

    // The cell of thumbnail i (row by row, three to a row).
    function cell(i) {
        return { x: 12 + (i % 3) * 172, y: 40 + Math.floor(i / 3) * 140 }
    }

    // Mean difference of two thumbnails over a region given in fractions of
    // the thumbnail (0 for the same picture, up to 3).
    function difference(picture, a, b, region) {
        var ca = cell(a), cb = cell(b)
        var sum = 0, count = 0
        for (var y = Math.floor(region.y * 90); y < Math.ceil((region.y + region.h) * 90); y += 2) {
            for (var x = Math.floor(region.x * 160); x < Math.ceil((region.x + region.w) * 160); x += 2) {
                var p = picture.pixel(ca.x + x, ca.y + y), q = picture.pixel(cb.x + x, cb.y + y)
                sum += Math.abs(p.r - q.r) + Math.abs(p.g - q.g) + Math.abs(p.b - q.b)
                ++count
            }
        }
        return sum / count
    }

    function test_oneThumbnailPerState() {
        var data = report("talkshow-states.json")
        var ids = data.states.map(function (s) { return s.id })
        compare(ids, ["Closed", "Day", "Guest", "Host", "Night", "Open", "Wide"])
        var picture = loadSheet()
        // Each of the seven cells holds a rendered picture (many colours);
        // the places of an eighth and ninth are background.
        for (var i = 0; i < 9; ++i) {
            var c = cell(i)
            var colours = {}
            var count = 0
            for (var y = 4; y < 90; y += 10) {
                for (var x = 4; x < 160; x += 10) {
                    var key = picture.pixel(c.x + x, c.y + y).toString()
                    if (!colours[key]) {
                        colours[key] = true
                        ++count
                    }
                }
            }
            if (i < 7)
                verify(count >= 10, "thumbnail " + i + ": " + count + " colours")
            else
                compare(count, 1, "cell " + i + " is empty")
        }
    }

    // Thumbnail indices follow the list above: Closed 0, Day 1, Guest 2,
    // Host 3, Night 4, Open 5, Wide 6.
    function test_thumbnailsDifferWhereTheStatesDiffer_data() {
        var whole = { x: 0, y: 0, w: 1, h: 1 }
        var window = { x: 0.19, y: 0.28, w: 0.18, h: 0.18 }
        var door = { x: 0.76, y: 0.38, w: 0.06, h: 0.2 }
        var rest = { x: 0, y: 0.65, w: 1, h: 0.35 }
        return [
            { tag: "camera Wide / Host", a: 6, b: 3, region: whole, differ: true },
            { tag: "camera Host / Guest", a: 3, b: 2, region: whole, differ: true },
            { tag: "skin Day / Night: the window", a: 1, b: 4, region: window, differ: true },
            { tag: "skin Day / Night: the floor", a: 1, b: 4, region: rest, differ: false },
            { tag: "door Closed / Open: the door", a: 0, b: 5, region: door, differ: true },
            { tag: "door Closed / Open: the window", a: 0, b: 5, region: window, differ: false },
            // The other groups stay in their first state: the door's and the
            // skin's states are seen from the wide shot, with the day sky
            // and the door closed.
            { tag: "Closed shows the wide shot", a: 0, b: 6, region: whole, differ: false },
            { tag: "Day shows the wide shot", a: 1, b: 6, region: whole, differ: false },
        ]
    }

    function test_thumbnailsDifferWhereTheStatesDiffer(data) {
        var picture = loadSheet()
        var d = difference(picture, data.a, data.b, data.region)
        if (data.differ)
            verify(d > 0.15, "difference " + d)
        else
            verify(d < 0.02, "difference " + d)
    }

    function test_reportOfTheExample() {
        var data = report("talkshow-states.json")
        compare(data.camera, "Camera")
        var groups = {}
        data.groups.forEach(function (g) { groups[g.name] = g.states })
        compare(groups, { Camera: ["Guest", "Host", "Wide"], Door: ["Closed", "Open"], Skin: ["Day", "Night"] })
        compare(data.states.filter(function (s) { return s.id === "Night" })[0], { id: "Night", name: "Night", group: "Skin" })
        compare(data.transitions.map(function (t) { return t.from + ">" + t.to + " " + t.track + " " + t.group }),
                ["Wide>Host Wide_to_Host Camera", "Host>Guest Host_to_Guest Camera",
                 "Day>Night Day_to_Night Skin", "Closed>Open Closed_to_Open Door"])
        compare(data.medias.map(function (m) { return m.name + ":" + m.material }),
                ["DeskFront:item_deskfront", "Screen_Main:ScreenMain", "actor_guest:!@<Actor", "item_card:@Card",
                 "monitor_desk:MonitorDesk"])
        compare(data.nodes, ["Camera", "@ALL", "Screen_Main", "actor_guest", "item_card", "monitor_desk", "sofa@1", "sofa@2"])
        compare(data.loops, [{ track: "spin", node: "$loop fan" }])
        compare(data.lookAt, ["!palm1", "!palm2"])
        compare(data.overlays.sort(), ["!@<Actor", "!Glass"])
        compare(data.variants, [[{ name: "sofa@1", shown: true }, { name: "sofa@2", shown: false }]])
        compare(data.unused, [])
        compare(data.loader, [])
    }

    function test_namesTheScanCannotUse_data() {
        return [
            { tag: "media name on a node without a mesh", kind: "node", name: "screens", reason: "has no mesh" },
            { tag: "Item with a capital in a material", kind: "material", name: "Item_wood", reason: "only in lower case" },
            { tag: "screen in a material's name", kind: "material", name: "ScreenGlow", reason: "only with \"item\" or \"@\"" },
            { tag: "two _to_", kind: "track", name: "A_to_B_to_C", reason: "states \"A_to_B_to_C1\" and \"A_to_B_to_C0\"" },
            { tag: "nothing before _to_", kind: "track", name: "_to_Up", reason: "nothing before \"_to_\"" },
            { tag: "$Loop in capitals", kind: "node", name: "$Loop fan", reason: "an unknown keyword" },
            { tag: "state named by another node first", kind: "track", name: "1_to_2", node: "B",
              reason: "belongs to \"A\"" },
            { tag: "a keyword in the camera's name", kind: "node", name: "video_cam", reason: "listed twice" },
        ]
    }

    function test_namesTheScanCannotUse(data) {
        var found = report("oddnames.json").unused.filter(function (u) {
            return u.kind === data.kind && u.name === data.name && (!data.node || u.node === data.node)
        })
        verify(found.length > 0, "no entry for " + data.name)
        verify(found[0].reason.indexOf(data.reason) >= 0, found[0].reason)
    }

    function test_oddNamesStillMakeStates() {
        var data = report("oddnames.json")
        compare(data.states.map(function (s) { return s.id }),
                ["1", "2", "A_to_B_to_C0", "A_to_B_to_C1", "State 4", "Up", "spin0", "spin1"])
        compare(data.loops, [])
        compare(data.medias, [])
        compare(data.unused.length, 9)
    }
}
