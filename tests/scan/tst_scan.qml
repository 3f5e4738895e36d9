import QtQuick 2.0
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0
import Kinoset 1.0
import "GltfWriter.js" as Gltf
import "StudioFixture.js" as Fixture

TestCase {
    id: testCase
    name: "Scan"

    Component { id: studioComponent; Kinoset {} }

    function studioOn(nodes, properties) {
        var props = properties || {}
        props.sceneSource = Fixture.sceneUrl(Serialization, buildDir, "scan", Gltf.text({ nodes: nodes }))
        var studio = createTemporaryObject(studioComponent, testCase, props)
        tryCompare(studio, "status", Scene.Ready)
        return studio
    }

    function camera(tracks, extra) {
        var node = { name: "Camera", camera: { yfov: 40 }, translation: [0, 1, 5], tracks: tracks || [] }
        for (var key in extra)
            node[key] = extra[key]
        return node
    }

    function pick(list, field) {
        return list.map(function (item) { return field(item) })
    }

    function stateRows(states) {
        return pick(states, function (s) { return [s.id, s.name, s.order, Math.round(s.time)] })
    }

    function transitionRows(transitions) {
        return pick(transitions, function (t) { return [t.from, t.to] })
    }

    function nodeNames(entries) {
        return pick(entries, function (e) { return e.node.name })
    }

    // A node 'Cam' (no camera, so nothing is sorted) with one track: the
    // states in the order the walk records them.
    function test_naming_data() {
        return [
            { tag: "numbers", track: "1_to_2", duration: 2000,
              states: [["2", "State 2", 2, 2000], ["1", "State 1", 1, 0]], transitions: [["1", "2", "Cam"]] },
            { tag: "words", track: "Wide_to_Close", duration: 1500,
              states: [["Close", "Close", "Close", 1500], ["Wide", "Wide", "Wide", 0]],
              transitions: [["Wide", "Close", "Cam"]] },
            { tag: "no _to_", track: "Open", duration: 800,
              states: [["Open1", "Open", "Open1", 800], ["Open0", "Open-0", "Open0", 0]],
              transitions: [["Open0", "Open1", "Cam"]] },
            { tag: "duration 1", track: "Pose", duration: 1,
              states: [["Pose1", "Pose", "Pose1", 1]], transitions: [["Pose1", "Pose1", "Cam"]] },
            { tag: "two _to_", track: "A_to_B_to_C", duration: 1000,
              states: [["A_to_B_to_C1", "A_to_B_to_C", "A_to_B_to_C1", 1000],
                       ["A_to_B_to_C0", "A_to_B_to_C-0", "A_to_B_to_C0", 0]],
              transitions: [["A_to_B_to_C0", "A_to_B_to_C1", "Cam"]] },
            { tag: "blanks", track: " 7 _to_ 9 ", duration: 1000,
              states: [["9", "State 9", 9, 1000], ["7", "State 7", 7, 0]], transitions: [["7", "9", "Cam"]] },
            { tag: "empty start", track: "_to_B", duration: 1000,
              states: [["B", "B", "B", 1000], ["State 2", "State 2", "State 2", 0]],
              transitions: [["State 2", "B", "Cam"]] },
            { tag: "empty end", track: "Up_to_", duration: 1000,
              states: [["State 1", "State 1", "State 1", 1000], ["Up", "Up", "Up", 0]],
              transitions: [["Up", "State 1", "Cam"]] },
            { tag: "leading numbers", track: "03_to_3b", duration: 1000,
              states: [["3b", "State 3", 3, 1000], ["03", "State 3", 3, 0]], transitions: [["03", "3b", "Cam"]] },
            { tag: "signed number", track: "-2_to_+4", duration: 1000,
              states: [["+4", "State 4", 4, 1000], ["-2", "State -2", -2, 0]], transitions: [["-2", "+4", "Cam"]] },
            { tag: "prefix", track: "1_to_2", duration: 1000, prefix: "Shot ",
              states: [["2", "Shot 2", 2, 1000], ["1", "Shot 1", 1, 0]], transitions: [["1", "2", "Cam"]] },
            { tag: "looping", track: "$loop spin", duration: 1000, states: [], transitions: [], loops: 1 }
        ]
    }

    function test_naming(data) {
        var properties = data.prefix ? { autoNamePrefix: data.prefix } : {}
        var studio = studioOn([ { name: "Cam", tracks: [ { name: data.track, duration: data.duration } ] } ],
                              properties)
        var info = studio.getSceneInfo()
        compare(stateRows(info.states), data.states)
        compare(pick(info.transitions, function (t) { return [t.from, t.to, t.group] }), data.transitions)
        compare(info.animations.length, data.loops || 0)
        for (var i = 0; i < info.states.length; ++i) {
            compare(info.states[i].group, "Cam")
            compare(info.states[i].track.name, data.track)
        }
        compare(Object.keys(info.tracks), data.loops ? [] : [data.track])
    }

    function test_sharedStates() {
        var studio = studioOn([
            { name: "Cam", tracks: [ { name: "1_to_2", duration: 1000 }, { name: "2_to_3", duration: 1000 } ] } ])
        var info = studio.getSceneInfo()
        compare(pick(info.states, function (s) { return s.id }), ["2", "1", "3"])
        compare(transitionRows(info.transitions), [["1", "2"], ["2", "3"]])
        // The shared state keeps the track that recorded it first.
        compare(info.states[0].track, info.transitions[0].track)

        studio = studioOn([ { name: "A", tracks: [ { name: "1_to_2", duration: 1000 } ] },
                            { name: "B", tracks: [ { name: "1_to_2", duration: 1000 } ] } ])
        info = studio.getSceneInfo()
        compare(pick(info.states, function (s) { return s.group }), ["A", "A"])
        compare(pick(info.transitions, function (t) { return t.group }), ["A", "B"])
        compare(info.tracks["1_to_2"], info.transitions[1].track, "a later track of the same name replaces it")
    }

    function test_nameTests_data() {
        return [
            { tag: "actor", text: "my actor", actor: true, monitor: false, item: false },
            { tag: "video", text: "video_cam", actor: true, monitor: false, item: false },
            { tag: "monitor", text: "monitor1", actor: false, monitor: true, item: false },
            { tag: "screen", text: "screen_left", actor: false, monitor: true, item: false },
            { tag: "capital Screen", text: "Screen_Left", actor: false, monitor: false, item: false },
            { tag: "item", text: "item_wood", actor: false, monitor: false, item: true },
            { tag: "at", text: "desk@2", actor: false, monitor: false, item: true },
            { tag: "capital Item", text: "Item", actor: false, monitor: false, item: false },
            { tag: "empty", text: "", actor: false, monitor: false, item: false }
        ]
    }

    function test_nameTests(data) {
        var studio = createTemporaryObject(studioComponent, testCase)
        compare(studio.isActor(data.text), data.actor)
        compare(studio.isMonitor(data.text), data.monitor)
        compare(studio.isItem(data.text), data.item)
        compare(studio.isSpec(data.text), data.actor || data.monitor)
    }

    function test_surfaces_data() {
        return [
            { tag: "screen with material", node: "Screen_Left", material: "Screen", controllable: true, media: true },
            { tag: "variant with plain material", node: "Desk@2", material: "Wood", controllable: true, media: false },
            { tag: "variant with item material", node: "Desk@2", material: "item_oak", controllable: true, media: true },
            { tag: "item material only", node: "Table", material: "item_wood", controllable: false, media: true },
            { tag: "capital Item material", node: "Table", material: "Item", controllable: false, media: false },
            { tag: "actor without mesh", node: "Actor", controllable: true, media: false }
        ]
    }

    function test_surfaces(data) {
        var node = { name: data.node }
        if (data.material)
            node.mesh = { material: data.material }
        var info = studioOn([node]).getSceneInfo()
        compare(nodeNames(info.nodes), data.controllable ? [data.node] : [])
        if (data.controllable)
            compare(info.nodes[0].local, false)
        compare(info.medias, data.media ? [data.node] : [])
    }

    function test_walkOrder() {
        var studio = studioOn([
            { name: "screen_b", mesh: { material: "M" }, children: [
                { name: "screen_c", mesh: { material: "M" } },
                { name: "screen_a", mesh: { material: "M" } } ] },
            { name: "actor", children: [ { name: "item" } ] } ])
        var info = studio.getSceneInfo()
        compare(nodeNames(info.nodes), ["screen_c", "screen_a", "screen_b", "item", "actor"])
        compare(info.medias, ["screen_c", "screen_a", "screen_b"])
        // Without a default camera nothing is sorted and no camera entry is made.
        compare(info.camera, "")
        verify(!("size" in info))

        var sub = studio.getSceneInfo(studio.scene.findNode("screen_b"))
        compare(nodeNames(sub.nodes), ["screen_c", "screen_a"])
    }

    function test_finishingStep() {
        var names = ["screen 10", "desk@1", "actor10", "screen 2", "Actor1", "actor2"]
        var nodes = [camera([ { name: "10_to_2", duration: 1000 }, { name: "5", duration: 1000 } ])]
        for (var i = 0; i < names.length; ++i)
            nodes.push({ name: names[i], translation: [i, 0, 0], mesh: { material: "M" } })
        var studio = studioOn(nodes)
        studio.loadStates()
        var info = studio.info
        compare(nodeNames(info.nodes), ["Camera", "Actor1", "actor2", "actor10", "desk@1", "screen 2", "screen 10"])
        compare(info.nodes[0].local, true)
        compare(info.nodes[0].node, studio.cameraNode)
        // 'desk@1' marks a node, and its material no item: not a surface.
        compare(info.medias, ["Actor1", "actor2", "actor10", "screen 2", "screen 10"])
        compare(info.camera, "Camera")
        verify(studio.scene.distance > 0)
        compare(info.size, studio.scene.distance / 200000)
        // Numbers by value; texts that read as numbers ('50', '51') as numbers.
        compare(pick(info.states, function (s) { return s.id }), ["2", "10", "50", "51"])
        compare(Object.keys(info), ["medias", "tracks", "states", "first", "transitions", "animations", "nodes",
                                    "camera", "size"])
    }

    function test_textOrders() {
        var studio = studioOn([camera([ { name: "b_to_a", duration: 1000 }, { name: "B", duration: 1000 } ])])
        studio.loadStates()
        compare(pick(studio.info.states, function (s) { return s.id }), ["B0", "B1", "a", "b"])

        // Numbers and words do not compare; numbers come first and each kind
        // keeps its own order.
        studio = studioOn([camera([ { name: "Wide_to_Close", duration: 1000 }, { name: "10_to_2", duration: 1000 },
                                    { name: "b_to_a", duration: 1000 } ])])
        studio.loadStates()
        compare(pick(studio.info.states, function (s) { return s.id }), ["2", "10", "Close", "Wide", "a", "b"])
    }

    // A camera whose name marks it controllable is listed twice; both
    // entries share the node records under its name, and the camera stays
    // enabled although both entries' node states form one variant set.
    function test_cameraListedTwice() {
        var studio = studioOn([ { name: "video_cam", camera: { yfov: 40 },
                                  tracks: [ { name: "1_to_2", duration: 1000 } ] } ], { createControls: true })
        studio._loadScene()
        compare(nodeNames(studio.info.nodes), ["video_cam", "video_cam"])
        compare(pick(studio.info.nodes, function (e) { return e.local }), [true, false])
        compare(studio.nodeStates.length, 2)
        compare(Object.keys(studio.info.states[0].nodes), ["video_cam"])
        compare(studio.selectStates.length, 1)
        compare(studio.cameraNode.enabled, true)
    }

    function test_loopingTracks() {
        var studio = studioOn([ camera(),
            { name: "$loop fan", tracks: [ { name: "spin", duration: 500 }, { name: "1_to_2", duration: 500 } ] },
            { name: "Rotor", translation: [0, 2, 0], tracks: [ { name: "$loop turn", duration: 500 } ] } ])
        studio.loadStates()
        var info = studio.info
        compare(info.states.length, 0)
        compare(info.transitions.length, 0)
        compare(Object.keys(info.tracks), [])
        compare(pick(info.animations, function (a) { return [a.track.name, a.loop] }),
                [["spin", true], ["1_to_2", true], ["$loop turn", true]])
        compare(studio.animations.count, 3)
        for (var i = 0; i < 3; ++i) {
            compare(studio.animations.objectAt(i).running, true)
            verify(studio.animations.objectAt(i).loops < 0, "loops without end")
        }
        // The rotor's track runs from x = 0 to 1 in 500 ms; back near 0 after
        // being near 1, it has started again.
        var rotor = studio.scene.findNode("Rotor")
        tryVerify(function () { return rotor.position.x > 0.8 }, 3000)
        tryVerify(function () { return rotor.position.x < 0.2 }, 3000)
        tryVerify(function () { return rotor.position.x > 0.8 }, 3000)
    }

    function test_noCameraNoLoops() {
        var studio = studioOn([ { name: "$loop fan", tracks: [ { name: "spin", duration: 500 } ] } ])
        studio.loadStates()
        compare(studio.info.animations.length, 1)
        compare(studio.animations.count, 0)
    }

    function test_lookAtAndOverlay() {
        var studio = studioOn([ camera(),
            { name: "!logo", translation: [3, 0, 0], mesh: { material: "Logo" } },
            { name: "GlassPanel", mesh: { material: "!Glass" } },
            { name: "Wall", mesh: { material: "Glass" } } ])
        var logo = studio.scene.findNode("!logo")
        // A look-at node is turned about the vertical so that its +z points
        // from the camera to it: a node right of the camera's position has
        // a positive yaw, one behind it more than 90 degrees.
        function yawIs(expected, message) {
            var angles = Scene3DUtils.quaternionToEulerAngles(logo.rotation)
            fuzzyCompare(angles.y, expected, 0.01, message)
            fuzzyCompare(angles.x, 0, 0.01, message)
            fuzzyCompare(angles.z, 0, 0.01, message)
        }
        yawIs(0, "as authored before the scan")
        studio.loadStates()
        // The camera at (0, 1, -5) (the file's z mirrored), the logo at
        // (3, 0, 0): 3 to the right, 5 ahead, atan(3 / 5) = 30.964 degrees.
        yawIs(30.964, "faces the camera")
        compare(studio.scene.findNode("GlassPanel").model.material.overlay, true)
        compare(studio.scene.findNode("Wall").model.material.overlay, false)

        // 7 to the right, 2 back: 180 - atan(7 / 2) = 105.945 degrees.
        studio.cameraNode.position = Qt.vector3d(-4, 1, 2)
        yawIs(105.945, "turns again when the camera moves")
        // 4 to the right, 8 back: 180 - atan(4 / 8) = 153.435 degrees.
        logo.position = Qt.vector3d(0, 0, -6)
        yawIs(153.435, "turns again when it moves")
        logo.rotation = Qt.quaternion(1, 0, 0, 0)
        yawIs(153.435, "turns back when turned")
    }

    function test_asort_data() {
        return [
            { tag: "leading zeros rank equal", a: "cam01", b: "cam010", sign: 0 },
            { tag: "number before text", a: 3, b: "x", sign: -1 },
            { tag: "text after number", a: "x", b: 3, sign: 1 },
            { tag: "numbers", a: 2, b: 10, value: -8 },
            { tag: "number and numeric text", a: "12", b: 2, value: 10 },
            { tag: "longer after", a: "pos1a", b: "pos1", sign: 1 },
            { tag: "fraction before whole", a: "cam01", b: "cam1", sign: -1 },
            { tag: "fractions", a: "x007", b: "x05", sign: -1 },
            { tag: "by value", a: "x10", b: "x9", sign: 1 },
            { tag: "angle last", a: "<World>", b: "abc", sign: 1 },
            { tag: "angle last, b", a: "abc", b: "<World>", sign: -1 },
            { tag: "both angle", a: "<b>", b: "<a>", sign: 1 },
            { tag: "upper case first", a: "Actor1", b: "actor2", sign: -1 },
            { tag: "at first", a: "@ALL", b: "Actor1", sign: -1 },
            { tag: "no digits in one", a: "monitor", b: "monitor1", sign: -1 },
            { tag: "blank runs", a: "screen 2", b: "screen 10", sign: -1 },
            { tag: "identical", a: "a1", b: "a1", sign: 0 }
        ]
    }

    function test_asort(data) {
        var studio = createTemporaryObject(studioComponent, testCase)
        var result = studio.asort(data.a, data.b)
        if (data.value !== undefined)
            compare(result, data.value)
        else
            compare(Math.sign(result), data.sign)
    }

    function test_asortOrder() {
        var expected = ["@ALL", "Actor1", "actor2", "actor10", "cam001", "cam01", "cam1", "monitor", "monitor1",
                        "screen 2", "screen 10", "<World>"]
        var studio = createTemporaryObject(studioComponent, testCase)
        var list = ["monitor1", "cam01", "<World>", "actor10", "screen 10", "@ALL", "cam1", "Actor1", "screen 2",
                    "monitor", "cam001", "actor2"]
        compare(list.sort(function (a, b) { return studio.asort(a, b) }), expected)
    }

    function test_loadStatesCondition() {
        var studio = studioOn([camera([ { name: "1_to_2", duration: 1000 } ])], { controls: "" })
        studio.loadStates()
        compare(studio.info.states.length, 2, "no states and no transitions: scanned")
        studio.info = []
        studio.stateList = ["A"]
        studio.transitionList = ["T"]
        studio.loadStates()
        compare(studio.info, [], "lists from the host, controls empty: not scanned")
        studio.controls = "auto"
        studio.loadStates()
        compare(studio.info.states.length, 2)
    }

    function test_defaultState() {
        var studio = studioOn([camera()], { createControls: true })
        studio._loadScene()
        compare(studio.info.states.length, 1)
        var state = studio.info.states[0]
        compare([state.id, state.name, state.group], ["State", "State", "root"])
        compare(state.track, undefined)
        var record = state.nodes["Camera"]
        compare(record.local, true)
        fuzzyCompare(record.fov0, 40, 1e-4)
        compare(record.fov, record.fov0)
        compare(record.op0, 1)
        compare(record.pos0, studio.cameraNode.position)
        compare(record.scl0, Qt.vector3d(1, 1, 1))
        verify(studio.stateGroups["root"] !== studio)
        compare(studio.stateGroups["root"].stateNames, ["State"])
        compare(studio.stateGroups["root"].state, "State")
        compare(pick(studio.controlModel, function (s) { return s.id }), ["State"])
    }

    function test_stateNodeRecords() {
        var studio = studioOn([camera(),
            { name: "screen", translation: [0, 0, 0], rotation: [0, 0.7071068, 0, 0.7071068], scale: [2, 2, 2],
              mesh: { material: "M" }, tracks: [ { name: "1_to_2", duration: 1000, to: [10, 0, 0] } ] } ])
        studio.loadStates()
        studio.updateNodes()
        var one = studio.getState("1")
        one.nodes = { screen: { local: true, pos: Qt.vector3d(0.5, 0, 0), rot: Qt.vector3d(0, 0, 0),
                                scl: Qt.vector3d(1, 1, 1), fov: 0, op: 0.5 } }
        studio.updateInfoStates()
        var two = studio.getState("2")
        var screen = studio.scene.findNode("screen")
        fuzzyCompare(two.nodes["screen"].pos0.x, 10, 1e-4)
        fuzzyCompare(one.nodes["screen"].pos0.x, 0, 1e-4)
        compare(one.nodes["screen"].pos, Qt.vector3d(0.5, 0, 0), "stored offsets are kept")
        compare(one.nodes["screen"].op, 0.5)
        compare(one.nodes["screen"].local, false)
        compare(one.nodes["screen"].fov0, 0)
        fuzzyCompare(Math.abs(two.nodes["screen"].rot0.y), 90, 1e-3)
        fuzzyCompare(two.nodes["screen"].scl0.x, 2, 1e-5)
        compare(Object.keys(two.nodes["screen"]), ["local", "pos", "rot", "scl", "fov", "op", "pos0", "rot0", "scl0",
                                                    "fov0", "op0"])
        // Records hold copies: moving the node changes no base.
        screen.position = Qt.vector3d(-3, 0, 0)
        fuzzyCompare(two.nodes["screen"].pos0.x, 10, 1e-4)
        // The controller stands at the time point of the last state that uses it.
        var last = studio.info.states[studio.info.states.length - 1]
        compare(screen.animationController.animationState, Qt.vector2d(last.track.index, last.time))
    }
}
