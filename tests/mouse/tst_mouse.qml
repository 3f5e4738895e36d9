import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Serialization 1.0
import "../scan/GltfWriter.js" as Gltf
import "../scan/StudioFixture.js" as Fixture

// Mouse reports as the host assigns them, on the small test set (a camera
// 'Camera' with fov 40.1 degrees, a controllable 'Item1'), and stereo.
TestCase {
    id: testCase
    name: "Mouse"
    when: windowShown

    Component { id: studioComponent; Kinoset {} }

    function copy(v) {
        return Qt.vector3d(v.x, v.y, v.z)
    }

    function open(url, entries) {
        var studio = createTemporaryObject(studioComponent, testCase, {
            sceneSource: url ? url : "file://" + sourceDir + "/tests/persistence/fixtures/set.gltf" })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio._loadScene()
        verify(studio.nodeStates.length >= (entries === undefined ? 2 : entries))
        return studio
    }

    function report(studio, buttons, x, y, extra) {
        var record = { buttons: buttons, x: x, y: y, fx: 0.5, fy: 0.5, wheel: 0, modifiers: 0 }
        for (var key in extra)
            record[key] = extra[key]
        studio.mouse = record
        return record
    }

    function nodeState(studio, name) {
        for (var i = 0; i < studio.nodeStates.length; ++i) {
            if (studio.nodeStates[i].node && studio.nodeStates[i].node.name === name)
                return studio.nodeStates[i]
        }
        return null
    }

    // Runs glide steps until the node state stops changing; the number of
    // steps that changed it.
    function glide(studio, node, type) {
        var steps = 0
        for (;;) {
            var v = node[type]
            var before = Qt.vector3d(v.x, v.y, v.z)
            studio.modifyNodeState()
            v = node[type]
            if ((v.x === before.x && v.y === before.y && v.z === before.z) || steps > 1000)
                return steps
            ++steps
        }
    }

    function test_wheel_data() {
        return [
            { tag: "fov 0 stays", fov: 0, wheel: 1, expect: 0 },
            { tag: "narrower", fov: 40, wheel: 120, expect: 39 },
            { tag: "wider", fov: 40, wheel: -120, expect: 41 },
            { tag: "1 is the narrowest", fov: 1, wheel: 1, expect: 1 },
            { tag: "1.5 narrows to 0.5", fov: 1.5, wheel: 1, expect: 0.5 },
            { tag: "175 is the widest", fov: 175, wheel: -1, expect: 175 },
            { tag: "174.5 widens to 175.5", fov: 174.5, wheel: -1, expect: 175.5 },
        ]
    }

    function test_wheel(data) {
        var studio = open()
        var camera = studio.nodeStates[0]
        compare(camera.node.name, "Camera")
        camera.fov = data.fov
        var previous = report(studio, 0, 5, 5)
        report(studio, 0, 0, 0, { wheel: data.wheel })
        fuzzyCompare(camera.fov, data.expect, 1e-9)
        verify(studio.mouse0 === previous, "a wheel report is not the previous report")
    }

    function test_firstReportMovesNothing() {
        var studio = open()
        var camera = studio.nodeStates[0]
        var rot = copy(camera.rot)
        var first = report(studio, 1, 100, 100)
        verify(studio.mouse0 === first)
        compare(glide(studio, camera, "rot"), 0)
        compare(camera.rot, rot)
    }

    // A drag of 10 pixels to the right with the left button turns the
    // target's y by 2 degrees; each frame closes a tenth of the rest, and
    // the step that finds less than 0.001 left lands on the target.
    function test_dragGlides() {
        var studio = open()
        var camera = studio.nodeStates[0]
        var y0 = camera.rot.y
        report(studio, 0, 50, 50)
        report(studio, 1, 60, 50)
        compare(camera.rot.y, y0)              // a drag step moves only the target
        studio.modifyNodeState()
        fuzzyCompare(camera.rot.y, y0 + 0.2, 1e-9)
        studio.modifyNodeState()
        fuzzyCompare(camera.rot.y, y0 + 0.38, 1e-9)
        compare(camera.rot.x, 0)
        // 2 * 0.9^k falls below 0.001 at k = 73: 71 more tenths, then the snap.
        compare(glide(studio, camera, "rot"), 72)
        compare(camera.rot.y, y0 + 2)
        verify(camera.dirty)
    }

    // The snap on both sides of 0.001: with a little less left the step
    // lands on the target and the glide ends; with a little more it closes
    // a tenth and goes on. (Whether exactly 0.001 snaps cannot be told apart
    // on the node state's single-precision vectors.)
    function test_glideSnap_data() {
        return [
            { tag: "0.00099 left", left: 0.00099, snaps: true },
            { tag: "0.00101 left", left: 0.00101, snaps: false }
        ]
    }

    function test_glideSnap(data) {
        var studio = open()
        var camera = studio.nodeStates[0]
        var y0 = camera.rot.y
        report(studio, 0, 50, 50)
        report(studio, 1, 60, 50)              // the target's y is y0 + 2
        camera.rot = Qt.vector3d(camera.rot.x, y0 + 2 - data.left, camera.rot.z)
        studio.modifyNodeState()
        if (data.snaps) {
            compare(camera.rot.y, y0 + 2)
            compare(glide(studio, camera, "rot"), 0)
        } else {
            fuzzyCompare(camera.rot.y, y0 + 2 - 0.9 * data.left, 1e-6)
            verify(glide(studio, camera, "rot") > 0)
            compare(camera.rot.y, y0 + 2)
        }
    }

    function test_dragSteps_data() {
        return [
            { tag: "left: x from vertical, y from horizontal", buttons: 1, dx: 10, dy: 5, type: "rot", expect: [1, 2, 0] },
            { tag: "left with Ctrl: z", buttons: 1, dx: 10, dy: 5, ctrl: true, type: "rot", expect: [0, 0, 2] },
            { tag: "middle rotates", buttons: 4, dx: 10, dy: 5, type: "rot", expect: [1, 2, 0] },
            { tag: "both: scale x and y", buttons: 3, dx: 10, dy: 5, type: "scl", expect: [1.02, 0.99, 1] },
            { tag: "both with Ctrl: scale x and z", buttons: 3, dx: 10, dy: 5, ctrl: true, type: "scl", expect: [1.02, 1, 0.99] },
        ]
    }

    function test_dragSteps(data) {
        var studio = open()
        var camera = studio.nodeStates[0]
        var start = copy(camera[data.type])
        report(studio, 0, 0, 0)
        report(studio, data.buttons, data.dx, data.dy, { modifiers: data.ctrl ? Qt.ControlModifier : 0 })
        glide(studio, camera, data.type)
        var end = camera[data.type]
        var offset = data.type === "scl" ? Qt.vector3d(0, 0, 0) : start
        fuzzyCompare(end.x - offset.x, data.expect[0], 1e-6)
        fuzzyCompare(end.y - offset.y, data.expect[1], 1e-6)
        fuzzyCompare(end.z - offset.z, data.expect[2], 1e-6)
    }

    function test_rightDragMovesTheCameraBySetSize() {
        var studio = open()
        var camera = studio.nodeStates[0]
        var pos = copy(camera.pos)
        report(studio, 0, 0, 0)
        report(studio, 2, 10, 0)
        glide(studio, camera, "pos")
        var moved = camera.pos.minus(pos)
        // 10 pixels * 0.2 * the set's size * 2, along the camera's own x axis
        var expected = camera.node.translation(Qt.vector3d(10 * 0.2 * studio.info.size * 2, 0, 0))
        verify(moved.length() > 0)
        fuzzyCompare(moved.length(), 4 * studio.info.size, 1e-9)
        fuzzyCompare(moved.x, expected.x, 1e-9)
    }

    function test_wheelBetweenDrags() {
        var studio = open()
        var camera = studio.nodeStates[0]
        var y0 = camera.rot.y
        report(studio, 0, 0, 0)
        report(studio, 1, 10, 0)
        report(studio, 0, 0, 0, { wheel: 1 })
        report(studio, 1, 20, 0)       // against x 10, the report before the wheel
        glide(studio, camera, "rot")
        fuzzyCompare(camera.rot.y, y0 + 4, 1e-9)
    }

    function test_buttonChangeDuringGlide() {
        var studio = open()
        var camera = studio.nodeStates[0]
        var y0 = camera.rot.y
        report(studio, 0, 0, 0)
        report(studio, 1, 10, 0)                  // rot target y0 + 2
        studio.modifyNodeState()
        report(studio, 3, 20, 0)                  // a scale target of its own
        studio.modifyNodeState()
        report(studio, 1, 30, 0)                  // continues from the rot target
        glide(studio, camera, "rot")
        fuzzyCompare(camera.rot.y, y0 + 4, 1e-9)
        // after the glide has stopped, a new target is taken from the pose
        camera.rot = Qt.vector3d(0, 0, 0)
        report(studio, 1, 40, 0)
        glide(studio, camera, "rot")
        fuzzyCompare(camera.rot.y, 2, 1e-9)
    }

    function test_stateChangeStopsTheGlide() {
        var studio = open()
        var camera = studio.nodeStates[0]
        report(studio, 0, 0, 0)
        report(studio, 1, 10, 0)
        studio.modifyNodeState()
        var reached = camera.rot.y
        studio.stateGroups.Camera.setState(studio.stateGroups.Camera.state === "1" ? "2" : "1", false)
        var after = copy(camera.rot)
        studio.modifyNodeState()
        compare(camera.rot, after)
        verify(Math.abs(after.y - reached) > 0.1 || after.y === reached)
    }

    // The selected node is moved; a glide of another node's target never
    // passes to it.
    function test_selectedNodeStartsFromItsOwnPose() {
        var studio = open()
        var camera = studio.nodeStates[0]
        var item = nodeState(studio, "Item1")
        verify(item)
        report(studio, 0, 0, 0)
        report(studio, 1, 10, 0)
        studio.modifyNodeState()
        studio.selectedNode = item.node
        compare(studio.getCurrentNode(), item)
        var y0 = item.rot.y
        report(studio, 1, 20, 0)
        glide(studio, item, "rot")
        fuzzyCompare(item.rot.y, y0 + 2, 1e-9)
        fuzzyCompare(camera.rot.y, 0.2, 1e-9)      // left where its glide was
    }

    function test_ptzDisable() {
        var studio = createTemporaryObject(studioComponent, testCase, {
            sceneSource: "file://" + sourceDir + "/tests/persistence/fixtures/set.gltf" })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.selectedNode = studio.scene.findNode("Item1")
        verify(!studio.ptzDisable, "no node states yet")
        studio._loadScene()
        verify(studio.ptzDisable, "worked out again for the new node states")
        studio.selectedNode = null
        verify(!studio.ptzDisable, "the camera")
    }

    function test_resetSelected() {
        var studio = open()
        var camera = studio.nodeStates[0]
        var item = nodeState(studio, "Item1")
        item.pos = Qt.vector3d(100, 0, 0)
        camera.rot = Qt.vector3d(5, 5, 0)
        studio.selectedNode = item.node
        studio.resetCurrentNode()
        compare(item.pos, Qt.vector3d(0, 0, 0))
        compare(camera.rot, Qt.vector3d(5, 5, 0))
    }

    function test_resetAll() {
        var studio = open("file://" + sourceDir + "/examples/studio/studio.gltf")
        var all = nodeState(studio, "@ALL")
        verify(all)
        compare(studio.getCurrentNode(), all)
        all.rot = Qt.vector3d(0, 10, 0)
        studio.resetCurrentNode()
        compare(all.rot, Qt.vector3d(0, 0, 0))
    }

    // Without a camera a node moves by the set's size too, not by the
    // pixels themselves.
    function test_noCameraScalesBySetSize() {
        var url = Fixture.sceneUrl(Serialization, buildDir, "nocamera", Gltf.text({ nodes: [
            { name: "Item_box", translation: [0, 0, 5], mesh: { material: "Wood" } },
            { name: "Wall", translation: [10, 0, 5], mesh: { material: "Wall" } } ] }))
        var studio = open(url, 1)
        var item = nodeState(studio, "Item_box")
        verify(item)
        compare(studio.cameraNode, null)
        studio.selectedNode = item.node
        report(studio, 0, 0, 0)
        report(studio, 2, 10, 0)
        glide(studio, item, "pos")
        fuzzyCompare(item.pos.length(), 4 * studio.scene.distance / 200000, 1e-9)
        verify(item.pos.length() < 1, "a step of 10 pixels moved " + item.pos.length())
    }

    function test_stereo_data() {
        return [
            { tag: "same mode twice", modes: [Scene.SideBySide, Scene.SideBySide], stereo: false, mode: Scene.SideBySide },
            { tag: "A then B", modes: [Scene.SideBySide, Scene.TopBottom], stereo: true, mode: Scene.TopBottom },
            { tag: "once", modes: [Scene.Anaglyph], stereo: true, mode: Scene.Anaglyph },
            { tag: "off and on again", modes: [Scene.Anaglyph, Scene.Anaglyph, Scene.TopBottom], stereo: true, mode: Scene.TopBottom },
        ]
    }

    function test_stereo(data) {
        var studio = open()
        verify(!studio.scene.stereo)
        for (var i = 0; i < data.modes.length; ++i)
            studio.setStereoMode(data.modes[i])
        compare(studio.scene.stereo, data.stereo)
        compare(studio.scene.stereoMode, data.mode)
    }
}
