// The control data: render mode, node flags, states with their poses and
// transitions. It belongs to the scene and lives in the control file, or in
// the settings record when createFile is false. Control files are edited by
// people and copied between machines: a member of the wrong type is skipped
// with a warning, and a control file that gave warnings is kept as
// "control.json.bak" before a save replaces it.
//
// Runs in the studio's scope (see SceneScan.js).

function saveData(data) {
    if (!data)
        data = {}
    // Flushes the node states' present poses into the current state.
    root.updateState(root.getCurrentState(), false)
    data.render = root.scene.render
    data.states = []
    data.nodes = []
    for (var i = 0; i < root.nodeStates.length; ++i) {
        var nodeState = root.nodeStates[i]
        if (!nodeState || !nodeState.node)
            continue
        nodeState.update()
        var stored = { node: nodeState.node.name, local: nodeState.local }
        if (!nodeState.node.enabled)
            stored.hidden = true
        data.nodes.push(stored)
    }
    var states = root.info.states
    for (i = 0; states && i < states.length; ++i)
        data.states.push(storedState(states[i]))
    var transitions = root.info.transitions
    if (transitions) {
        data.transitions = []
        for (i = 0; i < transitions.length; ++i) {
            var transition = transitions[i]
            if (transition.track)
                data.transitions.push({ from: transition.from, to: transition.to,
                                        track: transition.track.name })
        }
    }
    return data
}

function loadData(data) {
    var source = root.createFile ? "Control file " + root.controlUrl : "Settings record"
    if (!Order.isRecord(data)) {
        if (data)
            warnControlData(source, "is not a JSON object; the states of the scene are used")
        data = {}
    }
    if (data.render)
        root.scene.render = String(data.render)
    // The stored data goes on top of a fresh scan, before the node states
    // and groups are built from it.
    d.quiet = true
    try {
        root._loadScene(function () {
            loadNodes(data, source)
            loadStoredStates(data, source)
            loadTransitions(data, source)
        })
    } finally {
        d.quiet = false
    }
    root.updateIcons()
    d.controlLoads += 1
    d.pendingSignature = ""
    if (root.createFile)
        markLoaded()
}

// Change tracking of the control data, so that an unchanged save neither
// rebuilds nor writes it. It relies on this: the records of info (states,
// their node records, transitions) change through the studio's own writers
// (the node states' saves, updateNodeState, the icon methods), which tell
// of every change (_controlChanged), or in place by others who then
// announce the list (sceneControls = info.states) or replace info, which
// counts as a change; the node flags, the render mode and the transitions
// are compared as text on every save. A change found this way is checked
// against the text of the data when one is known (after a write); after a
// load, when only the token below is, the file is written.
//
// After a load, loadedSignature is a token for the data as loaded, not its
// text: taking the text would build and write out every record. A
// loadedSignature set from outside is compared with the full text.
function markLoaded() {
    d.loads += 1
    root.loadedSignature = "control data as loaded, " + d.loads + " (" + Date.now() + ")"
    d.controlSignature = root.loadedSignature
    d.signatureIsText = false
    d.controlChanged = false
    d.controlParts = partsText()
}

// The members other than the states, as they would be stored.
function partsText() {
    var nodes = []
    var list = root.nodeStates
    for (var i = 0; i < list.length; ++i) {
        var nodeState = list[i]
        if (nodeState && nodeState.node)
            nodes.push([nodeState.node.name, nodeState.local, nodeState.node.enabled])
    }
    var transitions = []
    var records = root.info.transitions
    for (var j = 0; records && j < records.length; ++j) {
        if (records[j].track)
            transitions.push([records[j].from, records[j].to, records[j].track.name])
    }
    return JSON.stringify([String(root.scene.render), nodes, records ? transitions : null])
}

// True when the control data is known to be what was last loaded or
// written: nothing told of a change, the other members are the same, and
// loadedSignature is still what the studio set.
function controlUnchanged(parts) {
    return root.loadedSignature === d.controlSignature && !d.controlChanged && parts === d.controlParts
}

function markSaved(signature, parts) {
    d.controlSignature = signature
    d.signatureIsText = true
    d.controlChanged = false
    d.controlParts = parts
}

// Hands the control data to the host's background writer. Its signature
// becomes loadedSignature only when the writer reports success: after a
// write that failed (a full disk) the next save writes the data again. A
// save of the same data while its write is still under way asks for none.
function writeControlFile(record, signature) {
    var url = root.controlUrl
    var load = d.controlLoads
    var lifetime = d.lifetime
    d.pendingSignature = signature
    Serialization.writeToJsonFileAsync(url, record, function (ok) {
        // The outcome may come after the studio has gone: then only the
        // closure's own variables may be read.
        if (!lifetime.alive)
            return
        controlFileWritten(url, load, signature, ok)
    })
}

