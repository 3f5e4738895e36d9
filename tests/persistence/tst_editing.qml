import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Serialization 1.0

// State editing on the small test set (camera states 1 and 2 over the track
// '1_to_2', door states Open and Shut over 'Open_to_Shut'): unique texts,
// adding, removing, moving and renaming states, and what a save keeps.
TestCase {
    id: testCase
    name: "Editing"
    when: windowShown

    Component { id: studioComponent; Kinoset { property var set } }
    Component { id: setComponent; PersistenceSet { test: testCase } }
    Component { id: spyComponent; SignalSpy {} }

    function initTestCase() {
        Serialization.removeFile(Serialization.applicationDataDirPath + "/Scene3D")
    }

    function init() {
        hostLog.clear()
    }

    function open(name, source) {
        var set = createTemporaryObject(setComponent, testCase, { name: name }).create()
        var studio = createTemporaryObject(studioComponent, testCase,
                                           { sceneSource: source ? source : set.sceneUrl })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.loadSettings({})
        studio.set = set
        return studio
    }

    function ids(studio) {
        return studio.info.states.map(function (s) { return s.id }).join(",")
    }

    function controlIds(studio) {
        return studio.controlModel.map(function (s) { return s.id }).join(",")
    }

    function transitionsOf(studio, id) {
        return studio.info.transitions.filter(function (t) { return t.from === id || t.to === id })
            .map(function (t) { return t.from + ">" + t.to }).sort().join(" ")
    }

    function test_unique_data() {
        var taken = []
        for (var i = 1; i <= 99; ++i)
            taken.push("X-" + i)
        return [
            { tag: "id of a scanned state", type: "id", name: "2", states: ["2"], expect: "2-1" },
            { tag: "copy of a copy", type: "id", name: "2-1", states: ["2", "2-1"], expect: "2-2" },
            { tag: "cut before the last dash", type: "name", name: "Open-0", states: ["Open-0"], expect: "Open-1" },
            { tag: "first free number", type: "id", name: "A", states: ["A", "A-1", "A-3"], expect: "A-2" },
            { tag: "all 99 taken", type: "id", name: "X", states: taken, expect: "X-$$$" },
            { tag: "99 and the fallback taken", type: "id", name: "X", states: taken.concat(["X-$$$"]), expect: "X-100" },
            { tag: "other field", type: "name", name: "2", states: ["2"], expect: "2-1" },
        ]
    }

    function test_unique(data) {
        var studio = createTemporaryObject(studioComponent, testCase)
        var states = data.states.map(function (text) { return { id: text, name: data.type === "name" ? text : "n" } })
        studio.info = { states: states }
        compare(studio.unique(data.type, data.name), data.expect)
    }

    function test_addCopiesTheCurrentState() {
        var studio = open("add")
        studio.setStateByName("State 2", false)
        compare(studio.getCurrentState(), "2")
        var before = studio.getState("2")
        studio.addState()
        var copy = studio.getState("2-1")
        verify(copy)
        compare(copy.name, "State 2-1")
        compare(copy.group, before.group)
        compare(copy.track, before.track)
        compare(copy.time, before.time)
        compare(copy.order, "2-1")
        compare(studio.info.states.indexOf(copy), studio.info.states.indexOf(before) + 1)
        compare(studio.getCurrentState(), "2-1")
        // node records copied, one per node, with the same poses
        var names = Object.keys(before.nodes).sort()
        compare(Object.keys(copy.nodes).sort(), names)
        compare(copy.nodes.Camera.pos0, before.nodes.Camera.pos0)
        compare(copy.nodes.Camera.fov, before.nodes.Camera.fov)
        // the icon was rendered into the cache
        verify(studio.isCache(copy.icon), copy.icon)
        verify(Serialization.isFileExists(copy.icon))
        // the reversible 1 > 2 gives a reversible 1 > 2-1 with its track
        compare(transitionsOf(studio, "2-1"), "1>2-1")
        var added = studio.info.transitions.filter(function (t) { return t.to === "2-1" })[0]
        compare(added.track, before.track)
        verify(!added.noreversible)
        verify(studio.controlModel.some(function (s) { return s.id === "2-1" }))
        // a copy of the copy
        studio.addState()
        verify(studio.getState("2-2"))
        compare(studio.getState("2-2").name, "State 2-2")
    }

    // Copying B of A > B and B > A adds A > copy and copy > A, one-way both.
    function test_addCopiesBothDirections() {
        var studio = open("addboth")
        var forward = studio.info.transitions.filter(function (t) { return t.from === "1" })[0]
        studio.info.transitions.push({ from: "2", to: "1", track: forward.track })
        studio.updateInfo()
        studio.setCurrentState("2")
        studio.addState()
        compare(transitionsOf(studio, "2-1"), "1>2-1 2-1>1")
        var added = studio.info.transitions.filter(function (t) { return t.from === "2-1" || t.to === "2-1" })
        compare(added.length, 2)
        verify(added[0].noreversible && added[1].noreversible)
        compare(Object.keys(added[0]).sort(), ["from", "noreversible", "to", "track"])
    }

    function test_addKeepsTheLivePose() {
        var studio = open("addlive")
        studio.setStateByName("State 1", false)
        var nodeState = studio.nodeStates.filter(function (n) { return n.node && n.node.name === "Item1" })[0]
        verify(nodeState)
        nodeState.pos = Qt.vector3d(250, 0, 0)      // moved on screen, not yet saved into the record
        studio.addState()
        compare(studio.getState().id, "1-1")
        compare(studio.getState("1-1").nodes.Item1.pos, Qt.vector3d(250, 0, 0))
        compare(studio.getState("1").nodes.Item1.pos, Qt.vector3d(250, 0, 0))
    }

    function test_addToASingleStateSetsTheTime() {
        var studio = open("single", "file://" + sourceDir + "/tests/render/fixtures/quads.gltf")
        compare(studio.info.states.length, 1)
        studio.animationTime = 0
        studio.addState()
        compare(studio.info.states.length, 2)
        compare(studio.animationTime, 300)
    }

    // What a group holds, kept to compare with after an edit.
    function snapshotOf(studio, group) {
        var records = studio.info.states.filter(function (s) { return s.group === group.groupName })
        return {
            states: listOf(group.states), transitions: listOf(group.transitions), stateNames: group.stateNames,
            state: group.state, records: records,
            nodes: records.map(function (r) { return r.nodes }),
            poses: records.map(function (r) { return JSON.stringify(r.nodes) }),
        }
    }

    function listOf(list) {
        var result = []
        for (var i = 0; i < list.length; ++i)
            result.push(list[i])
        return result
    }

    function verifySame(list, again, what) {
        compare(again.length, list.length, what)
        for (var i = 0; i < list.length; ++i)
            verify(again[i] === list[i], what + " " + i + " is the same object")
    }

    // An edit in one group rebuilds that group only: the other keeps its
    // State and Transition objects, its list of names, its state, its
    // records and their node records, and is not switched on the way,
    // while the edited group holds what the edit made.
    function test_editLeavesTheOtherGroup_data() {
        return [
            { tag: "add in the camera's", select: "2", edit: "add", other: "Open",
              names: "1,2,2-1", transitions: "1>2 1>2-1", current: "2-1" },
            { tag: "remove in the camera's", select: "1", edit: "remove", other: "Open",
              names: "2", transitions: "", current: "2" },
            { tag: "add in the door's", select: "Shut", edit: "add", other: "1",
              names: "Open,Shut,Shut-1", transitions: "Open>Shut Open>Shut-1", current: "Shut-1" },
            { tag: "remove in the door's", select: "Open", edit: "remove", other: "1",
              names: "Shut", transitions: "", current: "Shut" },
        ]
    }

    function test_editLeavesTheOtherGroup(data) {
        var studio = open("groups")
        var other = studio.stateGroups[studio.getState(data.other).group]
        var edited = studio.stateGroups[studio.getState(data.select).group]
        verify(other && edited && other !== edited)
        studio.setCurrentState(data.select)
        var before = snapshotOf(studio, other)
        var nodeStates = studio.nodeStates.slice()
        var switches = createTemporaryObject(spyComponent, testCase, { target: other, signalName: "stateChanged" })
        var names = createTemporaryObject(spyComponent, testCase, { target: other, signalName: "stateNamesChanged" })
        if (data.edit === "add")
            studio.addState()
        else
            studio.removeState()

        var after = snapshotOf(studio, other)
        verifySame(before.states, after.states, "State")
        verifySame(before.transitions, after.transitions, "Transition")
        verify(after.stateNames === before.stateNames, "the same list of names")
        compare(after.state, before.state)
        compare(switches.count, 0)
        compare(names.count, 0)
        verifySame(before.records, after.records, "state record")
        verifySame(before.nodes, after.nodes, "node records of state")
        compare(after.poses, before.poses)
        verifySame(nodeStates, studio.nodeStates, "node state")

        compare(edited.stateNames.join(","), data.names)
        compare(listOf(edited.states).map(function (s) { return s.name }).join(","), data.names)
        compare(listOf(edited.transitions).map(function (t) { return t.from + ">" + t.to }).sort().join(" "),
                data.transitions)
        compare(edited.state, data.current)
        compare(studio.getCurrentState(), data.current)
        // Every object a group holds is one the makers hold now.
        var made = listOf(edited.states).concat(listOf(edited.transitions))
        for (var i = 0; i < made.length; ++i) {
            var found = false
            for (var j = 0; j < studio.stateInstances.count && !found; ++j)
                found = studio.stateInstances.objectAt(j) === made[i]
            for (var k = 0; k < studio.transInstances.count && !found; ++k)
                found = studio.transInstances.objectAt(k) === made[i]
            verify(found, "object " + i + " of the edited group is current")
        }
    }

    // A group whose last state goes holds none of the objects replaced.
    function test_removeAGroupsLastState() {
        var studio = open("lastofgroup")
        var door = studio.stateGroups[studio.getState("Open").group]
        var camera = studio.stateGroups[studio.getState("1").group]
        var before = snapshotOf(studio, camera)
        studio.setCurrentState("Open")
        studio.removeState()
        studio.removeState()
        compare(ids(studio), "1,2")
        compare(door.stateNames, [])
        compare(door.states.length, 0)
        compare(door.transitions.length, 0)
        compare(studio.getCurrentState(), "2")
        verifySame(before.states, listOf(camera.states), "camera State")
        verifySame(before.transitions, listOf(camera.transitions), "camera Transition")
    }

    function test_remove_data() {
        return [
            { tag: "first of the camera's", select: "1", expect: "2", left: "2,Open,Shut" },
            { tag: "last of the list", select: "Shut", expect: "Open", left: "1,2,Open" },
        ]
    }

    function test_remove(data) {
        var studio = open("remove")
        studio.setCurrentState(data.select)
        studio.removeState()
        compare(ids(studio), data.left)
        compare(studio.getCurrentState(), data.expect)
        compare(transitionsOf(studio, data.select), "")
    }

    function test_removeTheMiddleSelectsTheFollowing() {
        var studio = open("middle")
        studio.setCurrentState("2")
        studio.addState()
        studio.setCurrentState("2")   // 2, 2-1 now follow 1
        compare(ids(studio), "1,2,2-1,Open,Shut")
        studio.removeState()
        compare(studio.getCurrentState(), "2-1")
        compare(ids(studio), "1,2-1,Open,Shut")
        compare(transitionsOf(studio, "2"), "")
    }

    function test_removeTheOnlyState() {
        var studio = open("only", "file://" + sourceDir + "/tests/render/fixtures/quads.gltf")
        compare(studio.info.states.length, 1)
        studio.removeState()
        compare(studio.info.states.length, 1)
        var state = studio.info.states[0]
        compare(state.id, "State")
        compare(state.name, "State")
        verify(!state.group, "in the studio's own group")
        compare(studio.state, "State")
        verify(state.nodes && state.nodes.Camera, "the default state has its node records")
        compare(state.nodes.Camera.fov0, studio.cameraNode.camera.fov)
    }

    // all: every state has a control; else the controls are the studio's
    // own, one toggling entry per two-state group ("2", "Shut").
    function test_move_data() {
        return [
            { tag: "forward", all: true, from: 0, to: 2, expect: "2,Open,1,Shut", line: "moveState(0,2)" },
            { tag: "back", all: true, from: 2, to: 0, expect: "Open,1,2,Shut", line: "moveState(2,0)" },
            // The camera's one button moved behind the door's: its other
            // state goes with it.
            { tag: "through the controls", all: false, from: 0, to: 1, expect: "Open,Shut,2,1", line: "moveState(1,3)" },
            { tag: "same place", all: true, from: 1, to: 1, expect: "1,2,Open,Shut" },
            { tag: "no such control", all: false, from: 0, to: 2, expect: "1,2,Open,Shut" },
        ]
    }

    function test_move(data) {
        var studio = open("move")
        compare(ids(studio), "1,2,Open,Shut")
        compare(controlIds(studio), "2,Shut")
        if (data.all)
            studio.controlModel = studio.info.states.slice()
        var controls = createTemporaryObject(spyComponent, testCase, { target: studio, signalName: "sceneControlsChanged" })
        var states = studio.stateNames.slice()
        hostLog.clear()
        studio.moveState(data.from, data.to)
        compare(ids(studio), data.expect)
        compare(controls.count, data.line ? 1 : 0)
        compare(studio.sceneControls.map(function (s) { return s.id }).join(","), data.expect)
        compare(studio.stateNames, states)      // no group building
        var logged = hostLog.lines.join("\n")
        if (data.line)
            verify(logged.indexOf(data.line) >= 0, logged)
        else
            verify(logged.indexOf("moveState(") < 0, logged)
    }

    function test_rename_data() {
        return [
            { tag: "new name", name: "Wide", expect: "Wide", republished: 1 },
            { tag: "its own name", name: "State 1", expect: "State 1", republished: 0 },
            { tag: "empty", name: "", expect: "State 1", republished: 0, warning: /a state needs a name/ },
            { tag: "blank", name: "  ", expect: "State 1", republished: 0, warning: /a state needs a name/ },
            { tag: "another state's", name: "Open", expect: "State 1", republished: 0, warning: /already named 'Open'/ },
            // The other state's id ("2") is not its name.
            { tag: "another state's, its id not its name", name: "State 2", expect: "State 1", republished: 0,
              warning: /already named 'State 2'/ },
            { tag: "another state's id", name: "2", expect: "2", republished: 1 },
        ]
    }

    function test_rename(data) {
        var studio = open("rename")
        studio.setCurrentState("1")
        var icon = studio.getState("1").icon
        var controls = createTemporaryObject(spyComponent, testCase, { target: studio, signalName: "sceneControlsChanged" })
        if (data.warning)
            ignoreWarning(data.warning)
        studio.setStateName(data.name)
        compare(studio.getState("1").name, data.expect)
        compare(studio.getState("1").icon, icon)
        compare(controls.count, data.republished)
        var names = studio.info.states.map(function (state) { return state.name })
        compare(names.filter(function (name) { return name === data.expect }).length, 1, names.join(", "))
    }

    function test_loadStateIcon() {
        var studio = open("icon")
        studio.setCurrentState("Open")
        var controls = createTemporaryObject(spyComponent, testCase, { target: studio, signalName: "sceneControlsChanged" })
        var url = "file://" + sourceDir + "/Kinoset/qml/control/icons/state.bmp"
        studio.loadStateIcon(url)
        compare(studio.getState("Open").icon, url)
        compare(controls.count, 1)
        studio.loadStateIcon(url)
        compare(controls.count, 1)
    }

    // After edits and a save, the control file gives the same states back.
    function test_editsSurviveASave() {
        var studio = open("save")
        studio.setCurrentState("2")
        studio.addState()
        studio.setStateName("Close-up")
        studio.moveState(0, 2)
        studio.setCurrentState("Shut")
        studio.removeState()
        var order = ids(studio)
        var pose = studio.getState("2-1").nodes.Camera.rot0
        var settings = studio.saveSettings({})
        studio.set.flushWrites()
        verify(studio.set.hasControl())
        var icon = studio.getState("1").icon
        verify(!studio.isCache(studio.getState("2-1").icon), "moved out of the cache on save")
        verify(Serialization.isFileExists(studio.getState("2-1").icon))

        var again = createTemporaryObject(studioComponent, testCase, { sceneSource: studio.set.sceneUrl })
        tryCompare(again, "status", Scene.Ready, 5000)
        again.loadSettings(settings)
        compare(ids(again), order)
        compare(again.getState("2-1").name, "Close-up")
        compare(again.getState("1").icon, icon)
        // a renamed state's icon is named after it again at the next load
        verify(Serialization.isFileExists(again.getState("2-1").icon))
        compare(again.getState("2-1").nodes.Camera.rot0, pose)
        compare(transitionsOf(again, "2-1"), "1>2-1")
        verify(!again.getState("Shut"))
    }
}
