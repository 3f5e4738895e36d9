import QtQuick 2.0
import QtTest 1.1
import Scene3D 1.0

TestCase {
    id: testCase
    name: "Tracks"

    readonly property string fixtures: sourceDir + "/tests/scene3d/fixtures/"

    Component {
        id: sceneComponent
        Scene {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function loaded(file) {
        var scene = createTemporaryObject(sceneComponent, testCase, { source: fixtures + (file || "animated.gltf") })
        tryCompare(scene, "status", Scene.Ready, 5000, scene.message)
        return scene
    }

    function yaw(node) {
        return Scene3DUtils.quaternionToEulerAngles(node.rotation).y
    }

    function test_tracksSitOnCommonAncestor() {
        var scene = loaded()
        var door = scene.nodes.find("Door")
        var panel = scene.nodes.find("Panel")
        // Open_to_Shut drives Panel and Handle, Swing drives Door itself.
        compare(door.animationTracks.length, 2)
        compare(door.animationTracks[0].name, "Open_to_Shut")
        compare(door.animationTracks[0].index, 0)
        compare(door.animationTracks[0].duration, 1000)
        compare(door.animationTracks[1].name, "Swing")
        compare(door.animationTracks[1].index, 1)
        compare(door.animationTracks[1].duration, 500)
        compare(door.animationTracks[0].controller, door.animationController)
        compare(door.animationController.node, door)
        compare(panel.animationTracks.length, 1)
        compare(panel.animationTracks[0].name, "Slide")
        compare(panel.animationTracks[0].duration, 2000)
        compare(scene.nodes.find("Handle").animationController, null)
        compare(scene.nodes.find("Handle").animationTracks.length, 0)
    }

    function test_posing_data() {
        return [
            // Linear quaternion slerp: 90 degrees about the file's y at the end.
            { tag: "linear start", track: 0, time: 0, node: "Panel", yaw: 0 },
            { tag: "linear middle", track: 0, time: 500, node: "Panel", yaw: -45 },
            { tag: "linear end", track: 0, time: 1000, node: "Panel", yaw: -90 },
            { tag: "beyond the end", track: 0, time: 5000, node: "Panel", yaw: -90 },
            // Step keys at 0, 0.5 s and 1 s.
            { tag: "step before key", track: 0, time: 499, node: "Handle", position: Qt.vector3d(0, 0, 0) },
            { tag: "step at key", track: 0, time: 500, node: "Handle", position: Qt.vector3d(1, 2, -3) },
            { tag: "step between", track: 0, time: 900, node: "Handle", position: Qt.vector3d(1, 2, -3) },
            { tag: "step last", track: 0, time: 1000, node: "Handle", position: Qt.vector3d(4, 5, -6) },
            { tag: "second track", track: 1, time: 250, node: "Door", yaw: 30 },
        ]
    }

    function test_posing(data) {
        var scene = loaded()
        var door = scene.nodes.find("Door")
        door.animationController.animationState = Qt.vector2d(data.track, data.time)
        var node = scene.nodes.find(data.node)
        if (data.yaw !== undefined)
            fuzzyCompare(yaw(node), data.yaw, 1e-3)
        if (data.position !== undefined) {
            fuzzyCompare(node.position.x, data.position.x, 1e-5)
            fuzzyCompare(node.position.y, data.position.y, 1e-5)
            fuzzyCompare(node.position.z, data.position.z, 1e-5)
        }
    }

    function test_cubicSpline() {
        var scene = loaded()
        var panel = scene.nodes.find("Panel")
        // Hermite with an out-tangent of 3 units per second over 2 s, from 0 to 2.
        panel.animationController.animationState = Qt.vector2d(0, 1000)
        fuzzyCompare(panel.position.x, 1.75, 1e-4)
        panel.animationController.animationState = Qt.vector2d(0, 2000)
        fuzzyCompare(panel.position.x, 2, 1e-5)
    }

    // The same scene with its buffer embedded, beside it, and as a .glb.
    function test_fileForms_data() {
        return [
            { tag: "embedded buffer", file: "animated.gltf" },
            { tag: "side buffer", file: "animated-side.gltf" },
            { tag: "binary", file: "animated.glb" },
        ]
    }

    function test_fileForms(data) {
        var scene = loaded(data.file)
        compare(scene.nodes.count, 4)
        fuzzyCompare(scene.defaultCamera.fov, 0.8 * 180 / Math.PI, 1e-3)
        var panel = scene.nodes.find("Panel")
        panel.animationController.animationState = Qt.vector2d(0, 1000)
        fuzzyCompare(panel.position.x, 1.75, 1e-4)
        var door = scene.nodes.find("Door")
        door.animationController.animationState = Qt.vector2d(0, 600)
        fuzzyCompare(scene.nodes.find("Handle").position.z, -3, 1e-5)
        compare(door.animationTracks[1].name, "Swing")
    }

    function test_linearOnlyFile() {
        var scene = loaded("linear.gltf")
        var arm = scene.nodes.find("Arm")
        var hand = scene.nodes.find("Hand")
        compare(scene.children.length, 2)
        compare(arm.animationTracks.length, 1)
        compare(arm.animationTracks[0].name, "Wave")
        compare(arm.animationTracks[0].duration, 2000)
        compare(hand.animationController, null)
        // Wave turns Hand and lifts Arm; Hand's position and Arm's rotation
        // are not animated and stay where they are put.
        hand.position = Qt.vector3d(0, 5, 0)
        arm.rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 10, 0))
        arm.animationController.animationState = Qt.vector2d(0, 1000)
        fuzzyCompare(yaw(hand), 45, 1e-3)
        fuzzyCompare(arm.position.y, 2, 1e-5)
        fuzzyCompare(arm.position.z, -1, 1e-5)
        fuzzyCompare(hand.position.y, 5, 1e-5)
        fuzzyCompare(yaw(arm), 10, 1e-3)
    }

    function test_controllerSignalAndNoPose() {
        var scene = loaded()
        var door = scene.nodes.find("Door")
        var controller = door.animationController
        var spy = createTemporaryObject(spyComponent, testCase, { target: controller, signalName: "animationStateChanged" })
        var panel = scene.nodes.find("Panel")
        var seen = []
        var probe = function() { seen.push(yaw(panel)) }
        controller.animationStateChanged.connect(probe)
        controller.animationState = Qt.vector2d(0, 1000)
        compare(spy.count, 1)
        // The pose is in place when the signal comes.
        fuzzyCompare(seen[0], -90, 1e-3)
        // Posing again at the same time restores the pose and signals again.
        panel.rotation = Qt.quaternion(1, 0, 0, 0)
        controller.animationState = Qt.vector2d(0, 1000)
        compare(spy.count, 2)
        fuzzyCompare(yaw(panel), -90, 1e-3)
        // (-1, 0) poses nothing.
        panel.rotation = Qt.quaternion(1, 0, 0, 0)
        controller.animationState = Qt.vector2d(-1, 0)
        fuzzyCompare(yaw(panel), 0, 1e-3)
        controller.animationStateChanged.disconnect(probe)
    }

    Component {
        id: standaloneComponent
        Item {
            property alias animation: animation
            NodeAnimation { id: animation }
        }
    }

    function test_nodeAnimationStandalone() {
        var scene = loaded()
        var panel = scene.nodes.find("Panel")
        var track = scene.nodes.find("Door").animationTracks[0]
        var holder = createTemporaryObject(standaloneComponent, testCase)
        var animation = holder.animation
        compare(animation.duration, 0)
        animation.track = track
        compare(animation.duration, 1000)
        animation.speed = 4
        compare(animation.duration, 250)
        var stopped = createTemporaryObject(spyComponent, testCase, { target: animation, signalName: "stopped" })
        animation.running = true
        verify(animation.running)
        stopped.wait(3000)
        fuzzyCompare(yaw(panel), -90, 1e-3)
        compare(track.controller.animationState, Qt.vector2d(0, 1000))

        // Looping without end keeps running until stopped.
        animation.loops = Animation.Infinite
        var poses = createTemporaryObject(spyComponent, testCase, { target: track.controller, signalName: "animationStateChanged" })
        animation.running = true
        tryVerify(function() { return poses.count > 30 }, 5000)
        verify(animation.running)
        animation.running = false
    }

    Component {
        id: statesComponent
        Item {
            id: root
            property var controller
            property var track
            property real speed: 1
            property alias transition: transition
            states: [
                State {
                    name: "shut"
                    QtQuickStateChangesList {
                        PropertyChanges { target: root.controller; animationState: Qt.vector2d(0, 0) }
                    }
                },
                State {
                    name: "open"
                    QtQuickStateChangesList {
                        PropertyChanges { target: root.controller; animationState: Qt.vector2d(0, 1000) }
                    }
                }
            ]
            transitions: Transition {
                id: transition
                from: "shut"; to: "open"; reversible: true
                NodeAnimation { id: animation; track: root.track; speed: root.speed }
            }
        }
    }

    function test_nodeAnimationInTransition() {
        var scene = loaded()
        var door = scene.nodes.find("Door")
        var panel = scene.nodes.find("Panel")
        var item = createTemporaryObject(statesComponent, testCase,
                                         { controller: door.animationController, track: door.animationTracks[0], speed: 2 })
        compare(item.transition.animations[0].duration, 500)
        item.state = "shut"
        fuzzyCompare(yaw(panel), 0, 1e-3)

        var times = []
        var probe = function() { times.push(door.animationController.animationState.y) }
        door.animationController.animationStateChanged.connect(probe)
        item.state = "open"
        verify(item.transition.running)
        tryCompare(item.transition, "running", false, 3000)
        fuzzyCompare(yaw(panel), -90, 1e-3)
        compare(door.animationController.animationState, Qt.vector2d(0, 1000))
        // It played through intermediate times, not a jump.
        verify(times.some(function(t) { return t > 0 && t < 1000 }), JSON.stringify(times))

        // Backwards through the reversible transition.
        times = []
        item.state = "shut"
        verify(item.transition.running)
        tryCompare(item.transition, "running", false, 3000)
        fuzzyCompare(yaw(panel), 0, 1e-3)
        verify(times.some(function(t) { return t > 0 && t < 1000 }), JSON.stringify(times))
        door.animationController.animationStateChanged.disconnect(probe)
    }

    Component {
        id: changesComponent
        Item {
            id: root
            property var material
            property var list: [first, second]
            property real first: 1
            property real second: 2
            states: State {
                name: "on"
                QtQuickStateChangesList {
                    PropertyChanges { target: root.material; opacity: 0.25 }
                    PropertyChanges { target: root; first: 10 }
                }
                QtQuickStateChangesList {
                    id: assigned
                    changes: [secondChange]
                }
            }
            PropertyChanges { id: secondChange; target: root; second: 20 }
        }
    }

    function test_stateChangesList() {
        var scene = loaded()
        var material = scene.nodes.find("Panel").model.material
        var item = createTemporaryObject(changesComponent, testCase, { material: material })
        item.state = "on"
        fuzzyCompare(material.opacity, 0.25, 1e-6)
        compare(item.first, 10)
        compare(item.second, 20)
        item.state = ""
        fuzzyCompare(material.opacity, 1, 1e-6)
        compare(item.first, 1)
        compare(item.second, 2)
    }
}
