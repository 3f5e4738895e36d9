// The state node records and the node states: every state's record per
// node entry with the base poses at the state's time point, the writing of
// a scanned node's pose into all states, the node entries and variant sets.
//
// Runs in the studio's scope (see SceneScan.js).

// Adds the default state when there is none and gives every state one
// node record per node entry, with the node's base pose at that state.
function updateInfoStates() {
    if (!root.info || !root.info.states)
        return
    if (root.info.states.length === 0)
        root.info.states.push({ id: "State", name: "State", group: "root" })
    var bases = []
    var nodes = root.info.nodes
    var neutral = { pos: Qt.vector3d(0, 0, 0), rot: Qt.vector3d(0, 0, 0), scl: Qt.vector3d(1, 1, 1) }
    for (var i = 0; i < root.info.states.length; ++i) {
        var state = root.info.states[i]
        root.updateIconUrl(state)
        // The track poses its nodes at once, so the bases below are read
        // at this state's time point.
        var moved = null
        if (state.track && state.track.controller) {
            state.track.controller.animationState = Qt.vector2d(state.track.index, state.time)
            moved = state.track.controller.node
        }
        if (!state.nodes)
            state.nodes = {}
        for (var j = 0; j < nodes.length; ++j)
            prepareStateNode(state, baseOf(bases, j, nodes[j].node, moved), neutral)
    }
}

// Writes a non-local node state's offsets into every state, so that a
// pose given to a scanned node holds in all of them.
function updateNodeState(nodeState) {
    if (!nodeState || nodeState.local || !nodeState.node)
        return
    var name = nodeState.node.name
    p("apply to all states node " + name)
    var list = root.info.states ? root.info.states : []
    for (var i = 0; i < list.length; ++i) {
        var record = list[i].nodes ? Order.own(list[i].nodes, name) : undefined
        if (!record)
            continue
        record.pos = root.vector(nodeState.pos)
        record.rot = root.vector(nodeState.rot)
        record.scl = root.vector(nodeState.scl)
        record.op = nodeState.op
        if (nodeState.fov !== 0)
            record.fov = nodeState.fov
    }
}

function updateNodes() {
    // The instantiator below makes the new node states at once; each
    // appends itself.
    root.nodeStates = []
    root.nodes = root.info && root.info.nodes ? root.info.nodes : []
    root.nodeStates = root.nodeStates
    root.selectStates = getSelectStates()
}

// The node states grouped by the title of their node names (the text
// before the first "@"); of each set at most one node stays enabled.
function getSelectStates() {
    var sets = variantSets()
    for (var i = 0; i < sets.length; ++i)
        enableOneVariant(sets[i])
    return sets
}

// getState for the node states, which all look up the same id on every
// change: the last answer holds while it is still the record at its
// place in the list with that id.
function stateRecord(id) {
    var states = root.info.states
    if (!id || !states)
        return root.getState(id)
    if (states[d.lastRecordIndex] === d.lastRecord && d.lastRecord && d.lastRecord.id === id)
        return d.lastRecord
    for (var i = 0; i < states.length; ++i) {
        if (states[i].id === id) {
            d.lastRecord = states[i]
            d.lastRecordIndex = i
            return states[i]
        }
    }
    return null
}

// The base pose of node entry j, read anew only where the state's
// track can have moved it (the track's node and its subtree) and for
// look-at nodes, which turn whenever the camera moves. Records of
// one node share these copies while its pose stays; record vectors
// are only ever replaced, never changed in place.
function baseOf(bases, j, node, moved) {
    var base = bases[j]
    if (!base) {
        base = bases[j] = { name: node.name, ancestors: [], lookAt: node.name.charAt(0) === "!" }
        for (var n = node; n; n = n.parentNode)
            base.ancestors.push(n)
    } else if (!base.lookAt && !(moved && base.ancestors.indexOf(moved) >= 0)) {
        return base
    }
    var camera = node.camera
    base.local = !!camera
    base.fov0 = camera ? camera.fov : 0
    base.pos0 = node.position.times(1)
    base.rot0 = Scene3DUtils.quaternionToEulerAngles(node.rotation)
    base.scl0 = node.scale.times(1)
    return base
}

// New records start from the neutral offsets, shared like the bases
// (a studio holds one record per state and node entry).
function prepareStateNode(state, base, neutral) {
    var record = Order.own(state.nodes, base.name)
    if (!record) {
        // A new record is made whole at once, as the lines below
        // complete one that exists.
        state.nodes[base.name] = { local: base.local, pos: neutral.pos, rot: neutral.rot, scl: neutral.scl,
                                   fov: base.fov0, op: 1, pos0: base.pos0, rot0: base.rot0,
                                   scl0: base.scl0, fov0: base.fov0, op0: 1 }
        return
    }
    record.local = base.local
    if (record.fov === 0)
        record.fov = base.fov0
    record.pos0 = base.pos0
    record.rot0 = base.rot0
    record.scl0 = base.scl0
    record.fov0 = base.fov0
    record.op0 = 1
}

// Variant sets in order of first appearance of their titles, titles
// that are plain whole numbers first, in ascending order.
function variantSets() {
    var byTitle = {}
    var titles = []
    for (var i = 0; i < root.nodeStates.length; ++i) {
        var nodeState = root.nodeStates[i]
        if (!nodeState || !nodeState.node || !nodeState.node.name)
            continue
        var name = nodeState.node.name
        var at = name.indexOf("@")
        var title = at >= 0 ? name.substring(0, at) : name
        if (title === "" || title === "!")
            title = name
        var set = Order.own(byTitle, title)
        if (!set) {
            set = byTitle[title] = []
            titles.push(title)
        }
        set.push(nodeState)
    }
    var numeric = []
    var others = []
    for (var t = 0; t < titles.length; ++t)
        (/^(0|[1-9][0-9]*)$/.test(titles[t]) ? numeric : others).push(titles[t])
    numeric.sort(function (a, b) { return parseInt(a, 10) - parseInt(b, 10) })
    var sets = []
    var ordered = numeric.concat(others)
    for (var k = 0; k < ordered.length; ++k)
        sets.push(byTitle[ordered[k]])
    return sets
}

// Leaves the first enabled variant of a set shown and hides the
// others, when more than one is enabled. Two node states of one node
// (a camera whose name also marks it controllable) are one variant.
function enableOneVariant(set) {
    if (set.length < 2)
        return
    var enabled = []
    for (var i = 0; i < set.length; ++i) {
        if (set[i].node.enabled && enabled.indexOf(set[i].node) < 0)
            enabled.push(set[i].node)
    }
    if (enabled.length < 2)
        return
    var shown = enabled[0]
    shown.setEnabledRecursive(true)
    for (var j = 0; j < set.length; ++j) {
        if (set[j].node !== shown)
            set[j].node.setEnabledRecursive(false)
    }
}
