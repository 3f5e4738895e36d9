import QtQuick 2.0
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0
import Kinoset 1.0
import "GltfWriter.js" as Gltf
import "StudioFixture.js" as Fixture

TestCase {
    id: testCase
    name: "Building"
    when: windowShown

    Component { id: studioComponent; Kinoset {} }

    Component {
        id: skinnedStudio
        Kinoset {
            skinStateGroup: KsStateGroup {
                states: [ State { name: "Day" }, State { name: "Night" } ]
            }
        }
    }

    Component {
        id: hostMediaStudio
        Kinoset {
            mediaNodes: [ QtObject {} ]
        }
    }

    function studioOn(nodes, properties, component) {
        var props = properties || {}
        props.sceneSource = Fixture.sceneUrl(Serialization, buildDir, "building", Gltf.text({ nodes: nodes }))
        props.createControls = true
        var studio = createTemporaryObject(component || studioComponent, testCase, props)
        tryCompare(studio, "status", Scene.Ready)
        return studio
    }

    function built(nodes, properties, component) {
        var studio = studioOn(nodes, properties, component)
        studio._loadScene()
        return studio
    }

    function camera(tracks) {
        return { name: "Camera", camera: { yfov: 40 }, translation: [0, 1, 5], tracks: tracks || [] }
    }

    function track(name, duration) {
        return { name: name, duration: duration || 1000 }
    }

    function ids(list) {
        return list.map(function (record) { return record.id })
    }

    function test_twoStateGroupToggles() {
        var studio = built([camera(), { name: "Door", tracks: [track("Open_to_Shut")] }])
        var door = studio.stateGroups["Door"]
        compare(door.groupName, "Door")
        compare(door.kinoset, studio)
        compare(door.stateNames, ["Open", "Shut"])
        compare(door.state, "Open")
        compare(ids(studio.controlModel), ["Shut"])

        studio.setStateByName("Shut")
        verify(door.hasRunningTransition)
        compare(ids(studio.controlModel), ["Shut"], "swapped when the change has run out")
        tryCompare(door, "hasRunningTransition", false, 3000)
        compare(door.state, "Shut")
        compare(ids(studio.controlModel), ["Open"])

        studio.setGroupState(studio.getState("Open"), false)
        compare(ids(studio.controlModel), ["Shut"], "a change at once swaps too")
        studio.setCurrentState("Shut")
        compare(door.state, "Shut")
        compare(ids(studio.controlModel), ["Shut"], "a silent change does not swap")
        studio.sceneControls = studio.info.states
        compare(ids(studio.controlModel), ["Open"], "every assignment recomputes")
    }

    function test_threeStatesAllShown() {
        var studio = built([camera([track("1_to_2"), track("2_to_3")])])
        compare(Object.keys(studio.stateGroups), ["Camera"])
        var group = studio.stateGroups["Camera"]
        compare(group.stateNames, ["1", "2", "3"])
        compare(group.transitions.length, 2)
        compare(group.state, "1")
        compare(ids(studio.controlModel), ["1", "2", "3"])
        compare(studio.groupName, "main", "the studio's own group got no states")
        compare(studio.stateNames, [])

        studio.setStateByIndex(2)
        tryCompare(group, "hasRunningTransition", false, 5000)
        compare(group.state, "3")
        compare(ids(studio.controlModel), ["1", "2", "3"])
    }

    function test_reversibility() {
        var studio = built([camera(),
            { name: "Cam", tracks: [track("A_to_B"), track("B_to_A"), track("C_to_D"), track("Pose", 1)] }])
        var marks = studio.info.transitions.map(function (t) { return [t.from, t.to, !!t.noreversible] })
        compare(marks, [["A", "B", true], ["B", "A", true], ["C", "D", false], ["Pose1", "Pose1", true]])
        for (var i = 0; i < studio.transInstances.count; ++i) {
            var transition = studio.transInstances.objectAt(i)
            compare(transition.reversible, !studio.info.transitions[i].noreversible)
            compare(transition.from, studio.info.transitions[i].from)
            compare(transition.animations[0].track, studio.info.transitions[i].track)
        }
    }

    // A transition goes to the group of the node its track drives; the
    // shared states belong to the node met first.
    function test_transitionsByTrackNode() {
        var studio = built([camera(), { name: "A", tracks: [track("1_to_2")] }, { name: "B", tracks: [track("1_to_2")] }])
        compare(Object.keys(studio.stateGroups), ["A", "B"])
        compare(studio.stateGroups["A"].stateNames, ["1", "2"])
        compare(studio.stateGroups["A"].transitions.length, 1)
        compare(studio.stateGroups["B"].stateNames, [])
        compare(studio.stateGroups["B"].transitions.length, 1)
    }

    function test_sharedNameAndIndexes() {
        var studio = built([camera([track("03_to_5")]), { name: "Door", tracks: [track("3_to_4")] }])
        var shared = studio.info.states.filter(function (s) { return s.name === "State 3" })
        compare(shared.length, 2)
        studio.setStateByName("State 3", false)
        compare(studio.currentStateId, shared[0].id)
        compare(studio.stateGroupName, shared[0].group)

        var before = [studio.stateGroupName, studio.currentStateId]
        studio.setStateByIndex(studio.info.states.length)
        studio.setStateByIndex(-1)
        studio.setStateByName("State 9")
        studio.setGroupState(null)
        compare([studio.stateGroupName, studio.currentStateId], before)

        var last = studio.info.states[studio.info.states.length - 1]
        studio.setStateByIndex(studio.info.states.length - 1, false)
        compare(studio.currentStateId, last.id)
    }

    function test_setCurrentState() {
        var studio = built([camera([track("1_to_2")]), { name: "Door", tracks: [track("Open_to_Shut")] }])
        studio.setCurrentState("Shut")
        compare(studio.stateGroupName, "Door")
        var controls = ids(studio.controlModel)
        studio.setCurrentState("2")
        compare(studio.stateGroupName, "Camera")
        compare(studio.currentStateGroup, studio.stateGroups["Camera"])
        compare(studio.getCurrentState(), "2")
        compare(studio.currentStateId, "2")
        compare(studio.stateGroups["Camera"].hasRunningTransition, false)
        compare(studio.stateGroups["Camera"].stateChangedWithTransition, false)
        compare(ids(studio.controlModel), controls)
        studio.setCurrentState("nothing")
        compare(studio.currentStateId, "2")
    }

    function test_variantSets() {
        var studio = studioOn([camera(), { name: "desk@1" },
                               { name: "desk@2", children: [ { name: "leg" } ] }, { name: "desk@3" },
                               { name: "screen" }, { name: "screen@big" }, { name: "10@a" }, { name: "7@b" },
                               { name: "07@c" }, { name: "@ALL" }, { name: "!@x" }])
        studio.loadStates()
        var scene = studio.scene
        scene.findNode("desk@3").enabled = false
        studio.updateNodes()
        var sets = studio.selectStates.map(function (set) {
            return set.map(function (nodeState) { return nodeState.node.name })
        })
        compare(sets, [["7@b"], ["10@a"], ["Camera"], ["!@x"], ["07@c"], ["@ALL"], ["desk@1", "desk@2", "desk@3"],
                       ["screen", "screen@big"]])
        compare(["desk@1", "desk@2", "leg", "desk@3", "screen", "screen@big"].map(function (name) {
            return scene.findNode(name).enabled
        }), [true, false, false, false, true, false])

        // With none or one enabled, a set is left as it is.
        scene.findNode("desk@1").enabled = false
        studio.updateNodes()
        compare(["desk@1", "desk@2", "desk@3"].map(function (name) { return scene.findNode(name).enabled }),
                [false, false, false])
    }

    // A building after an edit makes the objects of the records it changed:
    // the other groups keep their objects and their states, and the current
    // group keeps its state.
    function test_buildingAfterAnEdit() {
        var studio = built([camera([track("1_to_2")]), { name: "Door", tracks: [track("Open_to_Shut")] }])
        var cameraGroup = studio.stateGroups["Camera"]
        var door = studio.stateGroups["Door"]
        studio.setCurrentState("Shut")
        studio.setCurrentState("2")
        var doorObjects = [door.states[0], door.states[1], door.transitions[0]]
        var cameraStates = [cameraGroup.states[0], cameraGroup.states[1]]
        var cameraTransition = cameraGroup.transitions[0]

        // State 1 at another time point of its track: its State is made
        // anew, the one of State 2 and the transition serve again.
        studio.getState("1").time = 250
        studio.updateInfo()
        compare([door.states[0], door.states[1], door.transitions[0]], doorObjects)
        compare([door.state, door.stateName], ["Shut", "Shut"])
        compare(cameraGroup.states.length, 2)
        verify(cameraGroup.states[0] !== cameraStates[0], "the changed record's State is new")
        compare(cameraGroup.states[0].name, "1")
        compare(cameraGroup.states[1], cameraStates[1])
        compare(cameraGroup.transitions[0], cameraTransition)
        compare([cameraGroup.state, cameraGroup.stateName], ["2", "State 2"])
        compare(studio.stateGroupName, "Camera")
        compare(studio.stateName, "State 2")

        // The new State takes the record's time point when entered.
        var controller = cameraTransition.animations[0].track.controller
        studio.setCurrentState("1")
        compare(cameraGroup.state, "1")
        tryVerify(function () { return controller.animationState.y === 250 }, 5000, "the track at 250 ms")

        // A transition made irreversible by an opposite one is made anew.
        studio.info.transitions.push({ from: "2", to: "1", track: cameraTransition.animations[0].track,
                                       group: "Camera" })
        studio.updateInfo()
        verify(cameraGroup.transitions[0] !== cameraTransition, "the changed transition is new")
        compare(cameraGroup.transitions.length, 2)
        compare([cameraGroup.transitions[0].reversible, cameraGroup.transitions[1].reversible], [false, false])
        compare([door.states[0], door.states[1], door.transitions[0]], doorObjects)
    }

    function test_subGroupsKeptAcrossBuildings() {
        var studio = built([camera([track("1_to_2")]), { name: "Door", tracks: [track("Open_to_Shut")] }])
        var cameraGroup = studio.stateGroups["Camera"]
        var door = studio.stateGroups["Door"]
        studio.setCurrentState("Shut")
        studio.setCurrentState("2")
        var oldStates = cameraGroup.states[0]
        studio.updateInfo()
        compare(studio.stateGroups["Camera"], cameraGroup)
        compare(studio.stateGroups["Door"], door)
        verify(cameraGroup.states[0] === oldStates, "the State objects of unchanged records serve again")
        compare([cameraGroup.state, cameraGroup.stateName], ["2", "State 2"])
        compare([door.state, door.stateName], ["Shut", "Shut"])
        compare(studio.stateGroupName, "Camera")
        compare(studio.stateName, "State 2")
        compare(ids(studio.controlModel), ["1", "Open"])

        // A new scan with fewer groups: a group left out holds nothing.
        studio.sceneSource = Fixture.sceneUrl(Serialization, buildDir, "building",
                                              Gltf.text({ nodes: [camera([track("1_to_2")])] }))
        tryCompare(studio.scene, "status", Scene.Ready)
        studio._loadScene()
        compare(studio.stateGroups["Door"], door)
        compare(door.stateNames, [])
        compare(door.states.length, 0)
        compare(studio.stateGroups["Camera"], cameraGroup)
        compare(cameraGroup.state, "2", "kept its state")
        compare(ids(studio.controlModel), ["1"])
    }

    function test_updateNodesAgain() {
        var studio = built([camera([track("1_to_2")]), { name: "screen" }])
        var first = studio.nodeStates.slice()
        compare(first.length, 2)
        studio.updateNodes()
        compare(studio.nodeStates.length, 2)
        compare(studio.nodeStates.map(function (n) { return n.node.name }), ["Camera", "screen"])
        // The node states made before, deleted only later, pose nothing.
        wait(0)
        var screen = studio.scene.findNode("screen")
        var base = studio.getState("2").nodes["screen"].pos0
        studio.getState("2").nodes["screen"].pos = Qt.vector3d(0.001, 0, 0)
        studio.setStateByName("State 2", false)
        fuzzyCompare(screen.position.x, base.x + 1, 1e-4)
    }

    function test_noNodeEntries() {
        var studio = built([{ name: "Door", tracks: [track("Open_to_Shut")] }])
        compare(studio.info.states, [])
        compare(studio.info.transitions, [])
        compare(studio.controlModel, [])
        compare(studio.stateInstances.count, 0)
    }

    function test_mediaNames_data() {
        return [
            { tag: "scanned", medias: "", component: null, names: ["screen1", "screen2", "screen10"] },
            { tag: "listed", medias: "tv,wall", component: null, names: ["tv", "wall"] },
            { tag: "host media nodes", medias: "", component: hostMediaStudio, names: [] },
            { tag: "host media nodes and a list", medias: "tv", component: hostMediaStudio, names: ["tv"] }
        ]
    }

    function test_mediaNames(data) {
        var studio = built([camera(), { name: "screen10", mesh: { material: "M" } },
                            { name: "screen2", mesh: { material: "M" } }, { name: "screen1", mesh: { material: "M" } }],
                           { medias: data.medias }, data.component)
        compare(studio.mediaInstances.model, data.names)
        var model = studio.mediaInstances.model
        studio.updateInfo()
        verify(studio.mediaInstances.model === model, "the same names make no new media nodes")
    }

    function test_skin() {
        var studio = createTemporaryObject(skinnedStudio, testCase)
        compare(studio.skins, ["Day", "Night"])
        compare(studio.skin, "Day")
        studio.setSkin("Night")
        compare(studio.skin, "Night")
        studio.setSkin("Dusk")
        compare(studio.skin, "Night")
        var plain = createTemporaryObject(studioComponent, testCase)
        plain.setSkin("Night")
        compare(plain.skin, "")
    }
}
