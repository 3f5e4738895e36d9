import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0

// KinosetView on the render tests' quads (a camera looking at a red quad in
// the middle of the picture).
TestCase {
    id: testCase
    name: "KinosetView"
    when: windowShown
    visible: true
    width: 1000
    height: 1000

    Component { id: studioComponent; Kinoset {} }
    Component { id: viewComponent; KinosetView { width: 400; height: 225 } }

    function open() {
        var studio = createTemporaryObject(studioComponent, testCase, {
            sceneSource: "file://" + sourceDir + "/tests/render/fixtures/quads.gltf" })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio._loadScene()
        return studio
    }

    function test_preferredSize_data() {
        return [
            { tag: "16:9", w: 1920, h: 1080, max: undefined, expect: [1920, 1080] },
            { tag: "no height", w: 100, h: 0, max: undefined, expect: [0, 0] },
            { tag: "wider than the maximum", w: 1000, h: 100, max: 4, expect: [400, 100] },
            { tag: "narrower than the minimum", w: 10, h: 100, max: undefined, expect: [31.25, 100] },
        ]
    }

    function test_preferredSize(data) {
        var studio = createTemporaryObject(studioComponent, testCase)
        if (data.max !== undefined)
            studio.maximumAspect = data.max
        var view = createTemporaryObject(viewComponent, testCase, { kinoset: studio })
        var size = view.getPreferredSize(Qt.size(data.w, data.h))
        compare(size.width, data.expect[0])
        compare(size.height, data.expect[1])
    }

    function test_withoutStudio() {
        var view = createTemporaryObject(viewComponent, testCase)
        compare(view.getPreferredSize(Qt.size(1920, 1080)), Qt.size(0, 0))
        verify(!view.sceneView.visible)
        compare(view.sceneView.scene, null)
    }

    function test_aspect_data() {
        return [
            { tag: "square", minimum: undefined, w: 1000, h: 1000, expect: [1000, 1000] },
            { tag: "raised to the minimum", minimum: 1.25, w: 1000, h: 1000, expect: [1000, 800] },
            { tag: "lowered to the maximum", maximum: 2, w: 1000, h: 250, expect: [500, 250] },
        ]
    }

    function test_aspect(data) {
        var studio = createTemporaryObject(studioComponent, testCase)
        if (data.minimum !== undefined)
            studio.minimumAspect = data.minimum
        if (data.maximum !== undefined)
            studio.maximumAspect = data.maximum
        var view = createTemporaryObject(viewComponent, testCase, { kinoset: studio, width: data.w, height: data.h })
        tryCompare(view.sceneView, "width", data.expect[0])
        compare(view.sceneView.height, data.expect[1])
    }

    function hover(studio, fx, fy, buttons) {
        studio.mouse = { buttons: buttons || 0, x: fx * 100, y: fy * 100, fx: fx, fy: fy, wheel: 0, modifiers: 0 }
    }

    function test_pickingEveryTenthReport() {
        var studio = open()
        var view = createTemporaryObject(viewComponent, testCase, { kinoset: studio })
        waitForRendering(view)
        studio.selectedNodeName = "untouched"
        for (var i = 0; i < 9; ++i) {
            hover(studio, 0.5, 0.5)
            hover(studio, 0.5, 0.5, 1)       // reports with a button neither count nor pick
        }
        compare(studio.selectedNodeName, "untouched")
        hover(studio, 0.5, 0.5)
        compare(studio.selectedNodeName, "Near")     // the white quad in front at the centre
        for (i = 0; i < 9; ++i)
            hover(studio, 0.5, 0.5)
        hover(studio, 1, 0.5)                // outside [0, 1) on a counted report
        compare(studio.selectedNodeName, "")
    }

    function test_outlineOnlyWithoutButtons() {
        var studio = open()
        var view = createTemporaryObject(viewComponent, testCase, { kinoset: studio })
        verify(!view.sceneView.debugRenderingEnabled)
        studio.selectedNode = studio.scene.findNode("Red")
        verify(!view.sceneView.debugRenderingEnabled, "no mouse record yet")
        hover(studio, 0.2, 0.2)
        verify(view.sceneView.debugRenderingEnabled)
        hover(studio, 0.2, 0.2, 2)
        verify(!view.sceneView.debugRenderingEnabled)
    }

    // Each frame the view renders moves a glide one step.
    function test_glideStepsPerFrame() {
        var studio = open()
        var view = createTemporaryObject(viewComponent, testCase, { kinoset: studio })
        var camera = studio.nodeStates[0]
        var y0 = camera.rot.y
        hover(studio, 0.5, 0.5)
        studio.mouse = { buttons: 1, x: 60, y: 50, fx: 0.6, fy: 0.5, wheel: 0, modifiers: 0 }
        tryVerify(function () { return Math.abs(camera.rot.y - (y0 + 2)) < 1e-6 }, 5000)
    }
}
