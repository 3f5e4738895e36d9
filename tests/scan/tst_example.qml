import QtQuick 2.0
import QtTest 1.2
import Scene3D 1.0
import Kinoset 1.0

// The example virtual set in automatic mode.
TestCase {
    id: testCase
    name: "ExampleSet"
    when: windowShown

    Component { id: studioComponent; Kinoset {} }

    property var studio: null

    function init() {
        studio = createTemporaryObject(studioComponent, testCase, {
            sceneSource: "file://" + sourceDir + "/examples/studio/studio.gltf", createControls: true })
        tryCompare(studio, "status", Scene.Ready, 10000)
        studio._loadScene()
    }

    function ids(list) {
        return list.map(function (record) { return record.id })
    }

    function copy(v) {
        return Qt.vector3d(v.x, v.y, v.z)
    }

    function distance(a, b) {
        return a.minus(b).length()
    }

    function test_scan() {
        var info = studio.info
        compare(info.camera, "Camera")
        compare(info.nodes.map(function (e) { return e.node.name }),
                ["Camera", "@ALL", "Screen_Left", "desk@1", "desk@2", "monitor1"])
        compare(info.medias, ["Screen_Left", "monitor1"])
        compare(ids(info.states), ["1", "2", "3", "Open", "Shut"])
        compare(info.animations.map(function (a) { return a.track.name }), ["$loop spin"])
        compare(Object.keys(studio.stateGroups), ["Camera", "Door"])
        compare(studio.stateGroups["Camera"].stateNames, ["1", "2", "3"])
        compare(studio.stateGroups["Door"].stateNames, ["Open", "Shut"])
        compare(ids(studio.controlModel).sort(), ["1", "2", "3", "Shut"])
        compare(studio.scene.findNode("GlassPanel").model.material.overlay, true)
        compare(studio.selectStates.length, 5)
        compare(studio.scene.findNode("desk@1").enabled, true)
        compare(studio.scene.findNode("desk@2").enabled, false)
    }

    function test_fanTurns() {
        var fan = studio.animations.objectAt(0).track.controller.node
        var start = Scene3DUtils.quaternionToEulerAngles(fan.rotation)
        tryVerify(function () {
            var now = Scene3DUtils.quaternionToEulerAngles(fan.rotation)
            return distance(now, start) > 10
        }, 3000)
        verify(studio.animations.objectAt(0).running)
    }

    function test_selectionAnimates() {
        var cameraGroup = studio.stateGroups["Camera"]
        var cameraNode = studio.cameraNode
        var logo = studio.scene.findNode("!logo")
        // The logo hangs at (0, 3.3, 3.2) (the file's z mirrored) and turns
        // about the vertical so that its +z points from the camera to it.
        function yawIs(expected, message) {
            var yaw = Scene3DUtils.quaternionToEulerAngles(logo.rotation).y
            // The scene module leaves turns below about 0.16 degrees undone.
            fuzzyCompare(yaw, expected, 0.2, message)
        }
        // Viewpoint 1 at (0, 1.9, -7.5): the logo straight ahead, yaw 0.
        yawIs(0, "faces the camera at viewpoint 1")
        var one = copy(cameraNode.position)
        var two = copy(studio.getState("2").nodes["Camera"].pos0)
        verify(distance(one, two) > 0.5)

        studio.setGroupState(studio.getState("2"))
        verify(cameraGroup.hasRunningTransition)
        tryVerify(function () { return distance(cameraNode.position, one) > 0.05 && distance(cameraNode.position, two) > 0.05 },
                  3000, "the camera is between the two viewpoints")
        tryCompare(cameraGroup, "hasRunningTransition", false, 10000)
        verify(distance(cameraNode.position, two) < 1e-3)
        compare(studio.currentStateId, "2")
        // Viewpoint 2 at (-3.2, 1.6, -2.8): the logo 3.2 to the right and 6
        // ahead, atan(3.2 / 6) = 28.072 degrees.
        yawIs(28.072, "the logo turned with the camera")

        studio.setStateByIndex(studio.info.states.indexOf(studio.getState("3")))
        tryCompare(cameraGroup, "hasRunningTransition", false, 10000)
        compare(cameraGroup.state, "3")
        verify(distance(cameraNode.position, studio.getState("3").nodes["Camera"].pos0) < 1e-3)
        // Viewpoint 3 at (2.4, 1.55, -1.6): the logo 2.4 to the left and 4.8
        // ahead, -atan(2.4 / 4.8) = -26.565 degrees.
        yawIs(-26.565, "the logo turned to the left")

        var door = studio.scene.findNode("Door")
        var open = Scene3DUtils.quaternionToEulerAngles(door.rotation)
        studio.setStateByName("Shut")
        var doorGroup = studio.stateGroups["Door"]
        verify(doorGroup.hasRunningTransition)
        tryVerify(function () { return distance(Scene3DUtils.quaternionToEulerAngles(door.rotation), open) > 1 }, 3000)
        tryCompare(doorGroup, "hasRunningTransition", false, 10000)
        compare(ids(studio.controlModel).sort(), ["1", "2", "3", "Open"])
        compare(studio.stateName, "Shut")
    }
}
