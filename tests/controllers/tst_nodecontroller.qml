import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Joysticks 1.0

// NodeController and JoystickNodeController flying a node of the render
// tests' quads, with the joystick driven through its test input.
TestCase {
    id: testCase
    name: "NodeController"
    when: windowShown

    Scene {
        id: scene
        source: "file://" + sourceDir + "/tests/render/fixtures/quads.gltf"
    }

    Component { id: joystickComponent; Joystick {} }
    Component { id: controllerComponent; JoystickNodeController {} }
    Component { id: plainComponent; NodeController {} }

    function initTestCase() {
        tryCompare(scene, "status", Scene.Ready, 5000)
    }

    function node() {
        var red = scene.nodes.find("Red")
        red.position = Qt.vector3d(0, 0, 0)
        red.rotation = Qt.quaternion(1, 0, 0, 0)
        return red
    }

    function make(axes, buttons) {
        var joystick = createTemporaryObject(joystickComponent, testCase)
        for (var name in axes)
            joystick.setAxis(name, axes[name])
        for (var i = 0; buttons && i < buttons.length; ++i)
            joystick.setButton(buttons[i], true)
        // No node: the velocities are read without anything moving.
        return createTemporaryObject(controllerComponent, testCase, { joystick: joystick })
    }

    function test_velocities_data() {
        return [
            { tag: "x inside the dead zone", axes: { x: 0.09 }, linear: [0, 0, 0], angular: [0, 0, 0] },
            { tag: "x at the dead zone", axes: { x: 0.1 }, linear: [10, 0, 0], angular: [0, 0, 0] },
            { tag: "y pushed forward", axes: { y: -1 }, linear: [0, 0, 100], angular: [0, 0, 0] },
            { tag: "z up", axes: { z: 0.5 }, linear: [0, -50, 0], angular: [0, 0, 0] },
            { tag: "rZ yaws", axes: { rZ: 1 }, linear: [0, 0, 0], angular: [0, 50, 0] },
            { tag: "rZ inside the dead zone", axes: { rZ: -0.09 }, linear: [0, 0, 0], angular: [0, 0, 0] },
            { tag: "rZ at the dead zone", axes: { rZ: 0.1 }, linear: [0, 0, 0], angular: [0, 5, 0] },
            { tag: "rX inside the dead zone", axes: { rX: 0.09 }, linear: [0, 0, 0], angular: [0, 0, 0] },
            { tag: "rX pitches", axes: { rX: 1 }, linear: [0, 0, 0], angular: [-100, 0, 0] },
            { tag: "button 0: y pitches", axes: { y: -1 }, buttons: [0], linear: [0, 0, 0], angular: [100, 0, 0] },
            { tag: "button 0 with rX active: rX pitches", axes: { y: -1, rX: 0.5 }, buttons: [0], linear: [0, 0, 0], angular: [-50, 0, 0] },
        ]
    }

    function test_velocities(data) {
        var controller = make(data.axes, data.buttons)
        fuzzyCompare(controller.linearVelocity.x, data.linear[0], 1e-9)
        fuzzyCompare(controller.linearVelocity.y, data.linear[1], 1e-9)
        fuzzyCompare(controller.linearVelocity.z, data.linear[2], 1e-9)
        compare(controller.angularVelocity, Qt.vector3d(data.angular[0], data.angular[1], data.angular[2]))
    }

    function test_withoutJoystick() {
        var controller = createTemporaryObject(controllerComponent, testCase)
        compare(controller.linearVelocity, Qt.vector3d(0, 0, 0))
        compare(controller.angularVelocity, Qt.vector3d(0, 0, 0))
    }

    // A node turned to yaw 90 degrees goes along +x when pushed forward.
    function test_forwardAlongTheHeading() {
        var controller = make({ y: -1 })
        var red = node()
        red.rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 90, 0))
        controller.enabled = false
        controller.node = red
        fuzzyCompare(controller.linearVelocity.x, 100, 1e-4)
        fuzzyCompare(controller.linearVelocity.z, 0, 1e-4)
    }

    function test_flies() {
        var controller = make({ x: 0.5 })
        var red = node()
        controller.node = red
        tryVerify(function () { return red.position.x > 0.5 }, 5000)
        compare(red.position.y, 0)
        compare(red.position.z, 0)
    }

    // A right stick resting a little off its centre (as real ones do) turns
    // nothing, tick after tick; the left one moves nothing either.
    function test_restingSticksHoldTheNode() {
        var controller = make({ x: 0.05, y: -0.08, rX: 0.06, rZ: 0.09 })
        var red = node()
        controller.node = red
        var ticks = 0
        controller._timer.triggered.connect(function () { ++ticks })
        tryVerify(function () { return ticks >= 20 }, 5000)
        compare(red.rotation, Qt.quaternion(1, 0, 0, 0))
        compare(red.position, Qt.vector3d(0, 0, 0))
    }

    function test_firstTickMovesNothing() {
        var controller = createTemporaryObject(plainComponent, testCase,
                                               { node: node(), linearVelocity: Qt.vector3d(1000, 0, 0) })
        compare(controller._timer.prevTime, -1)
        // Connected after the controller's own handler: sees each tick's result.
        var after = []
        controller._timer.triggered.connect(function () { after.push(controller.node.position.x) })
        tryVerify(function () { return after.length >= 2 }, 5000)
        compare(after[0], 0)
        verify(after[1] > 0)
    }

    function test_buttonOneGoesHome() {
        var controller = make({})
        var red = node()
        controller.node = red
        red.position = Qt.vector3d(3, 2, 1)
        controller.joystick.setButton(1, true)
        compare(red.position, Qt.vector3d(0, 0, 0))
    }

    function test_restoreEased() {
        var controller = createTemporaryObject(plainComponent, testCase, { restoreAnimationDuration: 300 })
        var red = node()
        controller.node = red
        red.position = Qt.vector3d(4, 0, 0)
        controller.restoreNodeState(true)
        verify(controller.restoreAnimation.running)
        compare(controller.restoreAnimation.easing.type, Easing.InOutSine)
        red.position = Qt.vector3d(8, 0, 0)
        controller.restoreNodeState(true)          // ignored while one runs
        compare(controller.restoreAnimation.startPosition, Qt.vector3d(4, 0, 0))
        tryCompare(controller.restoreAnimation, "running", false, 5000)
        compare(red.position, Qt.vector3d(0, 0, 0))
    }

    function test_restoreAtOnceStopsTheAnimation() {
        var controller = createTemporaryObject(plainComponent, testCase, { restoreAnimationDuration: 5000 })
        var red = node()
        controller.node = red
        red.position = Qt.vector3d(4, 0, 0)
        controller.restoreNodeState(true)
        controller.restoreNodeState(false)
        verify(!controller.restoreAnimation.running)
        compare(red.position, Qt.vector3d(0, 0, 0))
    }

    Component { id: spyComponent; SignalSpy {} }
}
