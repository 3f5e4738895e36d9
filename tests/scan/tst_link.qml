import QtQuick 2.0
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0
import Kinoset 1.0
import "GltfWriter.js" as Gltf
import "StudioFixture.js" as Fixture

// The link between a studio and the groups and node states it makes: a
// sub-group's change is reported through the studio's signal and its
// progress moves with the change's animations, groups restored one after another leave the current
// group alone until the last, and a group or node state whose owner is no
// studio runs on its own and says so once.
TestCase {
    id: testCase
    name: "StudioLink"
    when: windowShown

    Component { id: studioComponent; Kinoset {} }
    Component { id: groupComponent; KsStateGroup {} }
    Component { id: spyComponent; SignalSpy {} }
    Component { id: samplerComponent; Timer { interval: 3; repeat: true } }

    function spy(target, signalName) {
        var result = createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
        verify(result.valid, signalName)
        return result
    }

    // A camera with two states and three doors of two states each: four
    // sub-groups.
    function studio() {
        var nodes = [{ name: "Camera", camera: { yfov: 40 }, translation: [0, 1, 5],
                       tracks: [{ name: "1_to_2", duration: 1000 }] }]
        var doors = ["DoorA", "DoorB", "DoorC"]
        for (var i = 0; i < doors.length; ++i)
            nodes.push({ name: doors[i], translation: [i, 0, 0],
                         tracks: [{ name: doors[i] + "Open_to_" + doors[i] + "Shut", duration: 600 }] })
        var url = Fixture.sceneUrl(Serialization, buildDir, "link", Gltf.text({ nodes: nodes }))
        var result = createTemporaryObject(studioComponent, testCase, { sceneSource: url })
        tryCompare(result, "status", Scene.Ready)
        result.loadSettings({})
        verify(result.stateGroups && result.stateGroups.DoorA, "the doors have groups")
        return result
    }

    function test_subGroupChangeRunsThroughTheStudio() {
        var set = studio()
        var door = set.stateGroups.DoorB
        var running = spy(set, "stateRunning")
        door.animationTime = 600
        set.setStateByName("DoorBShut", true)
        verify(door.hasRunningTransition)
        // Progress rises while the change runs.
        tryVerify(function () { return door.transitionProgress > 0.05 && door.transitionProgress < 1 }, 2000,
                  "the progress rises while the change runs")
        tryCompare(door, "hasRunningTransition", false, 3000)
        compare(door.state, "DoorBShut")
        compare(set.stateName, "DoorBShut")
        compare(set.stateGroupName, "DoorB")
        // Told on the studio's own signal, when the change starts and ends.
        tryCompare(running, "count", 2)
        compare(running.signalArguments[0][0], true)
        compare(running.signalArguments[1][0], false)
        compare(running.signalArguments[1][1], "DoorBShut")
    }

    // Progress moves with the change's own animations: whenever it is read
    // between two frames, the group's progress is the part of their way
    // that the camera's offsets have come (they move linearly).
    function test_progressMovesWithTheChange() {
        var set = studio()
        var camera = set.stateGroups.Camera
        var nodeState = set.nodeStates[0]
        var from = set.getStateByName("State 1")
        var to = set.getStateByName("State 2")
        verify(from && to, "the camera's two states")
        set.setCurrentState(from.id)
        compare(camera.state, from.id)
        camera.animationTime = 800
        to.nodes.Camera.pos = Qt.vector3d(0.2, 0, 0)
        compare(nodeState.pos.x, from.nodes.Camera.pos.x)
        var start = nodeState.pos.x
        var samples = []
        var sampler = createTemporaryObject(samplerComponent, testCase)
        sampler.triggered.connect(function () {
            if (camera.hasRunningTransition)
                samples.push([(nodeState.pos.x - start) / (0.2 - start), camera.transitionProgress])
        })
        set.setGroupState(to, true)
        verify(camera.hasRunningTransition, "the change runs")
        sampler.start()
        tryCompare(camera, "hasRunningTransition", false, 5000)
        sampler.stop()
        fuzzyCompare(nodeState.pos.x, 0.2, 1e-6)
        verify(samples.length >= 5, "frames sampled: " + samples.length)
        var inside = 0
        for (var i = 0; i < samples.length; ++i) {
            fuzzyCompare(samples[i][1], samples[i][0], 0.002, "sample " + i + " of " + JSON.stringify(samples))
            if (samples[i][1] > 0.05 && samples[i][1] < 0.95)
                ++inside
        }
        verify(inside >= 3, "progress seen on its way: " + JSON.stringify(samples))
    }

    // A group's change is published once it is complete, each name once
    // and in this order (the current group was the camera's): the group's state name, the studio's current
    // group and state name, the studio's updateState, the running flag,
    // the group's state. Whenever one of them is told, every node state
    // holds the state entered and the door's track stands at its time point.
    function test_namesPublishedOnceTheChangeIsComplete_data() {
        return [
            { tag: "at once", transition: false,
              expected: ["door name", "group", "name", "update", "state"] },
            { tag: "with a transition", transition: true,
              expected: ["door name", "group", "name", "update", "running true", "state"] }
        ]
    }

    function test_namesPublishedOnceTheChangeIsComplete(data) {
        var set = studio()
        set.setStateByName("State 1", false)
        var door = set.stateGroups.DoorB
        door.animationTime = 300
        var target = set.getStateByName(door.stateName === "DoorBShut" ? "DoorBOpen" : "DoorBShut")
        var controller = target.track.controller
        var log = []
        var seen = function (what) {
            return function (run) {
                var late = []
                for (var i = 0; i < set.nodeStates.length; ++i) {
                    if (set.nodeStates[i].state !== target)
                        late.push(set.nodeStates[i].node.name)
                }
                if (!data.transition && controller.animationState.y !== target.time)
                    late.push("track")
                log.push(what + (what === "running" ? " " + run : "") + (late.length > 0 ? " before " + late : ""))
            }
        }
        var connections = [[door.stateNameChanged, seen("door name")], [set.stateGroupNameChanged, seen("group")],
                           [set.stateNameChanged, seen("name")], [set.updateState, seen("update")],
                           [set.stateRunning, seen("running")], [door.stateChanged, seen("state")]]
        for (var i = 0; i < connections.length; ++i)
            connections[i][0].connect(connections[i][1])
        // The group's own setState, as its button calls it (setGroupState
        // names the current group before it asks the group).
        door.setState(target.id, data.transition)
        var told = log.slice()
        tryCompare(door, "hasRunningTransition", false, 3000)
        for (i = 0; i < connections.length; ++i)
            connections[i][0].disconnect(connections[i][1])
        compare(told, data.expected)
        compare(door.state, target.id)
        compare(set.stateName, target.name)
    }

    // loadSettings restores the groups one after another; only the last
    // makes itself the current group and names its state: the groups
    // before it change neither (a load that restores one group changes
    // them as often as one that restores three).
    function test_restoredGroupsLeaveTheCurrentGroupAlone() {
        var counts = []
        var records = [{ DoorC: { state: "DoorCShut" } },
                       { DoorA: { state: "DoorAShut" }, DoorB: { state: "DoorBShut" }, DoorC: { state: "DoorCShut" } }]
        for (var i = 0; i < records.length; ++i) {
            var set = studio()
            var names = spy(set, "stateGroupNameChanged")
            var stateNames = spy(set, "stateNameChanged")
            set.loadSettings({ groups: records[i] })
            for (var group in records[i])
                compare(set.stateGroups[group].state, records[i][group].state)
            compare(set.stateGroupName, "DoorC")
            compare(set.stateName, "DoorCShut")
            counts.push([names.count, stateNames.count])
        }
        compare(counts[1], counts[0])
    }

    function test_groupOfAnotherGroupRunsOnItsOwn() {
        var owner = createTemporaryObject(groupComponent, testCase, { groupName: "owner" })
        ignoreWarning("KsStateGroup 'own': its owner gives no studio link; the group runs on its own")
        var group = createTemporaryObject(groupComponent, testCase, { groupName: "own", kinoset: owner })
        // Said once.
        group.kinoset = null
        group.kinoset = owner
        verify(group)
    }
}
