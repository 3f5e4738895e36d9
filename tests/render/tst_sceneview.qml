import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import QtQuickUtils 1.0
import "Points.js" as Points

TestCase {
    id: testCase
    name: "SceneView"
    when: windowShown
    // A TestCase is hidden by default; the on-screen fixtures are drawn inside it.
    visible: true
    width: 400
    height: 400

    Component {
        id: quads
        QuadsView {}
    }

    Component {
        id: onScreen
        Item {
            property alias quads: quads
            property alias shown: shown
            width: 200
            height: 200
            QuadsView { id: quads }
            // The same scene shown in the test window.
            SceneView {
                id: shown
                anchors.fill: parent
                scene: quads.scene
                camera: quads.scene.defaultCamera
                antialiasing: true
            }
        }
    }

    function createQuads() {
        var fixture = createTemporaryObject(quads, testCase)
        tryCompare(fixture, "ready", true)
        return fixture
    }

    function expectColor(fixture, point, expected, message) {
        var color = Qt.tint(expected, "transparent")
        var actual = fixture.pixel(point.x, point.y)
        verify(Points.near(actual, color), (message || "") + " at " + point + ": " + actual + ", expected " + color)
    }

    function test_surfacesLandOnPixels_data() {
        return [
            { tag: "red left", point: Points.red, color: "red" },
            { tag: "green right", point: Points.green, color: "lime" },
            { tag: "near quad in front", point: Points.centre, color: "white" },
            { tag: "back", point: Points.back, color: "blue" },
            { tag: "nothing above back", point: Points.above, color: "black" },
            { tag: "screen below centre", point: Points.screenTop, material: "Screen" },
        ]
    }

    function test_surfacesLandOnPixels(data) {
        var holder = createTemporaryObject(onScreen, testCase)
        tryCompare(holder.quads, "ready", true)
        var color = Qt.tint(data.material ? holder.quads.material(data.material).diffuseColor : data.color,
                            "transparent")
        expectColor(holder.quads, data.point, color, "off screen")
        // The same picture, the right way up, in a window.
        tryVerify(function() { return Points.near(grabImage(holder).pixel(data.point.x, data.point.y), color) },
                  5000, "on screen at " + data.point + ": " + grabImage(holder).pixel(data.point.x, data.point.y))
    }

    function test_hiddenNodeVanishes_data() {
        return [
            { tag: "node", node: "Red", point: Points.red },
            { tag: "parent of node", node: "Group", point: Points.green },
        ]
    }

    function test_hiddenNodeVanishes(data) {
        var fixture = createQuads()
        verify(!Points.near(fixture.pixel(data.point.x, data.point.y), Qt.rgba(0, 0, 1, 1)))
        fixture.node(data.node).enabled = false
        expectColor(fixture, data.point, "blue", "hidden")
        fixture.node(data.node).enabled = true
        verify(!Points.near(fixture.pixel(data.point.x, data.point.y), Qt.rgba(0, 0, 1, 1)))
    }

    function test_categories_data() {
        return [
            { tag: "none listed: all show", categories: "", shown: true },
            { tag: "its category listed", categories: "night, extra", shown: true },
            { tag: "another listed", categories: "night", shown: false },
        ]
    }

    function test_categories(data) {
        var fixture = createQuads()
        fixture.scene.categories = data.categories
        expectColor(fixture, Points.badge, data.shown ? "yellow" : "black")
        // Nodes without a category show whatever is listed.
        expectColor(fixture, Points.red, "red")
        compare(fixture.view.pick(Points.badge.x, Points.badge.y).length, data.shown ? 1 : 0)
    }

    function test_opacityBlends_data() {
        return [
            { tag: "node opacity", nodeOpacity: 0.5, materialOpacity: 1, expected: Qt.rgba(0.5, 0, 0.5, 1) },
            { tag: "material opacity", nodeOpacity: 1, materialOpacity: 0.25, expected: Qt.rgba(0.25, 0, 0.75, 1) },
            { tag: "both", nodeOpacity: 0.5, materialOpacity: 0.5, expected: Qt.rgba(0.25, 0, 0.75, 1) },
            { tag: "transparent", nodeOpacity: 0, materialOpacity: 1, expected: Qt.rgba(0, 0, 1, 1) },
        ]
    }

    function test_opacityBlends(data) {
        var fixture = createQuads()
        fixture.node("Red").opacity = data.nodeOpacity
        fixture.material("Red").opacity = data.materialOpacity
        var actual = fixture.pixel(Points.red.x, Points.red.y)
        verify(Points.near(actual, data.expected, 0.04), actual + ", expected " + data.expected)
    }

    function test_requestRenderingShowsPoseChange() {
        var fixture = createQuads()
        var spy = createTemporaryObject(spyComponent, testCase, { target: fixture.view, signalName: "update" })
        fixture.view.requestRendering()
        spy.wait()
        var frames = spy.count
        var red = fixture.node("Red")
        red.position = Qt.vector3d(red.position.x, red.position.y + 2, red.position.z)
        fixture.view.requestRendering()
        var image = fixture.grabToImage()
        verify(Points.near(ImageUtils.pixelColor(image, Points.red.x, Points.red.y - 69), Qt.rgba(1, 0, 0, 1)))
        verify(Points.near(ImageUtils.pixelColor(image, Points.red.x, Points.red.y + 10), Qt.rgba(0, 0, 1, 1)))
        // Each rendered frame is announced.
        tryVerify(function() { return spy.count > frames })
    }

    function test_iconFlow() {
        // As the studio renders an icon: show the view, ask for a frame,
        // grab at once, hide it again.
        var fixture = createQuads()
        fixture.view.visible = false
        verify(fixture.pixel(Points.red.x, Points.red.y).a < 0.01, "hidden view draws nothing")
        fixture.view.visible = true
        fixture.view.requestRendering()
        var image = fixture.grabToImage()
        verify(Points.near(ImageUtils.pixelColor(image, Points.red.x, Points.red.y), Qt.rgba(1, 0, 0, 1)))
        fixture.view.visible = false
        verify(fixture.pixel(Points.red.x, Points.red.y).a < 0.01)
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_overlayShowsOverEverything() {
        var fixture = createQuads()
        fixture.material("Back").overlay = true
        expectColor(fixture, Points.red, "blue")
        expectColor(fixture, Points.centre, "blue")
    }

    function test_antialiasing_data() {
        return [
            { tag: "multisampled", antialiasing: true, blended: true },
            { tag: "aliased", antialiasing: false, blended: false },
        ]
    }

    function test_antialiasing(data) {
        var fixture = createQuads()
        fixture.view.antialiasing = data.antialiasing
        // Red's left edge crosses pixel column 13 at 40 % of its width.
        var c = fixture.pixel(13, 100)
        var mixed = c.r > 0.1 && c.r < 0.9 && c.b > 0.1 && c.b < 0.9
        compare(mixed, data.blended, "edge pixel " + c)
    }

    function test_edgesSmoothedFlatAreasExact_data() {
        return [
            { tag: "straight edge, antialiased", antialiasing: true, turn: 0 },
            { tag: "slanted edge, antialiased", antialiasing: true, turn: 10 },
            { tag: "straight edge, aliased", antialiasing: false, turn: 0 },
            { tag: "slanted edge, aliased", antialiasing: false, turn: 10 },
        ]
    }

    function test_edgesSmoothedFlatAreasExact(data) {
        var fixture = createQuads()
        fixture.view.antialiasing = data.antialiasing
        // Turned about the view's axis, Red's left edge runs slanted across
        // row 100 (still between columns 5 and 25).
        fixture.node("Red").rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 0, data.turn))
        var image = fixture.grabToImage()
        var mixed = []
        for (var x = 0; x <= 31; ++x) {
            var c = ImageUtils.pixelColor(image, x, 100)
            if (c.r > 0.1 && c.r < 0.9 && c.b > 0.1 && c.b < 0.9)
                mixed.push(x)
        }
        if (data.antialiasing)
            verify(mixed.length > 0, "no edge pixel between red and blue on row 100")
        else
            compare(mixed.length, 0, "aliased, yet mixed pixels at " + mixed)
        // Away from edges, two pixels and more, the colours are exact.
        var flat = [
            { point: Qt.point(100, 60), color: Qt.rgba(0, 0, 1, 1) },   // Back
            { point: Qt.point(31, 100), color: Qt.rgba(1, 0, 0, 1) },   // Red
            { point: Qt.point(5, 100), color: Qt.rgba(0, 0, 1, 1) },    // Back, left of Red
            { point: Qt.point(100, 100), color: Qt.rgba(1, 1, 1, 1) },  // Near
            { point: Qt.point(100, 10), color: Qt.rgba(0, 0, 0, 1) },   // background
        ]
        for (var i = 0; i < flat.length; ++i) {
            var p = flat[i].point
            var actual = ImageUtils.pixelColor(image, p.x, p.y)
            verify(actual.r === flat[i].color.r && actual.g === flat[i].color.g && actual.b === flat[i].color.b,
                   "at " + p + ": " + actual + ", expected exactly " + flat[i].color)
        }
    }

    Component {
        id: crossing
        QuadsView { file: "crossing.gltf" }
    }

    // Opaque surfaces are drawn nearest centre first; the depth test still
    // decides what shows, whichever of two crossing quads comes first.
    function test_crossingSurfacesWhicheverFirst_data() {
        return [
            { tag: "A's centre nearer", shiftB: 0 },
            { tag: "B's centre nearer", shiftB: -0.5 },
        ]
    }

    function test_crossingSurfacesWhicheverFirst(data) {
        var fixture = createTemporaryObject(crossing, testCase)
        tryCompare(fixture, "ready", true)
        fixture.node("CrossB").position = Qt.vector3d(0, 0, data.shiftB)
        // A in front left of the crossing, B right of it.
        expectColor(fixture, Qt.point(65, 100), "red", "left")
        expectColor(fixture, Qt.point(135, 100), "lime", "right")
    }

    function test_wireframe() {
        var fixture = createQuads()
        fixture.view.render = "wireframe"
        // Inside the red quad, away from its edges and its diagonal: empty.
        expectColor(fixture, Qt.point(20, 75), "black", "inside")
        // Its left edge is drawn.
        var image = fixture.grabToImage()
        var edge = false
        for (var x = 11; x <= 16; ++x)
            edge = edge || ImageUtils.pixelColor(image, x, 100).r > 0.3
        verify(edge, "left edge of the red quad")
        fixture.view.render = ""
        expectColor(fixture, Qt.point(20, 75), "red", "shaded again")
    }

    function test_unknownRenderModeWarnsAndShades() {
        var fixture = createQuads()
        ignoreWarning(/SceneView: unknown render mode "sketch"/)
        fixture.view.render = "sketch"
        expectColor(fixture, Points.red, "red")
    }

    function yellowNear(image, x, y) {
        for (var dy = -3; dy <= 3; ++dy) {
            var c = ImageUtils.pixelColor(image, x, y + dy)
            if (c.r > 0.8 && c.g > 0.5 && c.b < 0.3)
                return true
        }
        return false
    }

    function test_debugRenderingOutlinesNode() {
        var fixture = createQuads()
        var spy = createTemporaryObject(spyComponent, testCase, { target: fixture.view, signalName: "debugRendering" })
        fixture.debugNode = fixture.node("Red")
        fixture.grabToImage()
        compare(spy.count, 0)
        verify(!yellowNear(fixture.grabToImage(), 30, 65))

        fixture.view.debugRenderingEnabled = true
        var image = fixture.grabToImage()
        verify(spy.count > 0)
        // The top and bottom edges of Red's box.
        verify(yellowNear(image, 30, 65), "top edge")
        verify(yellowNear(image, 30, 135), "bottom edge")
        // Nothing added in the next frame: nothing outlined.
        var frames = spy.count
        fixture.debugNode = null
        fixture.view.requestRendering()
        compare(spy.count, frames + 1)
        verify(!yellowNear(fixture.grabToImage(), 30, 65))
    }

    function test_stereo_data() {
        return [
            { tag: "side by side", mode: Scene.SideBySide,
              points: [Qt.point(15, 100), Qt.point(115, 100)], empty: Qt.point(31, 100) },
            { tag: "top and bottom", mode: Scene.TopBottom,
              points: [Qt.point(31, 50), Qt.point(31, 150)], empty: Qt.point(31, 100) },
        ]
    }

    function test_stereo(data) {
        var fixture = createQuads()
        fixture.scene.stereoMode = data.mode
        fixture.scene.stereo = true
        var image = fixture.grabToImage()
        for (var i = 0; i < data.points.length; ++i) {
            var c = ImageUtils.pixelColor(image, data.points[i].x, data.points[i].y)
            verify(Points.near(c, Qt.rgba(1, 0, 0, 1)), "eye " + i + " at " + data.points[i] + ": " + c)
        }
        verify(!Points.near(ImageUtils.pixelColor(image, data.empty.x, data.empty.y), Qt.rgba(1, 0, 0, 1)))
        fixture.scene.stereo = false
        expectColor(fixture, Points.red, "red", "mono again")
    }

    function test_continuousOnScreen() {
        var holder = createTemporaryObject(onScreen, testCase)
        tryCompare(holder.quads, "ready", true)
        var shown = holder.shown
        var frames = shown.frameCount
        // Nothing changes, and yet frames keep coming at the frame rate.
        tryVerify(function() { return shown.frameCount >= frames + 3 })
    }
}