function controlFileWritten(url, load, signature, ok) {
    if (load !== d.controlLoads || url !== root.controlUrl)
        return
    if (d.pendingSignature === signature)
        d.pendingSignature = ""
    // A writer that reports nothing (no argument) is taken at its word.
    if (ok === false) {
        console.error("Can't write the control file " + url + "; the next save writes it again")
        return
    }
    // The next save compares the data with this text once more, so that a
    // change made while the write was under way is not taken as written.
    root.loadedSignature = signature
    d.controlSignature = signature
    d.signatureIsText = true
}

function warnControlData(source, problem) {
    console.warn(source + ": " + problem)
    if (root.createFile)
        d.controlFileFaulty = true
}

function readControlFile() {
    d.controlFileFaulty = false
    if (!Serialization.isFileExists(root.controlUrl))
        return null
    var data = Serialization.readFromJsonFile(root.controlUrl)
    if (Order.isRecord(data))
        return data
    console.warn("Can't read the control file " + root.controlUrl + ": it does not hold a JSON object."
                 + " The states of the scene are used; the file is kept as control.json.bak"
                 + " when a save replaces it.")
    d.controlFileFaulty = true
    return null
}

// Before the first write over a control file that could not be read
// whole, keeps a copy of it beside; false when that copy failed, so
// that the file is not replaced.
function keepFaultyControlFile() {
    if (!d.controlFileFaulty || !Serialization.isFileExists(root.controlUrl)) {
        d.controlFileFaulty = false
        return true
    }
    var backup = root.controlUrl + ".bak"
    if (!Serialization.copyFile(root.controlUrl, backup)) {
        console.error("Can't keep the control file " + root.controlUrl + " as " + backup
                      + "; it is not replaced")
        return false
    }
    d.controlFileFaulty = false
    return true
}

// Runs for every state on each save that writes: the poses are plain
// objects with x, y and z, written as the vectors would be, and a state
// whose records were never read gives them without making them.
function storedState(state) {
    var stored = { id: state.id, name: state.name, group: state.group,
                   track: state.track ? state.track.name : "", time: state.time,
                   order: state.order, nodes: StateNodes.storedPoses(state) }
    if (state.icon && root.isExternalUrl(state.icon))
        stored.icon = state.icon
    return stored
}

function storedList(data, member, source) {
    var list = data[member]
    if (list === undefined || list === null)
        return null
    if (!Array.isArray(list)) {
        warnControlData(source, "'" + member + "' is not a list; skipped")
        return null
    }
    return list
}

function trackNamed(name) {
    if (typeof name !== "string" || name === "" || !root.info.tracks || !root.info.tracks.hasOwnProperty(name))
        return null
    return root.info.tracks[name]
}

function loadNodes(data, source) {
    var list = storedList(data, "nodes", source)
    if (!list)
        return
    // The first node entry of each name.
    var entries = {}
    var scanned = root.info.nodes ? root.info.nodes : []
    for (var j = 0; j < scanned.length; ++j) {
        var name = scanned[j].node ? scanned[j].node.name : undefined
        if (name !== undefined && !entries.hasOwnProperty(name))
            entries[name] = scanned[j]
    }
    for (var i = 0; i < list.length; ++i) {
        var stored = list[i]
        if (!Order.isRecord(stored) || typeof stored.node !== "string") {
            warnControlData(source, "a stored node has no node name; skipped")
            continue
        }
        if (!entries.hasOwnProperty(stored.node))
            continue
        var entry = entries[stored.node]
        if (typeof stored.local === "boolean")
            entry.local = stored.local
        if (stored.hidden === true) {
            entry.node.setEnabledRecursive(false)
            entry.hidden = true
        } else if (!entry.node.enabled) {
            entry.node.setEnabledRecursive(true)
        }
    }
}

// The largest magnitude a vector3d component (a float) holds: a stored
// 1e308 would become infinity there, and every transform that follows NaN.
var largestFloat = 3.4028234663852886e38

