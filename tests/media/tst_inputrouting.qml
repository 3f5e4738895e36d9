import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0

// The host program's routing of inputs (host/app/qml): the set view's
// Inputs on the example set, from a project's record, from the command line
// and from the inputs panel.
TestCase {
    id: testCase
    name: "InputRouting"
    when: windowShown
    visible: true
    width: 400
    height: 300

    // Saving puts icons beside the scene: a copy of the example set.
    readonly property string setDir: buildDir + "/tests/media/routing"
    readonly property url exampleScene: "file://" + setDir + "/studio.gltf"
    readonly property string image: sourceDir + "/tests/media/fixtures/blue.png"
    property var setViewComponent: null
    property var panelComponent: null

    function initTestCase() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        setViewComponent = Qt.createComponent("file://" + sourceDir + "/host/app/qml/SetView.qml")
        compare(setViewComponent.status, Component.Ready, setViewComponent.errorString())
        panelComponent = Qt.createComponent("file://" + sourceDir + "/host/app/qml/InputsPanel.qml")
        compare(panelComponent.status, Component.Ready, panelComponent.errorString())
    }

    function createSetView(settings, routes) {
        var view = createTemporaryObject(setViewComponent, testCase, {
            width: 320, height: 180, sceneSource: exampleScene, settings: settings || {}, inputRoutes: routes || [] })
        tryCompare(view, "loaded", true, 20000)
        return view
    }

    function mediaNode(view, name) {
        var nodes = view.studio._mediaNodes
        for (var i = 0; i < nodes.length; ++i) {
            if (nodes[i].name === name)
                return nodes[i]
        }
        return null
    }

    function test_projectAndCommandLine() {
        var settings = { inputs: {
            Screen_Left: { source: "pattern", transform: { rotation: 90, offset: { x: 5, y: 6 } } },
            monitor1: { source: image },
            wall: { source: "pattern" } } }
        var view = createSetView(settings, [{ surface: "monitor1", source: "none" }])
        var left = mediaNode(view, "Screen_Left")
        var monitor = mediaNode(view, "monitor1")
        verify(left.userData && left.userData.input)
        compare(left.userData.input.name, "pattern")
        compare(left.transformSettings.rotation, 90)
        compare(left.transformSettings.offset, Qt.vector2d(5, 6))
        verify(left.transformSettings.enabled)
        // "none" from the command line takes the project's route away.
        compare(monitor.userData, null)
        compare(view.inputs.sourceOf("monitor1"), "none")
        // Saved: the routes with the media nodes' transforms; the route of a
        // surface the set lacks is kept as it was.
        left.transformSettings.horizontalFlip = true
        var record = view.inputs.save()
        compare(Object.keys(record).sort(), ["Screen_Left", "wall"])
        compare(record.Screen_Left.source, "pattern")
        compare(record.Screen_Left.transform.horizontalFlip, true)
        compare(record.Screen_Left.transform.rotation, 90)
        compare(record.wall, settings.inputs.wall)
        var text = view.settingsText()
        verify(text.indexOf("\"inputs\"") >= 0, text)
    }

    function test_unknownSurfaceFromCommandLine() {
        var view = createTemporaryObject(setViewComponent, testCase, {
            width: 320, height: 180, sceneSource: exampleScene, settings: {},
            inputRoutes: [{ surface: "wall", source: "pattern" }] })
        var spy = createTemporaryObject(spyComponent, testCase, { target: view, signalName: "failed" })
        tryCompare(spy, "count", 1, 20000)
        compare(spy.signalArguments[0][0], "the scene has no media surface \"wall\" (its media surfaces: Screen_Left, monitor1)")
    }

    Component { id: spyComponent; SignalSpy {} }

    function test_setRoute() {
        var view = createSetView()
        var inputs = view.inputs
        var monitor = mediaNode(view, "monitor1")
        compare(inputs.surfaceNames(), ["Screen_Left", "monitor1"])
        verify(inputs.setRoute("monitor1", "pattern"))
        compare(monitor.userData.input.name, "pattern")
        // The same pattern feeds a second surface.
        verify(inputs.setRoute("Screen_Left", "pattern"))
        compare(mediaNode(view, "Screen_Left").userData.input, monitor.userData.input)
        verify(inputs.setRoute("monitor1", image))
        compare(monitor.userData.input.name, image)
        tryCompare(monitor.userData.input.visualContent, "width", 4)
        compare(inputs.sources, ["pattern", image])
        verify(inputs.setRoute("monitor1", "none"))
        compare(monitor.userData, null)
        verify(!inputs.setRoute("wall", "pattern"))
        compare(Object.keys(inputs.save()), ["Screen_Left"])
    }

    function test_panel() {
        var view = createSetView({}, [{ surface: "Screen_Left", source: "pattern" }])
        var panel = createTemporaryObject(panelComponent, testCase, { inputs: view.inputs, width: 400, revision: 1 })
        // A route made before the panel shows in it.
        tryCompare(findChild(findChild(panel, "inputRow_Screen_Left"), "sourceBox"), "currentIndex", 1)
        var row = findChild(panel, "inputRow_monitor1")
        verify(row)
        var box = findChild(row, "sourceBox")
        compare(box.model, ["none", "pattern", "head", "File..."])
        tryCompare(box, "currentIndex", 0)
        box.activated(1)
        compare(mediaNode(view, "monitor1").userData.input.name, "pattern")
        compare(box.currentIndex, 1)
        box.activated(0)
        compare(mediaNode(view, "monitor1").userData, null)
        compare(box.currentIndex, 0)
        // The flips go to the surface's transform.
        var flip = findChild(row, "horizontalFlip")
        flip.checked = true
        flip.clicked()
        verify(mediaNode(view, "monitor1").transformSettings.horizontalFlip)
        // A route made elsewhere shows in the list.
        view.inputs.setRoute("monitor1", image)
        compare(box.model, ["none", "pattern", image, "head", "File..."])
        tryCompare(box, "currentIndex", 2)
    }
}
