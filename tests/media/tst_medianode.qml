import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import QtQuickUtils 1.0
import HostInputs 1.0
import Kinoset 1.0

// Media nodes on the media scene: picture sizes, node lookups, the picture
// on the surface with its transform and mask, surfaces that show only with
// content, and the surfaces' own look once the input has gone.
TestCase {
    id: testCase
    name: "MediaNode"
    when: windowShown
    // Shown, for the media view drawn inside it.
    visible: true
    width: 200
    height: 200

    // Surface pixels of the fixture's Screen (view x 4..196, y 4..112) for
    // the picture's quarters, and a picture pixel (x, y) of a 160 x 90
    // content picture as a view pixel.
    readonly property var red: Qt.rgba(1, 0, 0, 1)
    readonly property var green: Qt.rgba(0, 1, 0, 1)
    readonly property var blue: Qt.rgba(0, 0, 1, 1)
    readonly property var yellow: Qt.rgba(1, 1, 0, 1)
    readonly property var black: Qt.rgba(0, 0, 0, 1)
    readonly property var white: Qt.rgba(1, 1, 1, 1)
    readonly property var magenta: Qt.rgba(1, 0, 1, 1)

    Component {
        id: setComponent
        MediaSet {}
    }

    function near(actual, expected) {
        return Math.abs(actual.r - expected.r) <= 0.05 && Math.abs(actual.g - expected.g) <= 0.05
            && Math.abs(actual.b - expected.b) <= 0.05
    }

    function text(c) {
        return "(" + c.r.toFixed(2) + ", " + c.g.toFixed(2) + ", " + c.b.toFixed(2) + ")"
    }

    function createSet() {
        var set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        return set
    }

    // Waits until every point [x, y, colour] of the content picture (160 x 90
    // on the Screen) shows its colour in the view.
    function expectPicture(set, points, message) {
        for (var i = 0; i < points.length; ++i) {
            var p = points[i]
            var vx = Math.round(4 + 1.2 * p[0])
            var vy = Math.round(4 + 1.2 * p[1])
            tryVerify(function() { return near(set.pixel(vx, vy), p[2]) }, 5000,
                      message + ": picture (" + p[0] + ", " + p[1] + ") is " + text(set.pixel(vx, vy))
                      + ", not " + text(p[2]))
        }
    }

    function test_pictureSize_data() {
        return [
            { tag: "fit 720x576 at 16/9", w: 720, h: 576, fill: Image.PreserveAspectFit, width: 1024, height: 576 },
            { tag: "fit 1920x800 at 16/9", w: 1920, h: 800, fill: Image.PreserveAspectFit, width: 1920, height: 1080 },
            { tag: "1280x720 stays", w: 1280, h: 720, fill: Image.PreserveAspectCrop, width: 1280, height: 720 },
            { tag: "aspect 4/3", w: 1920, h: 1080, fill: Image.PreserveAspectFit, aspect: 4 / 3, width: 1920, height: 1440 },
            { tag: "stretch", w: 720, h: 576, fill: Image.Stretch, width: 720, height: 576 },
            { tag: "no aspect settings", w: 720, h: 576, fill: null, aspect: 4 / 3, width: 720, height: 576 },
            { tag: "textureSize 1920x0 ignored", w: 720, h: 576, fill: Image.PreserveAspectFit,
              textureSize: Qt.size(1920, 0), width: 1024, height: 576 },
            { tag: "textureSize", w: 720, h: 576, fill: Image.PreserveAspectFit,
              textureSize: Qt.size(640, 360), width: 640, height: 360 },
            { tag: "aspect 0", w: 720, h: 576, fill: Image.PreserveAspectFit, aspect: 0, width: 720, height: 576 },
            { tag: "aspect negative", w: 720, h: 576, fill: Image.PreserveAspectFit, aspect: -2, width: 720, height: 576 },
            { tag: "aspect NaN", w: 720, h: 576, fill: Image.PreserveAspectFit, aspect: NaN, width: 720, height: 576 },
            { tag: "aspect text", w: 720, h: 576, fill: Image.PreserveAspectFit, aspect: "wide", width: 720, height: 576 },
            { tag: "above the texture limit", w: 10000, h: 5000, fill: Image.Stretch, width: 8192, height: 4096 },
            { tag: "tiny aspect above the limit", w: 720, h: 576, fill: Image.PreserveAspectFit, aspect: 0.001,
              width: 8, height: 8192 },
            { tag: "no width", w: 0, h: 576, fill: Image.PreserveAspectFit },
            { tag: "no height", w: 720, h: 0, fill: Image.Stretch }
        ]
    }

    function test_pictureSize(data) {
        var set = createSet()
        var properties = {}
        if (data.aspect !== undefined)
            properties.aspect = data.aspect
        if (data.textureSize !== undefined)
            properties.textureSize = data.textureSize
        var media = set.createMediaNode(properties)
        var input = set.createInput(data.w, data.h, data.fill === null ? undefined : data.fill)
        if (data.fill === null)
            input.aspectSettings = null
        var size = media.size(input)
        if (data.width === undefined) {
            verify(!media.use(input))
            compare(size.width, undefined)
            compare(size.height, undefined)
            return
        }
        verify(media.use(input))
        compare(size.width, data.width)
        compare(size.height, data.height)
        // The content picture takes that size.
        media.userData = set.createUserData(input)
        verify(media.contentItem !== null)
        compare(media.contentItem.width, data.width)
        compare(media.contentItem.height, data.height)
        media.destroy()
    }

    function test_contentWithoutSize() {
        var set = createSet()
        var material = set.material("Screen")
        var media = set.createMediaNode({ nodeName: "Screen" })
        media.userData = set.createUserData(set.createInput(160, 0))
        // A content item without an explicit size; the material keeps its own
        // textures.
        verify(media.contentItem !== null)
        compare(media.contentItem.width, 0)
        compare(material.diffuseTexture, null)
        compare(material.opacityTexture, null)
        verify(near(set.pixel(100, 58), white))
        media.destroy()
    }

    function test_lookups() {
        var set = createSet()
        var single = set.createMediaNode({ nodeName: "Screen", nodeNames: ["Panel", "Hidden"] })
        compare(single.name, "Screen")
        compare(single.node, set.node("Screen"))
        compare(single.nodes, [set.node("Screen")])

        ignoreWarning("Can't find a scene node 'Missing'")
        var several = set.createMediaNode({ nodeNames: ["Panel", "Missing", "Hidden"] })
        compare(several.name, "Panel")
        compare(several.node, null)
        compare(several.nodes, [set.node("Panel"), set.node("Hidden")])

        // The lookups follow the names.
        several.nodeName = "Hidden"
        compare(several.name, "Hidden")
        compare(several.nodes, [set.node("Hidden")])
        single.destroy()
        several.destroy()
    }

    function test_inputOnSurface() {
        var set = createSet()
        var media = set.createMediaNode({ nodeName: "Screen" })
        var input = set.createInput(160, 90)
        media.userData = set.createUserData(input)
        compare(media.inputView, media.userData.inputView)
        compare(media.input, input)
        expectPicture(set, [[40, 22, red], [120, 22, green], [40, 67, blue], [120, 67, yellow]], "picture")
        // A disabled input is not the tracked input; the picture stays.
        input.enabled = false
        compare(media.input, null)
        media.destroy()
    }

    // Points of the 160 x 90 content picture, the quarters' centres unless
    // said otherwise: [x, y, colour].
    function test_transform_data() {
        var quarters = [[40, 22, red], [120, 22, green], [40, 67, blue], [120, 67, yellow]]
        return [
            { tag: "none", settings: {}, points: quarters },
            { tag: "disabled, with scale and rotation", settings: { enabled: false, scale: 50, rotation: 90 },
              points: quarters },
            { tag: "horizontal flip", settings: { horizontalFlip: true },
              points: [[40, 22, green], [120, 22, red], [40, 67, yellow], [120, 67, blue]] },
            { tag: "vertical flip", settings: { verticalFlip: true },
              points: [[40, 22, blue], [120, 22, yellow], [40, 67, red], [120, 67, green]] },
            { tag: "both flips", settings: { horizontalFlip: true, verticalFlip: true },
              points: [[40, 22, yellow], [120, 22, blue], [40, 67, green], [120, 67, red]] },
            // Turned clockwise about the centre (80, 45): the left half comes
            // on top, 90 wide and centred; the rest is the background.
            { tag: "rotation 90", settings: { rotation: 90 },
              points: [[100, 25, red], [60, 25, blue], [100, 65, green], [60, 65, yellow], [15, 45, black],
                       [145, 45, black]] },
            // The offset moves the turned picture along the texture's x.
            { tag: "rotation 90, offset 40, 0", settings: { rotation: 90, offset: Qt.vector2d(40, 0) },
              points: [[140, 25, red], [100, 25, blue], [140, 65, green], [100, 65, yellow], [50, 45, black]] },
            { tag: "offset right by half", settings: { offset: Qt.vector2d(80, 0) },
              points: [[120, 22, red], [120, 67, blue], [40, 45, black]] },
            { tag: "scale 50", settings: { scale: 50 },
              points: [[60, 33, red], [100, 33, green], [60, 57, blue], [100, 57, yellow], [20, 10, black],
                       [140, 80, black]] }
        ]
    }

    function test_transform(data) {
        var set = createSet()
        var media = set.createMediaNode({ nodeName: "Screen", backgroundColor: "black" })
        var settings = media.transformSettings
        for (var key in data.settings)
            settings[key] = data.settings[key]
        media.userData = set.createUserData(set.createInput(160, 90))
        expectPicture(set, data.points, data.tag)
        media.destroy()
    }

    function test_mask() {
        var set = createSet()
        // A mask that is white on its left half and black on its right.
        var mask = set.createInput(160, 90)
        mask.picture.destroy()
        mask.picture = maskPicture.createObject(set)
        var media = set.createMediaNode({ nodeName: "Screen",
                                          userData: set.createUserData(set.createInput(160, 90), mask) })
        compare(media.maskView, media.userData.maskView)
        var material = set.material("Screen")
        tryVerify(function() { return material.opacityTexture !== null && material.opacityTexture !== Resources.whiteTexture })
        verify(media.maskVisible)
        // The right half is cut away: the black behind the surface shows.
        expectPicture(set, [[40, 22, red], [40, 67, blue], [120, 22, black], [120, 67, black]], "masked")
        media.destroy()
    }

    Component {
        id: maskPicture
        OffscreenItem {
            width: 160
            height: 90
            color: "black"
            Rectangle { width: 80; height: 90; color: "white" }
        }
    }

    // The surface's own look once the input goes, in each of the ways it
    // can go: [surface, point, own colour].
    function test_ownLookReturns_data() {
        var ways = ["user data removed", "input view disabled", "input without picture", "media node destroyed"]
        var surfaces = [{ name: "Screen", point: Qt.point(100, 58), colour: white },
                        { name: "Panel", point: Qt.point(150, 160), colour: blue }]
        var rows = []
        for (var i = 0; i < ways.length; ++i) {
            for (var j = 0; j < surfaces.length; ++j)
                rows.push({ tag: surfaces[j].name + ", " + ways[i], way: ways[i], surface: surfaces[j] })
        }
        return rows
    }

    function test_ownLookReturns(data) {
        var set = createSet()
        var material = set.material(data.surface.name)
        var ownDiffuse = material.diffuseTexture
        var ownOpacity = material.opacityTexture
        var media = set.createMediaNode({ nodeName: data.surface.name })
        var input = set.createInput(160, 90)
        input.picture.destroy()
        input.picture = plain.createObject(set)
        media.userData = set.createUserData(input)
        var p = data.surface.point
        tryVerify(function() { return near(set.pixel(p.x, p.y), green) }, 5000, "the input shows")
        if (data.way === "user data removed")
            media.userData = null
        else if (data.way === "input view disabled")
            media.userData.inputView.enabled = false
        else if (data.way === "input without picture")
            input.visualContent.width = 0
        else
            media.destroy()
        tryCompare(material, "diffuseTexture", ownDiffuse)
        tryCompare(material, "opacityTexture", ownOpacity)
        tryVerify(function() { return near(set.pixel(p.x, p.y), data.surface.colour) }, 5000,
                  "own look " + text(set.pixel(p.x, p.y)))
    }

    Component {
        id: plain
        OffscreenItem { width: 160; height: 90; color: "lime" }
    }

    // The scene is released and loaded again under a media node that holds
    // its materials: the node and its materials are found anew and show the
    // picture again; the released materials are not touched.
    function test_sceneLoadedAgain() {
        var set = createSet()
        var media = set.createMediaNode({ nodeName: "Screen", userData: set.createUserData(set.createInput(160, 90)) })
        expectPicture(set, [[40, 22, red]], "first load")
        var source = set.scene.source
        set.scene.source = ""
        tryCompare(media, "node", null)
        compare(media.nodes, [])
        set.scene.source = source
        tryCompare(set, "ready", true)
        tryVerify(function() { return media.node === set.node("Screen") })
        verify(set.material("Screen").diffuseTexture !== null)
        expectPicture(set, [[40, 22, red], [120, 67, yellow]], "loaded again")
        media.destroy()
        tryCompare(set.material("Screen"), "diffuseTexture", null)
    }

    function test_hiddenUntilContent() {
        var set = createSet()
        var hidden = set.node("Hidden")
        var screen = set.node("Screen")
        verify(hidden.enabled)
        // The rule switches the node that owns the "!@<" material, not the
        // media node's first node.
        var media = set.createMediaNode({ nodeNames: ["Screen", "Hidden"] })
        compare(hidden.enabled, false)
        compare(screen.enabled, true)
        var input = set.createInput(160, 90)
        media.userData = set.createUserData(input)
        compare(hidden.enabled, true)
        tryVerify(function() { return near(set.pixel(30, 140), red) }, 5000, "the hidden surface shows the picture")
        input.visualContent.height = 0
        compare(hidden.enabled, false)
        compare(screen.enabled, true)
        // The node gets its own `enabled` back when the media node goes.
        media.destroy()
        tryCompare(hidden, "enabled", true)
        verify(near(set.pixel(50, 160), magenta))
    }

    function test_hiddenWhileCreatedWithContent() {
        var set = createSet()
        var hidden = set.node("Hidden")
        hidden.enabled = false
        // Created with a picture, the surface is left as it is.
        var data = set.createUserData(set.createInput(160, 90))
        var media = set.createMediaNode({ nodeName: "Hidden", userData: data })
        compare(hidden.enabled, false)
        media.destroy()
        compare(hidden.enabled, false)
    }

    function test_maskVisible_data() {
        return [
            { tag: "created with content", content: true, ownOpacity: false, visible: true },
            { tag: "created without content", content: false, ownOpacity: false, visible: false },
            { tag: "without content, own opacity texture", content: false, ownOpacity: true, visible: true }
        ]
    }

    function test_maskVisible(data) {
        var set = createSet()
        if (data.ownOpacity)
            set.material("Screen").opacityTexture = Resources.whiteTexture
        var properties = { nodeName: "Screen" }
        if (data.content)
            properties.userData = set.createUserData(set.createInput(160, 90))
        var media = set.createMediaNode(properties)
        compare(media.maskVisible, data.visible)
        // It never turns back.
        if (data.visible) {
            media.userData = null
            compare(media.maskVisible, true)
        }
        media.destroy()
    }

    function test_viewShowsPicture() {
        var set = createSet()
        var media = set.createMediaNode({ nodeName: "Screen" })
        var view = createTemporaryObject(mediaView, testCase, { source: media })
        compare(view.implicitWidth, 0)
        compare(view.implicitHeight, 0)
        media.userData = set.createUserData(set.createInput(160, 90))
        view.width = 160
        view.height = 90
        tryVerify(function() { return near(grabImage(view).pixel(40, 22), red) }, 5000, "the view shows the picture")
        verify(near(grabImage(view).pixel(120, 67), yellow))
        media.textureSize = Qt.size(320, 180)
        compare(view.implicitWidth, 320)
        compare(view.implicitHeight, 180)
        view.source = null
        compare(view.implicitWidth, 0)
        media.destroy()
    }

    Component {
        id: mediaView
        MediaNodeView {}
    }
}
