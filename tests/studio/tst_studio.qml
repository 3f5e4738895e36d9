import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0

// The studio's members, children, records and ambient names, from host
// documents whose root is a studio.
TestCase {
    id: testCase
    name: "Studio"
    when: windowShown

    readonly property url tracksScene: Qt.resolvedUrl("fixtures/tracks.gltf")
    property var savedOutputSize

    // A scene with tracks of 1200 ms (Door) and 800 ms (Lift), switched by
    // NodeAnimations that the host binds through the studio's ambient scene.
    Component {
        id: trackStudio

        Kinoset {
            id: studio

            readonly property bool ready: status === Scene.Ready
            readonly property var door: ready ? __kinosetScene.findNode("Door") : null
            readonly property var lift: ready ? __kinosetScene.findNode("Lift") : null
            property alias doorAnimation: doorAnimation
            property alias liftAnimation: liftAnimation

            readonly property var doorTrack: door ? door.animationTracks[0] : null

            // Takes the states' changes until the scene has loaded.
            QtObject {
                id: notLoaded
                property vector2d animationState
            }

            states: [
                State {
                    name: "Shut"
                    PropertyChanges {
                        target: studio.doorTrack ? studio.doorTrack.controller : notLoaded
                        animationState: Qt.vector2d(0, 0)
                    }
                },
                State {
                    name: "Open"
                    PropertyChanges {
                        target: studio.doorTrack ? studio.doorTrack.controller : notLoaded
                        animationState: Qt.vector2d(0, studio.doorTrack ? studio.doorTrack.duration : 0)
                    }
                }
            ]
            transitions: [
                Transition {
                    from: "Shut"
                    to: "Open"
                    NodeAnimation { id: doorAnimation; track: studio.door ? studio.door.animationTracks[0] : null }
                },
                Transition {
                    from: "Open"
                    to: "Shut"
                    NodeAnimation { id: liftAnimation; track: studio.lift ? studio.lift.animationTracks[0] : null }
                }
            ]
        }
    }

    // A studio on which the host declared nothing: automatic mode.
    Component {
        id: emptyStudio
        Kinoset {}
    }

    // Objects declared in a host document whose root is a studio reach it
    // through the ambient names; a declared group uses the studio's members.
    Component {
        id: hostDocument

        Kinoset {
            id: studio

            property alias probe: probe
            property alias cam: cam
            property alias skinGroup: skinGroup
            property alias hostMediaNode: hostMediaNode

            sceneSource: testCase.tracksScene
            skinStateGroup: skinGroup
            mediaNodes: [hostMediaNode]

            QtObject {
                id: probe
                property var studio: __kinoset
                property var scene: __kinosetScene
                property bool transitions: __kinosetEnableTransitions
            }

            QtObject {
                id: hostMediaNode
                property string name: "Screen_Left"
            }

            KsStateGroup {
                id: cam
                kinoset: studio
                groupName: "Cam"
                states: [State { name: "c1" }, State { name: "c2" }]
            }

            KsStateGroup {
                id: skinGroup
                states: [State { name: "Day" }, State { name: "Night" }]
            }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function initTestCase() {
        savedOutputSize = mixer.outputSize
    }

    function cleanup() {
        mixer.outputSize = savedOutputSize
    }

    function loaded(component, properties) {
        var studio = createTemporaryObject(component, testCase, properties || {})
        verify(studio)
        if (studio.sceneSource != "")
            tryCompare(studio, "status", Scene.Ready, 10000)
        return studio
    }

    function test_outputAspect_data() {
        return [
            { tag: "1920 x 1080", size: Qt.size(1920, 1080), aspect: 16 / 9 },
            { tag: "4:3", size: Qt.size(1024, 768), aspect: 4 / 3 },
            { tag: "no output size", size: undefined, aspect: 16 / 9 },
            { tag: "empty output size", size: Qt.size(0, 0), aspect: 16 / 9 }
        ]
    }

    function test_outputAspect(data) {
        mixer.outputSize = data.size
        var studio = loaded(emptyStudio)
        fuzzyCompare(studio.outputAspect, data.aspect, 1e-9)
        compare(studio.iconViewItem.height, 200)
        fuzzyCompare(studio.iconViewItem.width, 200 * data.aspect, 1e-6)
        compare(studio.sceneViewItem.height, 1080)
        fuzzyCompare(studio.sceneViewItem.width, 1080 * data.aspect, 1e-6)
        if (data.size === undefined)
            fuzzyCompare(studio.iconViewItem.width, 355.5555, 1e-3)
        // The studio follows the mixer's output while it lives.
        mixer.outputSize = Qt.size(1000, 1000)
        compare(studio.outputAspect, 1)
    }

    function test_defaults() {
        var studio = loaded(emptyStudio)
        compare(studio.controls, "auto")
        compare(studio.kinoset, studio)
        compare(studio.__kinoset, studio)
        compare(studio.__kinosetScene, studio.scene)
        compare(studio.groupName, "main")
        compare(studio.state, "")
        compare(studio.currentStateGroup, studio)
        compare(studio.currentStateId, "")
        compare(studio.cameraNode, null)
        fuzzyCompare(studio.minimumAspect, 0.3125, 1e-9)
        fuzzyCompare(studio.maximumAspect, 64 / 9, 1e-9)
        compare(studio.autoNamePrefix, "State ")
        compare(studio.createControls, false)
        compare(studio.createFile, true)
        compare(studio.skin, "")
        compare(studio.skins, [])
        compare(studio._mediaNodes, [])
        compare(studio.info, [])
        compare(studio.getState("A"), null)
        compare(studio.getState(), null)
        compare(studio.getStateByIndex(0), null)
        compare(studio.getStateByName("A"), undefined)
        compare(studio.controlModel, [])
    }

    function test_controlsGivenByHost() {
        var studio = loaded(emptyStudio, { controls: "1,3" })
        compare(studio.controls, "1,3")
        compare(studio.controlModel, ["1", "3"])
    }

    function test_sceneAndCamera() {
        var studio = loaded(trackStudio, { sceneSource: tracksScene })
        compare(studio.message, studio.scene.message)
        verify(studio.cameraNode)
        compare(studio.cameraNode.name, "Cam")
        compare(studio.iconViewItem.children[0].camera, studio.cameraNode.camera)
        compare(studio.sceneViewItem.children[0].scene, studio.scene)
        verify(String(studio.dataDir).indexOf("tracks.gltf.data/") > 0)
        compare(studio.iconDir, studio.dataDir + "Icons/")
        compare(studio.controlUrl, studio.dataDir + "control.json")

        compare(studio.scene.findNode("Door").name, "Door")
        ignoreWarning("Can't find a scene node 'Nowhere'")
        compare(studio.scene.findNode("Nowhere"), undefined)
        ignoreWarning("Can't find a scene node 'Nowhere'")
        compare(studio.scene.getChildrenNames("Nowhere"), [])
        compare(studio.scene.getChildrenNames("Door"), [])
    }

    function test_speeds() {
        var studio = loaded(trackStudio, { sceneSource: tracksScene })
        // Track times come from the file as 32-bit floats.
        fuzzyCompare(studio.doorAnimation.duration, 1200, 0.01)
        fuzzyCompare(studio.liftAnimation.duration, 800, 0.01)
        studio.initAnimation()
        fuzzyCompare(studio.averAnimationTime, 1000, 0.01)
        compare(studio.animationTime, studio.averAnimationTime)
        compare(studio.doorAnimation.speed, 1)
        compare(studio.liftAnimation.speed, 1)

        // The states' changes reach the door once the scene has loaded.
        studio.setState("Shut", 0)
        studio.animationTime = 2 * studio.averAnimationTime
        compare(studio.doorAnimation.speed, 0.5)
        compare(studio.liftAnimation.speed, 0.5)
        studio.setState("Open")
        compare(studio.hasRunningTransition, true)
        fuzzyCompare(studio.currentTransitionDuration, 2400, 0.01)
        tryCompare(studio, "hasRunningTransition", false, 5000)
        compare(studio.door.animationController.animationState.x, 0)
        fuzzyCompare(studio.door.animationController.animationState.y, 1200, 0.01)

        studio.animationTime = 0
        compare(studio.doorAnimation.speed, 0)
        studio.setState("Shut")
        compare(studio.hasRunningTransition, false)
        compare(studio.stateChangedWithTransition, false)
    }

    function test_hostDocument() {
        var studio = loaded(hostDocument)
        compare(studio.probe.studio, studio)
        compare(studio.probe.scene, studio.scene)
        compare(studio.probe.transitions, true)
        studio.enableTransitions = false
        compare(studio.probe.transitions, false)

        // The host's media nodes are the ones in use.
        compare(studio._mediaNodes, [studio.hostMediaNode])

        // The skin group has no owning studio: it changes its own state only.
        compare(studio.skin, "Day")
        compare(studio.skins, ["Day", "Night"])
        studio.skinGroup.setState("Night")
        compare(studio.skin, "Night")
        compare(studio.stateName, "c1")
    }

    function test_everyGroupWritesTheStudioStateName() {
        var studio = loaded(hostDocument)
        var updates = createTemporaryObject(spyComponent, testCase, { target: studio, signalName: "updateState" })
        // The declared group selected its first state and named it on the studio.
        compare(studio.cam.state, "c1")
        compare(studio.stateName, "c1")
        studio.cam.setState("c2", false)
        compare(studio.stateName, "c2")
        compare(updates.count, 1)
        compare(updates.signalArguments[0][0], "c2")

        // Since a group has named a state, the studio's own group selects no
        // initial state when it gets states later.
        studio.states = [Qt.createQmlObject("import QtQuick 2.0; State { name: 'Late' }", studio)]
        studio.updateGroupStates()
        compare(studio.stateNames, ["Late"])
        compare(studio.state, "")
    }

    // A group's running flag (set by node states) is announced by the
    // studio's signal of the same name; on a plain group the name is the flag.
    function test_subGroupRunning() {
        var studio = loaded(hostDocument)
        var running = createTemporaryObject(spyComponent, testCase, { target: studio, signalName: "stateRunning" })
        verify(running.valid)
        studio.cam.setStateRunning(true)
        compare(studio.cam.stateRunning, true)
        compare(studio.cam.hasRunningTransition, true)
        compare(studio.hasRunningTransition, false)
        compare(running.count, 1)
        compare(running.signalArguments[0][0], true)
        compare(running.signalArguments[0][1], "c1")
        studio.cam.setStateRunning(false)
        compare(studio.cam.stateRunning, false)
        compare(running.count, 2)
        compare(running.signalArguments[1][0], false)
        // A group without an owning studio announces nothing.
        studio.skinGroup.setStateRunning(true)
        compare(studio.skinGroup.hasRunningTransition, true)
        compare(running.count, 2)
    }

    function test_currentStateIdFollowsSubGroups() {
        var studio = loaded(hostDocument)
        studio.info = { states: [
            { id: "c1", name: "Close", group: "Cam" },
            { id: "c2", name: "Far", group: "Cam" }
        ] }
        studio.stateGroups = { "Cam": studio.cam }
        compare(studio.currentStateGroup, studio)
        studio.cam.setState("c2", 0)
        compare(studio.stateGroupName, "Cam")
        compare(studio.currentStateGroup, studio.cam)
        compare(studio.currentStateId, "c2")
        compare(studio.getCurrentState(), "c2")
        compare(studio.getState().name, "Far")
        compare(studio.stateName, "Far")
        compare(studio.cam.stateName, "Far")
        studio.cam.setState("c1", 0)
        compare(studio.currentStateId, "c1")
        studio.stateGroupName = ""
        compare(studio.currentStateId, "")
    }

    function test_records() {
        var studio = loaded(emptyStudio)
        var p = Qt.vector3d(1, 2, 3)
        studio.info = { states: [
            { id: "1", name: "State 1" },
            { id: "Open1", name: "Open" },
            { id: "Open2", name: "Open" }
        ] }
        compare(studio.getState("Open1").name, "Open")
        compare(studio.getState("missing"), null)
        compare(studio.getStateByName("Open").id, "Open1")
        compare(studio.getStateByIndex(0).id, "1")
        compare(studio.getStateByIndex(3), null)
        compare(studio.getStateByIndex(-1), null)
        var copy = studio.vector(p)
        compare(copy, p)
        copy.x = 5
        compare(p.x, 1)
    }

    // The State and Transition objects that the records turn into.
    function test_recordObjects() {
        var studio = loaded(trackStudio, { sceneSource: tracksScene })
        var track = studio.door.animationTracks[0]
        studio.stateInstances.model = [
            { id: "Open", name: "Open", group: "Door", track: track, time: track.duration },
            { id: "State", name: "State", group: "root" }
        ]
        studio.transInstances.model = [{ from: "Shut", to: "Open", track: track, noreversible: true }]
        compare(studio.stateInstances.count, 2)
        var open = studio.stateInstances.objectAt(0)
        compare(open.name, "Open")
        compare(open.group, "Door")
        compare(studio.stateInstances.objectAt(1).group, "root")
        var transition = studio.transInstances.objectAt(0)
        compare(transition.from, "Shut")
        compare(transition.to, "Open")
        compare(transition.reversible, false)
        compare(transition.animations.length, 1)
        compare(transition.animations[0].track, track)
        fuzzyCompare(transition.animations[0].duration, 1200, 0.01)
    }
}