// Runs for every pose of every state in the control file: the text of
// a warning is made only when it is given. A good pose is kept as read;
// its record is made when the state's records are first read
// (StateNodes.js).
function loadPose(stored, id, key, source) {
    var shape = stored === null || typeof stored !== "object" ? NotNumbers
            : vectorFault(stored.pos) | vectorFault(stored.rot) | vectorFault(stored.scl)
    if (shape === Good)
        return storedPose(stored)
    if (shape & NotNumbers) {
        warnControlData(source, "state '" + shown(id) + "': the pose of '" + shown(key) + "' is not a pose with numbers"
                        + " x, y and z in pos, rot and scl; skipped")
        return null
    }
    warnControlData(source, "state '" + shown(id) + "': the pose of '" + shown(key) + "' holds a number that is not"
                    + " finite or too large; skipped")
    return null
}

// Opacity and field of view past a float fall back to their defaults.
function storedPose(stored) {
    var op = stored.op
    if (typeof op === "number" && !(op <= largestFloat && op >= -largestFloat))
        stored.op = 1
    var fov = stored.fov
    if (typeof fov === "number" && !(fov <= largestFloat && fov >= -largestFloat))
        stored.fov = 0
    return stored
}

var Good = 0
var NotNumbers = 1
var NotFloats = 2

// Good for three numbers x, y and z that a float holds, NotNumbers when
// they are not three numbers (what Order.isVector accepts), NotFloats for
// a number that is not finite or too large (NaN among them). Each member
// is read once: this runs three times for every pose of every state.
function vectorFault(v) {
    if (v === null || typeof v !== "object")
        return NotNumbers
    var x = v.x, y = v.y, z = v.z
    if (typeof x !== "number" || typeof y !== "number" || typeof z !== "number")
        return NotNumbers
    return x <= largestFloat && x >= -largestFloat && y <= largestFloat && y >= -largestFloat
            && z <= largestFloat && z >= -largestFloat ? Good : NotFloats
}

// A text for a warning: a NUL does not end the line there.
function shown(text) {
    return String(text).replace(/\u0000/g, "\\0")
}

// A NUL, or the replacement character that bytes which were not UTF-8
// became when the file was read.
function damagedText(text) {
    return /[\u0000\ufffd]/.test(text)
}

function loadState(stored, source) {
    if (!Order.isRecord(stored)) {
        warnControlData(source, "a stored state is not an object; skipped")
        return null
    }
    var id = Order.text(stored.id, "")
    if (id === "") {
        warnControlData(source, "a stored state has no id; skipped")
        return null
    }
    var poses = stored.nodes
    var nodes = {}
    if (Order.isRecord(poses)) {
        // The file's own map serves when every pose in it is good; a copy
        // without the bad ones is made from the first bad one on.
        var kept = null
        var keys = Object.keys(poses)
        for (var k = 0; k < keys.length; ++k) {
            var key = keys[k]
            if (loadPose(poses[key], id, key, source)) {
                if (kept)
                    kept[key] = poses[key]
            } else if (!kept) {
                kept = {}
                for (var j = 0; j < k; ++j)
                    kept[keys[j]] = poses[keys[j]]
            }
        }
        nodes = kept ? kept : poses
    } else if (stored.nodes !== undefined && stored.nodes !== null) {
        warnControlData(source, "state '" + shown(id) + "': 'nodes' is not an object; skipped")
    }
    var name = Order.text(stored.name, id)
    if (damagedText(id) || damagedText(name))
        warnControlData(source, "state '" + shown(id) + "': its id or name holds a NUL or bytes that are not"
                        + " UTF-8 (read as U+FFFD)")
    var track = trackNamed(stored.track)
    var state = { id: id, name: name,
                  group: track ? track.controller.node.name : "root", track: track,
                  time: typeof stored.time === "number" ? stored.time : 0,
                  order: Order.text(stored.order, "") }
    StateNodes.lazyNodes(state, StateNodes.newPlan(nodes))
    if (typeof stored.icon === "string" && stored.icon !== "")
        state.icon = stored.icon
    return state
}

function loadStoredStates(data, source) {
    var list = storedList(data, "states", source)
    if (!list)
        return
    var states = []
    for (var i = 0; i < list.length; ++i) {
        var state = loadState(list[i], source)
        if (state)
            states.push(state)
    }
    root.info.states = states
}

function loadTransitions(data, source) {
    var list = storedList(data, "transitions", source)
    if (!list)
        return
    var transitions = []
    for (var i = 0; i < list.length; ++i) {
        var stored = list[i]
        if (!Order.isRecord(stored) || Order.text(stored.from, "") === "" || Order.text(stored.to, "") === "") {
            warnControlData(source, "a stored transition has no from or to; skipped")
            continue
        }
        transitions.push({ from: String(stored.from), to: String(stored.to),
                           track: trackNamed(stored.track) })
    }
    root.info.transitions = transitions
}
