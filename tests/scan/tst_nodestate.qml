import QtQuick 2.0
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0
import Kinoset 1.0
import "GltfWriter.js" as Gltf
import "StudioFixture.js" as Fixture

// Node states on a studio: a camera with the states '1' and '2' (track
// '1_to_2', 1000 ms) and a scanned node 'screen' without a track.
TestCase {
    id: testCase
    name: "NodeState"
    when: windowShown

    Component { id: studioComponent; Kinoset {} }

    property var studio: null
    property var camera: null
    property var screen: null
    property var cameraState: null
    property var screenState: null

    function init() {
        var url = Fixture.sceneUrl(Serialization, buildDir, "nodestate", Gltf.text({ nodes: [
            { name: "Camera", camera: { yfov: 40 }, translation: [0, 1, 5],
              tracks: [ { name: "1_to_2", duration: 1000, to: [2, 1, 5] } ] },
            { name: "screen", translation: [3, 0, 0], mesh: { material: "M" } } ] }))
        studio = createTemporaryObject(studioComponent, testCase, { sceneSource: url, createControls: true })
        tryCompare(studio, "status", Scene.Ready)
        studio._loadScene()
        camera = studio.stateGroups["Camera"]
        compare(camera.state, "1")
        compare(studio.nodeStates.length, 2)
        cameraState = studio.nodeStates[0]
        screenState = studio.nodeStates[1]
        compare(cameraState.node, studio.cameraNode)
        screen = studio.scene.findNode("screen")
        compare(screenState.node, screen)
        verify(cameraState.inited && screenState.inited)
    }

    function record(id, nodeName) {
        return studio.getState(id).nodes[nodeName]
    }

    function copy(v) {
        return Qt.vector3d(v.x, v.y, v.z)
    }

    function near(a, b) {
        return Math.abs(a.x - b.x) < 1e-4 && Math.abs(a.y - b.y) < 1e-4 && Math.abs(a.z - b.z) < 1e-4
    }

    function test_units() {
        var base = copy(screen.position)
        screenState.pos = Qt.vector3d(0.001, 0, 0)
        verify(near(screen.position, Qt.vector3d(base.x + 1, base.y, base.z)), "1 scene unit along x")
        screenState.rot = Qt.vector3d(0, 90, 0)
        fuzzyCompare(Scene3DUtils.quaternionToEulerAngles(screen.rotation).y, screenState.rot0.y + 90, 1e-3)
        screenState.scl = Qt.vector3d(2, 2, 2)
        verify(near(screen.scale, Qt.vector3d(2, 2, 2)))
        screenState.op = 0.25
        compare(screen.opacity, 0.25)

        fuzzyCompare(cameraState.fov0, 40, 1e-4)
        cameraState.fov = 55
        compare(studio.cameraNode.camera.fov, 55, "the base takes no part")
        cameraState.reset()
        fuzzyCompare(studio.cameraNode.camera.fov, 40, 1e-4)
        compare(cameraState.pos, Qt.vector3d(0, 0, 0))
        screenState.reset()
        verify(near(screen.position, base))
        compare(screen.opacity, 1)
    }

    function test_dirtyByHand() {
        compare(screenState.dirty, false)
        verify(!studio.getState("1").dirty)
        screenState.pos = Qt.vector3d(0.001, 0, 0)
        compare(screenState.dirty, true)
        compare(studio.getState("1").dirty, true)
        compare(studio.getState("2").dirty, undefined)
    }

    function test_dirtyWhileAnimating() {
        camera.setState("2")
        verify(camera.hasRunningTransition)
        screenState.pos = Qt.vector3d(0.001, 0, 0)
        compare(screenState.dirty, false)
        compare(studio.getState("2").dirty, undefined)
        tryCompare(camera, "hasRunningTransition", false, 3000)
    }

    function test_dirtyBySwitching_data() {
        return [ { tag: "at once", transition: false, dirty: true },
                 { tag: "with transition", transition: true, dirty: undefined } ]
    }

    function test_dirtyBySwitching(data) {
        record("2", "screen").pos = Qt.vector3d(0.002, 0, 0)
        camera.setState("2", data.transition)
        tryCompare(camera, "hasRunningTransition", false, 3000)
        compare(studio.getState("2").dirty, data.dirty)
        compare(screenState.pos, Qt.vector3d(0.002, 0, 0))
    }

    function test_changeCompletesRunningAnimation() {
        record("2", "Camera").pos = Qt.vector3d(0.001, 0, 0)
        camera.setState("2")
        verify(cameraState.pos.x < 0.001)
        camera.setState("1", false)
        compare(record("2", "Camera").pos, Qt.vector3d(0.001, 0, 0), "the completed target is saved")
        compare(cameraState.pos, Qt.vector3d(0, 0, 0))
        compare(cameraState.stateNode, record("1", "Camera"))
    }

    function test_opacityFinishesFirst() {
        compare(camera.opacityTime, 300)
        record("2", "screen").op = 0
        record("2", "screen").pos = Qt.vector3d(0.001, 0, 0)
        camera.setState("2")
        compare(camera.currentTransitionDuration, 1000)
        compare(camera.currentOpacityDuration, 300)
        tryCompare(screenState, "op", 0, 2000)
        verify(screenState.pos.x < 0.0009, "the position is still on its way")
        tryCompare(screenState, "pos", Qt.vector3d(0.001, 0, 0), 3000)
        compare(screen.opacity, 0)
    }

    function test_easing() {
        camera.transition_type = Easing.InOutQuad
        camera.setState("2")
        var animation = null
        for (var i = 0; i < cameraState._data.length; ++i) {
            if (cameraState._data[i].animations !== undefined)
                animation = cameraState._data[i]
        }
        verify(animation)
        compare(animation.animations.length, 5)
        for (var j = 0; j < 5; ++j)
            compare(animation.animations[j].easing.type, Easing.InOutQuad)
        tryCompare(camera, "hasRunningTransition", false, 3000)
    }

    // The camera's offsets belong to each state; a scanned node's hold in all.
    function test_localAndNonLocal() {
        hostLog.clear()
        cameraState.pos = Qt.vector3d(0.001, 0, 0)
        screenState.pos = Qt.vector3d(0.002, 0, 0)
        camera.setState("2", false)
        compare(record("1", "Camera").pos, Qt.vector3d(0.001, 0, 0))
        compare(record("2", "Camera").pos, Qt.vector3d(0, 0, 0))
        compare(record("1", "screen").pos, Qt.vector3d(0.002, 0, 0))
        compare(record("2", "screen").pos, Qt.vector3d(0.002, 0, 0))
        verify(hostLog.lines.indexOf("apply to all states node screen") >= 0, hostLog.lines)
        verify(hostLog.lines.indexOf("apply to all states node Camera") < 0)
        compare(cameraState.pos, Qt.vector3d(0, 0, 0))
        compare(screenState.pos, Qt.vector3d(0.002, 0, 0))
        compare(screenState.dirty, false)
    }

    // The offsets ride on the pose that the track gives the camera.
    function test_offsetOnTrack() {
        var onTrack = copy(record("2", "Camera").pos0)
        record("2", "Camera").pos = Qt.vector3d(0, 0.001, 0)
        camera.setState("2", false)
        verify(near(studio.cameraNode.position, Qt.vector3d(onTrack.x, onTrack.y + 1, onTrack.z)),
               studio.cameraNode.position)
        camera.setState("1", false)
        verify(near(studio.cameraNode.position, record("1", "Camera").pos0))
    }

    // A new load replaces the node states; the replaced ones, deleted later,
    // no longer pose their nodes.
    function test_replacedNodeStates() {
        var old = studio.nodeStates[1]
        studio._loadScene()
        compare(studio.nodeStates.length, 2)
        verify(studio.nodeStates[1] !== old)
        compare(studio.stateGroups["Camera"].stateName, "State 1", "the group keeps its state")
        compare(studio.stateGroups["Camera"].state, "1")
        // Lets the work of the load finish, as it would before an operator's
        // next change.
        wait(0)
        var base = record("1", "screen").pos0
        record("2", "screen").pos = Qt.vector3d(0.001, 0, 0)
        studio.stateGroups["Camera"].setState("2", false)
        verify(near(screen.position, Qt.vector3d(base.x + 1, base.y, base.z)), screen.position)
    }
}
