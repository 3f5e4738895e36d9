import QtQuick 2.0
import QtTest 1.2
import Scene3D 1.0

// The authored example (examples/authored/main.qml) run as a host runs it:
// its own States and Transitions, switched through the studio's own group.
TestCase {
    id: testCase
    name: "AuthoredExample"
    when: windowShown

    property Component example: Qt.createComponent("file://" + sourceDir + "/examples/authored/main.qml")

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function createStudio() {
        compare(example.status, Component.Ready, example.errorString())
        var studio = createTemporaryObject(example, testCase)
        verify(studio)
        tryCompare(studio, "status", Scene.Ready, 10000)
        return studio
    }

    function spy(target, signalName) {
        var s = createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
        verify(s.valid)
        return s
    }

    function cameraTime(studio) {
        return studio.cameraNode.animationController.animationState
    }

    function test_authoredMode() {
        var studio = createStudio()
        compare(studio.controls, "")
        compare(studio.createControls, false)
        compare(studio.controlModel, [])
        compare(studio.nodeStates, [])
        compare(studio.stateNames, ["Wide", "Left", "Right", "Backstage"])
        compare(studio.state, "Wide")
        compare(studio.stateName, "Wide")
        compare(studio.skin, "Day")
        compare(studio.skins, ["Day", "Night"])
        // Timed from the two transitions once the tracks were bound.
        fuzzyCompare(studio.averAnimationTime, 2000, 0.01)
        compare(cameraTime(studio), Qt.vector2d(0, 0))
    }

    function test_switching() {
        var studio = createStudio()
        var running = spy(studio, "stateRunning")
        var position = studio.cameraNode.position
        var start = Qt.vector3d(position.x, position.y, position.z)
        compare(studio.hasTransitionToState, { Wide: false, Left: true, Right: false, Backstage: false })

        studio.animationTime = 400
        hostLog.clear()
        studio.setState("Left")
        compare(studio.stateChangedWithTransition, true)
        compare(studio.hasRunningTransition, true)
        compare(studio.stateChangeEnabled, false)
        compare(running.count, 1)
        fuzzyCompare(studio.currentTransitionDuration, 400, 1)
        tryVerify(function() { return studio.transitionProgress > 0 && studio.transitionProgress < 1 })
        tryCompare(studio, "hasRunningTransition", false)
        compare(running.count, 2)
        compare(running.signalArguments[1][0], false)
        compare(running.signalArguments[1][1], "Left")
        compare(hostLog.lines, ["state running true Left", "state running false Left"])
        compare(studio.transitionProgress, 0)
        compare(cameraTime(studio).x, 0)
        fuzzyCompare(cameraTime(studio).y, 2000, 0.01)
        verify(!studio.cameraNode.position.fuzzyEquals(start, 0.01))

        // Right is reached from Left with the camera's second track and the door.
        compare(studio.hasTransitionToState, { Wide: true, Left: false, Right: true, Backstage: false })
        studio.setState("Right", false)
        compare(studio.hasRunningTransition, false)
        compare(cameraTime(studio).x, 1)
        compare(studio.doorNode.animationController.animationState, Qt.vector2d(0, 0))

        // No transition leads from Right to Wide: the change runs at once.
        compare(studio.hasTransitionToState["Wide"], false)
        studio.setState("Wide")
        compare(studio.stateChangedWithTransition, false)
        compare(studio.hasRunningTransition, false)
        compare(cameraTime(studio), Qt.vector2d(0, 0))
        compare(studio.prevState, "Right")
    }

    function test_refusesDisabledState() {
        var studio = createStudio()
        studio.setState("Backstage")
        compare(studio.state, "Wide")
        studio.disabledStates = []
        studio.setState("Backstage")
        compare(studio.state, "Backstage")
    }

    function test_skin() {
        var studio = createStudio()
        var lights = studio.lightBars
        verify(lights.enabled)
        var glass = studio.scene.nodes.find("GlassPanel").model.uniqueMaterials[0]
        var screen = studio.scene.nodes.find("Screen_Left").model.materials[0]
        var glassOpacity = glass.opacity
        var screenTexture = screen.diffuseTexture
        studio.skinGroup.setState("Night")
        compare(studio.skin, "Night")
        compare(lights.enabled, false)
        fuzzyCompare(glass.opacity, 0.3, 1e-6)
        verify(String(screen.diffuseTexture.url).indexOf("night-poster.png") >= 0, screen.diffuseTexture.url)
        // The skin group has no owning studio: the studio's state is untouched.
        compare(studio.stateName, "Wide")
        studio.skinGroup.setState("Day")
        compare(glass.opacity, glassOpacity)
        verify(screen.diffuseTexture === screenTexture)
    }
}
