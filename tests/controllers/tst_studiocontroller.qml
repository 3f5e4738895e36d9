import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Serialization 1.0
import "../scan/GltfWriter.js" as Gltf
import "../scan/StudioFixture.js" as Fixture

// The studio's joystick controller coming home on the studio's own state
// changes, and look-at nodes facing the camera.
TestCase {
    id: testCase
    name: "StudioControllers"
    when: windowShown

    property string sceneUrl: Fixture.sceneUrl(Serialization, buildDir, "controllers", Gltf.text({ nodes: [
        { name: "Cam", translation: [0, 1, 0], camera: { yfov: 40 } },
        { name: "Sign", translation: [2, 0, 3], mesh: { material: "Paint" } },
        { name: "Box", translation: [-1, 0, 2], mesh: { material: "Wood" } } ] }))

    // Authored mode: states of the studio's own group.
    Component {
        id: authoredComponent
        Kinoset {
            id: studio
            sceneSource: testCase.sceneUrl
            animationTime: 200
            property alias lookAt: lookAt
            LookAtCamera { id: lookAt; nodeName: "Sign" }
            states: [ State { name: "A" }, State { name: "B" } ]
            transitions: Transition {
                NumberAnimation { id: fade; duration: 200 }
            }
        }
    }

    function open() {
        var studio = createTemporaryObject(authoredComponent, testCase)
        tryCompare(studio, "status", Scene.Ready, 5000)
        return studio
    }

    function test_stateChangeBringsTheNodeHome_data() {
        return [
            { tag: "with transition", transition: true, animated: true },
            { tag: "without", transition: false, animated: false },
        ]
    }

    function test_stateChangeBringsTheNodeHome(data) {
        var studio = open()
        var controller = studio.joystickNodeController
        var box = studio.scene.nodes.find("Box")
        var home = box.position
        var start = Qt.vector3d(home.x, home.y, home.z)
        controller.node = box
        box.position = Qt.vector3d(9, 9, 9)
        studio.setState(studio.state === "A" ? "B" : "A", data.transition)
        compare(controller.restoreAnimation.running, data.animated)
        tryCompare(controller.restoreAnimation, "running", false, 5000)
        compare(box.position, start)
    }

    function test_lookAtDeclaredBeforeTheLoad() {
        var studio = createTemporaryObject(authoredComponent, testCase)
        compare(studio.lookAt.node, null)          // nothing to find while loading
        tryCompare(studio, "status", Scene.Ready, 5000)
        verify(studio.lookAt.node, "found once the scene has loaded")
        compare(studio.lookAt.node.name, "Sign")
    }

    // dx and dz are the node's world x and z minus the camera's.
    function test_lookAtAngles_data() {
        return [
            { tag: "at the camera's x and z", dx: 0, dz: 0, yaw: 90 },
            { tag: "dx 0, dz below 0", dx: 0, dz: -2, yaw: 180 },
            { tag: "dz 0, dx above 0", dx: 3, dz: 0, yaw: 90 },
            { tag: "dx below 0, dz 0", dx: -3, dz: 0, yaw: -90 },
            { tag: "dz above 0", dx: 0, dz: 2, yaw: 0 },
        ]
    }

    function test_lookAtAngles(data) {
        var studio = open()
        var sign = studio.lookAt.node
        var camera = studio.cameraNode.worldPosition
        sign.position = Qt.vector3d(camera.x + data.dx, 5, camera.z + data.dz)
        var angles = Scene3DUtils.quaternionToEulerAngles(sign.rotation)
        // -180 and 180 are the same turn
        fuzzyCompare(((angles.y - data.yaw) % 360 + 540) % 360 - 180, 0, 1e-3)
        fuzzyCompare(angles.x, 0, 1e-3)
    }
}
