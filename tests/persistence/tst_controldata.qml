import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Serialization 1.0

// The control file beside the scene: what is written and when, what a load
// takes from it, and what happens to a file that cannot be read.
TestCase {
    id: testCase
    name: "ControlData"
    when: windowShown

    readonly property var zero: ({ x: 0, y: 0, z: 0 })
    readonly property var one: ({ x: 1, y: 1, z: 1 })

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

    function newSet(name) {
        return createTemporaryObject(setComponent, testCase, { name: name }).create()
    }

    function created(set, properties) {
        var values = properties || {}
        values.sceneSource = set.sceneUrl
        var studio = createTemporaryObject(studioComponent, testCase, values)
        tryCompare(studio, "status", Scene.Ready, 5000)
        return studio
    }

    function open(set, settings, properties) {
        var studio = created(set, properties)
        studio.loadSettings(settings || {})
        return studio
    }

    function pose(fields) {
        var result = { pos: zero, rot: zero, scl: one }
        for (var key in fields)
            result[key] = fields[key]
        return result
    }

    function storedState(id, fields) {
        var result = { id: id, name: id, group: "", track: "", time: 0, order: id, nodes: {} }
        for (var key in fields)
            result[key] = fields[key]
        return result
    }

    // A changed pose of the item, so that the next save has something to
    // write.
    function changePose(studio) {
        var item = studio.nodeStates[1]
        compare(item.node.name, "Item1")
        item.pos = Qt.vector3d(item.pos.x + 0.0005, 0, 0)
    }

    function test_noControlFileUnchangedSave() {
        var set = newSet("unchanged")
        var studio = open(set)
        verify(studio.createControls)
        compare(studio.info.states.length, 4)
        var signature = studio.loadedSignature
        verify(signature.length > 0, "the scanned states are the loaded signature")
        studio.saveSettings({})
        studio.saveSettings({})
        set.flushWrites()
        verify(!set.hasControl(), "a set whose states never changed gets no control file")
        compare(studio.loadedSignature, signature)
    }

    function test_changedPoseWrittenOnce() {
        var set = newSet("changed")
        var studio = open(set)
        var id = studio.getCurrentState()
        var camera = studio.nodeStates[0]
        compare(camera.node, studio.cameraNode)
        camera.pos = Qt.vector3d(0.002, 0, 0)
        studio.saveSettings({})
        set.flushWrites()
        verify(set.hasControl())
        fuzzyCompare(set.storedState(set.readControl(), id).nodes.Camera.pos.x, 0.002, 1e-9)
        var signature = studio.loadedSignature

        Serialization.removeFile(set.controlUrl)
        studio.saveSettings({})
        set.flushWrites()
        verify(!set.hasControl(), "a second save without a change writes nothing")
        compare(studio.loadedSignature, signature)
    }

    // A studio that goes while its control file is being written: the write
    // finishes, and its report finds nothing of the studio to touch.
    function test_studioGoneBeforeItsWriteReports() {
        var set = newSet("gone")
        // A document of its own, as a host makes it: its context goes with it.
        var studio = Qt.createQmlObject("import Kinoset 1.0; Kinoset {}", testCase, "gone.qml")
        studio.sceneSource = set.sceneUrl
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.loadSettings({})
        var id = studio.getCurrentState()
        studio.nodeStates[0].pos = Qt.vector3d(0.004, 0, 0)
        // Writes run one after another: a long one first keeps the studio's
        // report back until the studio is gone.
        var bulk = []
        for (var i = 0; i < 100000; ++i)
            bulk.push("padding padding padding " + i)
        Serialization.writeToJsonFileAsync(set.folder + "bulk.json", bulk, function () {})
        studio.saveSettings({})
        var gone = false
        studio.Component.destruction.connect(function () { gone = true })
        studio.destroy()
        tryVerify(function () { return gone }, 5000, "the studio is gone")
        gc()
        set.flushWrites()
        verify(set.hasControl())
        fuzzyCompare(set.storedState(set.readControl(), id).nodes.Camera.pos.x, 0.004, 1e-9)
    }

    function test_changedPoseComesBack() {
        var set = newSet("roundtrip")
        var studio = open(set)
        var id = studio.getCurrentState()
        studio.nodeStates[0].pos = Qt.vector3d(0.003, 0, 0)
        studio.saveSettings({})
        set.flushWrites()
        var again = open(set)
        fuzzyCompare(again.getState(id).nodes.Camera.pos.x, 0.003, 1e-9)
    }

    // Stored forms and what a load makes of them, on one handwritten file.
    function test_storedForms() {
        var set = newSet("forms")
        set.writeControl({
            render: "",
            nodes: [{ node: "Camera", local: true }, { node: "Item1", local: false }],
            states: [
                storedState("1", { name: "State 1", group: "Bogus", track: "1_to_2", time: 0, order: 3,
                                   nodes: { Camera: pose({ fov: 55 }) } }),
                storedState("2", { name: "State 2", group: "Bogus", track: "1_to_2", time: 1000,
                                   order: "2", nodes: { Camera: pose({ op: 0.5 }) } }),
                storedState("Lone", { group: "Camera", order: "x" }),
                storedState("Lost", { track: "no such track", order: 9 }),
            ],
            transitions: [{ from: "1", to: "2", track: "1_to_2" },
                          { from: "Lone", to: "Lost", track: "nothing" }],
        })
        var studio = open(set)
        var states = studio.info.states
        compare(states.map(function (s) { return s.id }), ["1", "2", "Lone", "Lost"])

        var first = studio.getState("1")
        compare(first.order, "3")
        compare(first.group, "Camera", "the stored group is not read")
        compare(first.nodes.Camera.fov, 55)
        compare(first.nodes.Camera.op, 1)
        var second = studio.getState("2")
        fuzzyCompare(second.nodes.Camera.fov, second.nodes.Camera.fov0, 1e-9)
        verify(second.nodes.Camera.fov0 > 30, "a stored fov of 0 takes the camera's own")
        compare(second.nodes.Camera.op, 0.5)
        compare(studio.getState("Lone").group, "root")
        compare(studio.getState("Lost").group, "root")
        verify(!studio.getState("Lost").track)
        compare(studio.info.transitions.length, 2)
        verify(!studio.info.transitions[1].track)

        var data = JSON.parse(Serialization.writeToJsonString(studio.saveData()))
        var stored = set.storedState(data, "1")
        compare(stored.order, "3")
        compare(stored.group, "Camera")
        compare(stored.track, "1_to_2")
        compare(stored.nodes.Camera.fov, 55)
        verify(!stored.nodes.Camera.hasOwnProperty("op"), "a pose with a field of view has no op")
        compare(stored.nodes.Item1.op, 1)
        verify(!stored.nodes.Item1.hasOwnProperty("fov"))
        verify(!stored.hasOwnProperty("icon"), "internal icons are not stored")
        compare(set.storedState(data, "Lone").track, "")
        compare(set.storedState(data, "Lost").track, "")
        compare(data.transitions, [{ from: "1", to: "2", track: "1_to_2" }])
        compare(data.nodes, [{ node: "Camera", local: true }, { node: "Item1", local: false }])
    }

    function test_scannedOrderIsKept() {
        var studio = open(newSet("order"))
        var data = studio.saveData()
        compare(data.states.length, 4)
        var one = data.states.filter(function (s) { return s.id === "1" })[0]
        compare(one.order, 1, "an order from the scan is written as held")
        compare(data.transitions.length, 2)
    }

    function test_hiddenNode() {
        var set = newSet("hidden")
        set.writeControl({ nodes: [{ node: "Item1", local: false, hidden: true }] })
        var studio = open(set)
        var item = studio.scene.nodes.find("Item1")
        verify(!item.enabled)
        verify(!studio.scene.nodes.find("Lamp").enabled, "hidden covers the node's children")
        verify(studio.info.nodes.filter(function (e) { return e.node === item })[0].hidden)
        compare(studio.saveData().nodes[1], { node: "Item1", local: false, hidden: true })
    }

    function test_reenabledNode() {
        var set = newSet("reenabled")
        set.writeControl({ nodes: [{ node: "Item1", local: true }, { node: "Gone", local: true }] })
        var studio = created(set)
        var item = studio.scene.nodes.find("Item1")
        item.setEnabledRecursive(false)
        studio.loadSettings({})
        verify(item.enabled)
        verify(studio.scene.nodes.find("Lamp").enabled)
        verify(studio.info.nodes.filter(function (e) { return e.node === item })[0].local)
    }

    function test_emptyStatesGiveTheDefaultState() {
        var set = newSet("nostates")
        set.writeControl({ states: [] })
        var studio = open(set)
        compare(studio.info.states.length, 1)
        compare(studio.info.states[0].id, "State")
        compare(studio.info.states[0].group, "root")
    }

    function test_recordControlDataIgnoredWithFile() {
        var studio = open(newSet("ignored"), { states: [], nodes: [{ node: "Item1", hidden: true }] })
        compare(studio.info.states.length, 4)
        verify(studio.scene.nodes.find("Item1").enabled)
    }

    function test_controlDataInTheSettingsRecord() {
        var set = newSet("nofile")
        var studio = open(set, {}, { createFile: false })
        compare(studio.loadedSignature, "")
        studio.nodeStates[0].pos = Qt.vector3d(0.004, 0, 0)
        var id = studio.getCurrentState()
        var record = studio.saveSettings({ other: "kept" })
        compare(record.other, "kept")
        compare(record.render, studio.scene.render)
        compare(record.states.length, 4)
        compare(record.nodes.length, 2)
        compare(record.transitions.length, 2)
        verify(record.hasOwnProperty("groups"))
        set.flushWrites()
        verify(!set.hasControl())
        verify(Serialization.isFileExists(studio._iconDir), "icons stay in the cache")
        verify(studio.isCache(studio.info.states[0].icon))

        var project = JSON.parse(Serialization.writeToJsonString(record))
        var again = open(set, project, { createFile: false })
        fuzzyCompare(again.getState(id).nodes.Camera.pos.x, 0.004, 1e-9)
    }

    // A file that is not JSON: warned about, the scan stands, and the file is
    // kept beside its replacement once a save writes one.
    function test_unreadableControlFileIsKept() {
        var set = newSet("corrupt")
        var text = "{ \"states\": [ this is not JSON"
        set.writeControl(text)
        ignoreWarning(/is not valid JSON/)
        ignoreWarning(/^Can't read the control file .*control\.json/)
        var studio = open(set)
        compare(studio.info.states.length, 4)

        studio.saveSettings({})
        set.flushWrites()
        compare(Serialization.readTextFile(set.controlUrl), text, "an unchanged save leaves the file alone")
        verify(!Serialization.isFileExists(set.controlUrl + ".bak"))

        changePose(studio)
        studio.saveSettings({})
        set.flushWrites()
        compare(Serialization.readTextFile(set.controlUrl + ".bak"), text)
        compare(set.readControl().states.length, 4)
    }

    function test_wrongTypedMembers_data() {
        var goodPose = pose({ fov: 50 })
        return [
            { tag: "states not a list", control: { states: "1,2" }, warning: /'states' is not a list/,
              states: ["1", "2", "Open", "Shut"] },
            { tag: "state not an object", control: { states: [3, storedState("C")] },
              warning: /a stored state is not an object/, states: ["C"] },
            { tag: "state without id", control: { states: [storedState(""), storedState("C")] },
              warning: /a stored state has no id/, states: ["C"] },
            { tag: "pose without x",
              control: { states: [storedState("A", { nodes: { Camera: pose({ pos: { y: 1, z: 2 }, fov: 50 }) } })] },
              warning: /state 'A': the pose of 'Camera' is not a pose/, states: ["A"] },
            { tag: "pose at 1e308",
              control: { states: [storedState("A", { nodes: { Camera: pose({ pos: { x: 1e308, y: 0, z: 0 }, fov: 50 }) } })] },
              warning: /state 'A': the pose of 'Camera' holds a number that is not finite/, states: ["A"] },
            { tag: "scale past a float",
              control: { states: [storedState("A", { nodes: { Camera: pose({ scl: { x: 1, y: -4e38, z: 1 }, fov: 50 }) } })] },
              warning: /state 'A': the pose of 'Camera' holds a number that is not finite/, states: ["A"] },
            { tag: "state nodes not an object", control: { states: [storedState("B", { nodes: 7 })] },
              warning: /state 'B': 'nodes' is not an object/, states: ["B"] },
            { tag: "nodes not a list", control: { nodes: { node: "Item1", hidden: true } },
              warning: /'nodes' is not a list/, states: ["1", "2", "Open", "Shut"] },
            { tag: "stored node without name", control: { nodes: [{ hidden: true }, 5] },
              warning: /a stored node has no node name/, warnings: 2, states: ["1", "2", "Open", "Shut"] },
            { tag: "transitions not a list", control: { transitions: "1_to_2" },
              warning: /'transitions' is not a list/, states: ["1", "2", "Open", "Shut"] },
            { tag: "whole file a list", control: [goodPose], warning: /^Can't read the control file/,
              states: ["1", "2", "Open", "Shut"] },
        ]
    }

    function test_wrongTypedMembers(data) {
        var set = newSet("wrong-" + data.tag.replace(/ /g, "-"))
        set.writeControl(data.control)
        // A warning for each bad entry (`warnings`, 1 when left out): the
        // test fails when one of them does not come.
        for (var i = 0; i < (data.warnings || 1); ++i)
            ignoreWarning(data.warning)
        var studio = open(set)
        var ids = studio.info.states.map(function (s) { return s.id }).sort()
        compare(ids, data.states.slice().sort())
        verify(studio.scene.nodes.find("Item1").enabled)
        var camera = studio.info.states[0].nodes.Camera
        verify(camera.fov > 30 && camera.fov < 50, "a skipped pose leaves the scene's own")
        compare(camera.pos.x, 0)
        compare(studio.info.transitions.length, 2)

        changePose(studio)
        studio.saveSettings({})
        set.flushWrites()
        compare(Serialization.readTextFile(set.controlUrl + ".bak"), JSON.stringify(data.control))
    }

    // A write that fails (here a directory is in the way; a full disk is
    // tested with the file services) is not taken as done: the signature
    // stays, and the next save writes the same data once it can.
    function test_failedWriteIsWrittenAgain() {
        var set = newSet("failed-write")
        var studio = open(set)
        var loaded = studio.loadedSignature
        changePose(studio)
        Serialization.createDirectory(set.controlUrl)
        ignoreWarning(/^Serialization: can't write .*control\.json: it is a directory$/)
        studio.saveSettings({})
        set.flushWrites()
        compare(studio.loadedSignature, loaded, "a failed write is not recorded as saved")

        Serialization.removeFile(set.controlUrl)
        studio.saveSettings({})
        set.flushWrites()
        verify(set.hasControl(), "the next save writes the change")
        verify(set.readControl().nodes.length > 0)
        verify(studio.loadedSignature !== loaded)
        var written = studio.loadedSignature
        Serialization.removeFile(set.controlUrl)
        studio.saveSettings({})
        set.flushWrites()
        verify(!set.hasControl(), "once written, an unchanged save writes nothing")
        compare(studio.loadedSignature, written)
    }

    // Names that a file damaged or that hold a NUL: warned about with the
    // file's name, the file kept as control.json.bak before a save replaces
    // it, and an icon name that keeps what follows the NUL.
    function test_damagedNames_data() {
        return [
            { tag: "NUL", text: '{"states": [' + JSON.stringify(storedState("1", { name: "A\u0000B" })) + ']}',
              name: "A\u0000B", icon: "A_B.bmp" },
            { tag: "not UTF-8", fixture: "latin1-control.json", name: "Caf\ufffd", icon: "Caf\ufffd.bmp",
              warning: /^Serialization: .*control\.json is not valid UTF-8 text: bytes from offset 36 are read as U\+FFFD$/ },
        ]
    }

    function test_damagedNames(data) {
        var set = newSet("damaged-" + data.tag.replace(/ /g, "-"))
        Serialization.createDirectory(set.dataDir)
        if (data.fixture)
            verify(Serialization.copyFile(sourceDir + "/tests/persistence/fixtures/" + data.fixture, set.controlUrl))
        else
            set.writeControl(data.text)
        var original = Serialization.readTextFile(set.controlUrl)
        if (data.warning)
            ignoreWarning(data.warning)
        ignoreWarning(new RegExp("^Control file " + set.controlUrl.replace(/[.?]/g, "\\$&")
                                 + ": state '1': its id or name holds a NUL or bytes that are not UTF-8"))
        var studio = open(set)
        compare(studio.info.states.length, 1)
        compare(studio.info.states[0].name, data.name)
        var icon = String(studio.info.states[0].icon)
        compare(icon.substring(icon.lastIndexOf("/") + 1), data.icon)

        changePose(studio)
        studio.saveSettings({})
        set.flushWrites()
        compare(Serialization.readTextFile(set.controlUrl + ".bak"), original)
        compare(set.readControl().states[0].name, data.name)
    }

    // A bad pose among good ones is skipped alone: the good ones before
    // and after it are kept as stored.
    function test_badPoseAmongGoodOnes_data() {
        var bad = { pos: { x: "left", y: 0, z: 0 }, rot: { x: 0, y: 0, z: 0 }, scl: { x: 1, y: 1, z: 1 } }
        var good = { pos: { x: 0.0007, y: 0, z: 0 }, rot: { x: 0, y: 0, z: 0 }, scl: { x: 1, y: 1, z: 1 } }
        return [
            { tag: "bad first", nodes: '{"Camera": ' + JSON.stringify(bad) + ', "Item1": ' + JSON.stringify(good) + '}' },
            { tag: "bad last", nodes: '{"Item1": ' + JSON.stringify(good) + ', "Camera": ' + JSON.stringify(bad) + '}' },
        ]
    }

    function test_badPoseAmongGoodOnes(data) {
        var set = newSet("bad-among-good-" + data.tag.replace(/ /g, "_"))
        var text = JSON.stringify(storedState("1", {})).replace('"nodes":{}', '"nodes":' + data.nodes)
        set.writeControl('{"states": [' + text + ']}')
        ignoreWarning(/state '1': the pose of 'Camera' is not a pose with numbers x, y and z in pos, rot and scl; skipped$/)
        var studio = open(set)
        var nodes = studio.info.states[0].nodes
        fuzzyCompare(nodes.Item1.pos.x, 0.0007, 1e-9)
        compare(nodes.Camera.pos.x, 0, "the scene's own pose stands for the camera")
    }

    // A pose that no single-precision vector can hold is skipped.
    function test_nonFinitePose_data() {
        return [
            { tag: "1e308", pos: { x: 1e308, y: 0, z: 0 } },
            { tag: "-1e39 in scl", scl: { x: 1, y: -1e39, z: 1 } },
        ]
    }

    function test_nonFinitePose(data) {
        var set = newSet("non-finite-" + data.tag.replace(/[ .+-]/g, "_"))
        var stored = pose({ fov: 50 })
        if (data.pos)
            stored.pos = data.pos
        if (data.scl)
            stored.scl = data.scl
        set.writeControl('{"states": [' + JSON.stringify(storedState("1", { nodes: { Camera: stored } })) + ']}')
        ignoreWarning(/state '1': the pose of 'Camera' holds a number that is not finite or too large; skipped$/)
        var studio = open(set)
        var camera = studio.info.states[0].nodes.Camera
        verify(camera.fov > 30 && camera.fov < 50, "the scene's own pose stands")
        compare(camera.pos.x, 0)
        compare(camera.scl.y, 1)
    }
}
