import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Serialization 1.0

// The project's settings record: what saveSettings writes into it and how
// loadSettings applies it (timings, group states, stereo values).
TestCase {
    id: testCase
    name: "Settings"
    when: windowShown

    Component {
        id: studioComponent
        Kinoset {}
    }

    Component {
        id: setComponent
        PersistenceSet { test: testCase }
    }

    function initTestCase() {
        Serialization.removeFile(Serialization.applicationDataDirPath + "/Scene3D")
    }

    function init() {
        hostLog.clear()
    }

    function open(name, settings) {
        var set = createTemporaryObject(setComponent, testCase, { name: name }).create()
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.loadSettings(settings || {})
        return studio
    }

    function otherGroupName(studio) {
        var current = studio.currentStateGroup.groupName
        return current === "Camera" ? "Door" : "Camera"
    }

    function test_savedRecord() {
        var studio = open("record")
        studio.stateGroups.Door.opacityTime = 120
        studio.stateGroups.Door.transition_type = 3
        studio.scene.stereoBase = 0.065
        var record = studio.saveSettings({ mine: 1, skin: "old" })
        compare(record.mine, 1)
        compare(record.skin, "")
        compare(record.state, studio.getCurrentState())
        compare(record.animationTime, studio.animationTime)
        compare(record.opacityTime, studio.opacityTime)
        fuzzyCompare(record.stereoBase, 0.065, 1e-9)
        compare(record.stereoDepth, studio.scene.stereoDepth)
        compare(Object.keys(record.groups).sort(), Object.keys(studio.stateGroups).sort())
        compare(record.groups.Door, { state: studio.stateGroups.Door.state, opacityTime: 120,
                                      transition_duration: studio.stateGroups.Door.animationTime,
                                      transition_type: 3 })
        verify(!record.hasOwnProperty("states"), "the control data goes to the control file")
    }

    // "current" and "other" stand for the group that is current during the
    // load and the other sub-group; before the load under test every
    // sub-group has opacityTime 111, animationTime 222 and transition_type 5,
    // the studio itself 333 and 444.
    function test_timings_data() {
        return [
            { tag: "empty record", record: {},
              current: [300, 222, 5], other: [111, 222, 5] },
            { tag: "record opacity 0 reaches only the current group",
              record: { opacityTime: 0, groups: { current: {}, other: {} } },
              current: [0, 222, 5], other: [111, 222, 5] },
            { tag: "null opacity counts as absent", record: { opacityTime: null, groups: { other: {} } },
              current: [300, 222, 5], other: [111, 222, 5] },
            { tag: "record-level values for listed groups",
              record: { opacityTime: 500, transition_duration: 700, transition_type: 3,
                        groups: { current: {}, other: {} } },
              current: [500, 700, 3], other: [500, 700, 3] },
            { tag: "record-level values skip unlisted groups",
              record: { opacityTime: 500, transition_duration: 700, transition_type: 3, groups: { other: {} } },
              current: [500, 222, 5], other: [500, 700, 3] },
            { tag: "member values win",
              record: { opacityTime: 500, transition_duration: 700, transition_type: 3,
                        groups: { other: { opacityTime: 250, transition_duration: 900, transition_type: 7 } } },
              current: [500, 222, 5], other: [250, 900, 7] },
            { tag: "member zeros are not applied",
              record: { opacityTime: 500, groups: { other: { opacityTime: 0, transition_duration: 0,
                                                             transition_type: 0 } } },
              current: [500, 222, 5], other: [500, 222, 5] },
            { tag: "animationTime goes to the current group",
              record: { animationTime: 1500, groups: { other: {} } },
              current: [300, 1500, 5], other: [111, 222, 5] },
            { tag: "listed current group takes animationTime when its own is 0",
              record: { animationTime: 1500, groups: { current: { transition_duration: 0 } } },
              current: [300, 1500, 5], other: [111, 222, 5] },
            { tag: "animationTime 0 changes nothing", record: { animationTime: 0 },
              current: [300, 222, 5], other: [111, 222, 5] },
            { tag: "unknown group is skipped", record: { groups: { Nowhere: { opacityTime: 9 } } },
              current: [300, 222, 5], other: [111, 222, 5] },
            { tag: "wrong types are skipped", record: { opacityTime: "fast", groups: { other: 4 } },
              warnings: [/'opacityTime' is not a number/, /'groups\.[A-Za-z]+' is not an object/],
              current: [300, 222, 5], other: [111, 222, 5] },
        ]
    }

    function test_timings(data) {
        var studio = open("timings")
        var current = studio.currentStateGroup.groupName
        var other = otherGroupName(studio)
        verify(current === "Camera" || current === "Door", current)
        for (var name in studio.stateGroups) {
            var group = studio.stateGroups[name]
            group.opacityTime = 111
            group.animationTime = 222
            group.transition_type = 5
        }
        studio.opacityTime = 333
        studio.animationTime = 444

        var record = JSON.parse(JSON.stringify(data.record))
        if (record.groups && typeof record.groups === "object") {
            var groups = {}
            for (var key in record.groups)
                groups[key === "current" ? current : key === "other" ? other : key] = record.groups[key]
            record.groups = groups
        }
        for (var i = 0; data.warnings && i < data.warnings.length; ++i)
            ignoreWarning(data.warnings[i])
        studio.loadSettings(record)

        function timings(group) {
            return [group.opacityTime, group.transition_duration, group.transition_type]
        }
        compare(timings(studio.stateGroups[current]), data.current, "current group " + current)
        compare(timings(studio.stateGroups[other]), data.other, "other group " + other)
        compare(studio.opacityTime, 333)
        compare(studio.animationTime, 444)
    }

    function test_stereo_data() {
        return [
            { tag: "values", record: { stereoBase: 0.08, stereoDepth: 3 }, base: 0.08, depth: 3 },
            { tag: "zero is a value", record: { stereoBase: 0, stereoDepth: 0 }, base: 0, depth: 0 },
            { tag: "null keeps", record: { stereoBase: null, stereoDepth: null }, base: 0.05, depth: 2 },
            { tag: "absent keeps", record: {}, base: 0.05, depth: 2 },
        ]
    }

    function test_stereo(data) {
        var studio = open("stereo")
        studio.scene.stereoBase = 0.05
        studio.scene.stereoDepth = 2
        studio.loadSettings(data.record)
        fuzzyCompare(studio.scene.stereoBase, data.base, 1e-9)
        fuzzyCompare(studio.scene.stereoDepth, data.depth, 1e-9)
    }

    // A project saved after a state change opens in that state again, every
    // sub-group in its saved state, and the scene posed accordingly.
    function test_reopensInSavedState() {
        var first = open("reopen")
        first.stateGroups.Door.setState("Shut", 0)
        first.setCurrentState("2")
        var cameraX = first.cameraNode.position.x
        var record = JSON.parse(Serialization.writeToJsonString(first.saveSettings({})))
        compare(record.state, "2")
        compare(record.groups.Camera.state, "2")
        compare(record.groups.Door.state, "Shut")

        hostLog.clear()
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: first.sceneSource })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.loadSettings(record)
        verify(hostLog.lines.indexOf("initialState=" + record.state) >= 0, hostLog.lines.join("\n"))
        compare(studio.stateGroups.Camera.state, "2")
        compare(studio.stateGroups.Door.state, "Shut")
        fuzzyCompare(studio.cameraNode.position.x, cameraX, 1e-4)
        // The saved current state stays current, although a group listed
        // after its own was restored later.
        compare(studio.getCurrentState(), "2")
        compare(studio.currentStateId, "2")
        compare(JSON.parse(Serialization.writeToJsonString(studio.saveSettings({}))).state, "2")
    }

    // The groups' stored states, applied at load, leave the groups, the
    // current group and every node state where selecting them one by one
    // in the record's order leaves them.
    function test_groupStatesAsSelectedInOrder_data() {
        return [
            { tag: "door last", groups: [["Camera", "2"], ["Door", "Shut"]] },
            { tag: "camera last", groups: [["Door", "Shut"], ["Camera", "1"]] },
        ]
    }

    function test_groupStatesAsSelectedInOrder(data) {
        var set = createTemporaryObject(setComponent, testCase, { name: "order" }).create()
        var first = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl })
        tryCompare(first, "status", Scene.Ready, 5000)
        first.loadSettings({})
        // Every state poses every node entry differently.
        var states = first.info.states
        for (var i = 0; i < states.length; ++i) {
            var nodes = states[i].nodes
            var names = Object.keys(nodes)
            for (var j = 0; j < names.length; ++j)
                nodes[names[j]].pos = Qt.vector3d(0.001 * (i + 1), 0.0001 * (j + 1), 0)
        }
        first._controlChanged()
        first.saveSettings({})
        set.flushWrites()
        verify(set.hasControl())

        var record = { groups: {} }
        for (var g = 0; g < data.groups.length; ++g)
            record.groups[data.groups[g][0]] = { state: data.groups[g][1] }
        var reference = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl })
        var loaded = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl })
        tryCompare(reference, "status", Scene.Ready, 5000)
        tryCompare(loaded, "status", Scene.Ready, 5000)
        reference.loadSettings({})
        for (g = 0; g < data.groups.length; ++g)
            reference.stateGroups[data.groups[g][0]].setState(data.groups[g][1], 0)
        loaded.loadSettings(record)
        for (g = 0; g < data.groups.length; ++g)
            compare(loaded.stateGroups[data.groups[g][0]].state, data.groups[g][1])
        compare(loaded.stateGroupName, reference.stateGroupName)
        compare(loaded.getCurrentState(), reference.getCurrentState())
        compare(loaded.nodeStates.length, reference.nodeStates.length)
        var moved = 0
        for (i = 0; i < loaded.nodeStates.length; ++i) {
            var a = loaded.nodeStates[i], b = reference.nodeStates[i]
            compare(a.node.name, b.node.name)
            fuzzyCompare(a.pos.x, b.pos.x, 1e-9, a.node.name)
            fuzzyCompare(a.pos.y, b.pos.y, 1e-9, a.node.name)
            fuzzyCompare(a.node.position.x, b.node.position.x, 1e-9, a.node.name)
            if (a.pos.x !== 0)
                ++moved
        }
        verify(moved > 0, "the stored offsets are applied")
    }

    function test_unknownStatesAreIgnored() {
        var studio = open("unknown", { state: "nope", groups: { Camera: { state: "gone" } } })
        verify(hostLog.lines.indexOf("initialState=nope") >= 0)
        compare(studio.stateGroups.Camera.stateNames.indexOf(studio.stateGroups.Camera.state) >= 0, true)
    }

    function test_authoredModeSavesNoControlData() {
        var studio = createTemporaryObject(studioComponent, testCase, { controls: "" })
        studio.loadSettings({ state: "x" })
        verify(!studio.createControls)
        var record = studio.saveSettings({})
        verify(!record.hasOwnProperty("states"))
        compare(record.groups, {})
    }
}
