.pragma library

// The state node records of state records, made when first read. Pure: no
// studio state, so that the accessors it puts on records work for as long
// as the records live, also after their studio has gone.

function own(map, key) {
    return Object.prototype.hasOwnProperty.call(map, key)
}

function ownValue(map, key) {
    return own(map, key) ? map[key] : undefined
}

// A state record's `nodes` is an accessor: its records are made when they
// are first read (stored poses turned into vector3d, bases filled in), and
// from then on it gives them as a member would. Object.keys, for...in and
// assignment see a member as before. Behind it, a hidden member of the
// record holds the plan: `stored`, the control file's poses of the state
// (kept as read, checked on load), the bases once updateInfoStates has
// taken them, and, once made or assigned, the records (`made`).
//
// Each record gets its two members once, when it is made: Qt 5.15's engine
// gives wrong members after an accessor of a record is redefined or one of
// its members deleted.
function lazyNodes(state, plan) {
    Object.defineProperty(state, "_nodePlan", { value: plan, writable: true, enumerable: false, configurable: false })
    Object.defineProperty(state, "nodes", { get: getNodes, set: setNodes, enumerable: true, configurable: false })
}

function newPlan(stored) {
    return { stored: stored, bases: null, neutral: null, made: false, nodes: undefined }
}

function getNodes() {
    var plan = this._nodePlan
    if (!plan.made)
        makeNodes(plan)
    return plan.nodes
}

function setNodes(value) {
    var plan = this._nodePlan
    plan.nodes = value
    plan.made = true
    plan.stored = null
}

function isLazy(state) {
    var described = Object.getOwnPropertyDescriptor(state, "nodes")
    return !!described && described.get === getNodes
}

// The plan of a state whose records are not made yet, or null.
function planOf(state) {
    return isLazy(state) && !state._nodePlan.made ? state._nodePlan : null
}

// The bases of the states in chunks: a state's bases share every chunk in
// which no base changed with the state before, and only the chunks of the
// places that changed are copied. A whole copy of the list per state made
// the building grow faster than the states: the engine's allocator looks a
// block of that size up among all the small free blocks of a large heap.
var basesChunk = 16

// list: the bases now; previous: the chunked bases they changed from, or
// null for a first copy; changed: the places that changed since.
function chunkedBases(list, previous, changed) {
    var chunks
    if (!previous) {
        chunks = []
        for (var i = 0; i < list.length; i += basesChunk)
            chunks.push(list.slice(i, i + basesChunk))
    } else {
        chunks = previous.chunks.slice()
        var copied = {}
        for (var k = 0; k < changed.length; ++k) {
            var c = Math.floor(changed[k] / basesChunk)
            if (own(copied, c))
                continue
            copied[c] = true
            chunks[c] = list.slice(c * basesChunk, (c + 1) * basesChunk)
        }
    }
    return { chunks: chunks, length: list.length }
}

// The bases as one list: a plain list as it is, chunked bases joined.
function flatBases(bases) {
    if (!bases || !bases.chunks)
        return bases
    var list = []
    for (var i = 0; i < bases.chunks.length; ++i) {
        var chunk = bases.chunks[i]
        for (var j = 0; j < chunk.length; ++j)
            list.push(chunk[j])
    }
    return list
}

// Takes the bases of a state (a list, or chunkedBases): kept for later
// while its records are not made, filled in at once where they are.
function prepareLater(state, bases, neutral) {
    var plan = planOf(state)
    if (plan) {
        plan.bases = bases
        plan.neutral = neutral
        return
    }
    if (!isLazy(state) && !Object.prototype.hasOwnProperty.call(state, "nodes")) {
        plan = newPlan(null)
        plan.bases = bases
        plan.neutral = neutral
        lazyNodes(state, plan)
        return
    }
    if (!state.nodes)
        state.nodes = {}
    var nodes = state.nodes
    var list = flatBases(bases)
    for (var j = 0; j < list.length; ++j)
        prepareStateNode(nodes, list[j], neutral)
}

function makeNodes(plan) {
    var nodes = {}
    var stored = plan.stored
    for (var key in stored) {
        var pose = stored[key]
        var p = pose.pos, r = pose.rot, s = pose.scl
        nodes[key] = { local: false, pos: Qt.vector3d(p.x, p.y, p.z), rot: Qt.vector3d(r.x, r.y, r.z),
                       scl: Qt.vector3d(s.x, s.y, s.z), op: storedOp(pose), fov: storedFov(pose) }
    }
    var bases = flatBases(plan.bases)
    for (var j = 0; bases && j < bases.length; ++j)
        prepareStateNode(nodes, bases[j], plan.neutral)
    plan.nodes = nodes
    plan.made = true
    plan.stored = null
}

function storedOp(pose) {
    return typeof pose.op === "number" ? pose.op : 1
}

function storedFov(pose) {
    return typeof pose.fov === "number" ? pose.fov : 0
}

// The stored poses of a state, as the control file holds them: from its
// records, or, for a state whose records are not made yet, from its plan,
// the same values without making them.
function storedPoses(state) {
    var poses = {}
    var plan = planOf(state)
    if (!plan) {
        var nodes = state.nodes
        for (var key in nodes)
            poses[key] = storedPose(nodes[key].pos, nodes[key].rot, nodes[key].scl, nodes[key].fov, nodes[key].op)
        return poses
    }
    // A field of view of 0 becomes the camera's, as the records' making
    // fills it in from the first entry of the node's name.
    var fovs = {}
    var bases = flatBases(plan.bases)
    for (var j = 0; bases && j < bases.length; ++j) {
        if (!own(fovs, bases[j].name))
            fovs[bases[j].name] = bases[j].fov0
    }
    function filled(name, fov) {
        return fov === 0 && own(fovs, name) ? fovs[name] : fov
    }
    var stored = plan.stored
    for (var at in stored) {
        var pose = stored[at]
        poses[at] = storedPose(pose.pos, pose.rot, pose.scl, filled(at, storedFov(pose)), storedOp(pose))
    }
    for (var k = 0; bases && k < bases.length; ++k) {
        var base = bases[k]
        if (!own(poses, base.name))
            poses[base.name] = storedPose(plan.neutral.pos, plan.neutral.rot, plan.neutral.scl, base.fov0, 1)
    }
    return poses
}

function storedPose(p, r, s, fov, op) {
    var pose = { pos: { x: p.x, y: p.y, z: p.z }, rot: { x: r.x, y: r.y, z: r.z }, scl: { x: s.x, y: s.y, z: s.z } }
    if (fov)
        pose.fov = fov
    else
        pose.op = op
    return pose
}

// New records start from the neutral offsets, shared like the bases
// (a studio holds one record per state and node entry).
function prepareStateNode(nodes, base, neutral) {
    var record = ownValue(nodes, base.name)
    if (!record) {
        // A new record is made whole at once, as the lines below
        // complete one that exists.
        nodes[base.name] = { local: base.local, pos: neutral.pos, rot: neutral.rot, scl: neutral.scl,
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

