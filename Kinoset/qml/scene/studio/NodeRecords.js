// The state node records and the node states: every state's record per
// node entry with the base poses at the state's time point, the writing of
// a scanned node's pose into all states, the node entries and variant sets.
//
// Runs in the studio's scope: Kinoset.qml imports it without the library
// pragma, so `root`, `d` and the document's ids and imports resolve as
// they do there (see Kinoset/README.md). `Follow` is NodeFollow.js, as
// the studio imports it (an import of its own would give this script a
// scope of its own).

// Adds the default state when there is none and gives every state one
// node record per node entry, with the node's base pose at that state.
//
// The records of a state are made when its `nodes` are first read (see
// StateNodes.js): here each state only takes the bases at its time point. The
// track poses its nodes at once, so the bases that it can move are read
// now, at this state's time point; the others are shared by all states.
function updateInfoStates() {
    if (!root.info || !root.info.states)
        return
    var states = root.info.states
    if (states.length === 0)
        states.push({ id: "State", name: "State", group: "root" })
    var entries = root.info.nodes
    var bases = { list: [], moves: [] }
    var neutral = { pos: Qt.vector3d(0, 0, 0), rot: Qt.vector3d(0, 0, 0), scl: Qt.vector3d(1, 1, 1) }
    var snapshot = null
    for (var i = 0; i < states.length; ++i) {
        var state = states[i]
        root.updateIconUrl(state)
        var moved = null
        if (state.track && state.track.controller) {
            state.track.controller.animationState = Qt.vector2d(state.track.index, state.time)
            moved = state.track.controller.node
        }
        var changed = readBases(bases, entries, moved)
        if (snapshot === null || changed === null)
            snapshot = StateNodes.chunkedBases(bases.list, null, null)
        else if (changed.length > 0)
            snapshot = StateNodes.chunkedBases(bases.list, snapshot, changed)
        StateNodes.prepareLater(state, snapshot, neutral)
    }
}

// Reads the bases of node entries anew where the state's track can have
// moved them (the track's node and its subtree) and for look-at nodes,
// which turn whenever the camera moves: the places read, or null when the
// list was read whole. A base is never changed in place: states before
// share the one they took.
function readBases(bases, entries, moved) {
    var list = bases.list
    if (list.length === 0) {
        for (var j = 0; j < entries.length; ++j)
            list.push(readBase(newBase(entries[j].node), entries[j].node))
        return null
    }
    var indices = movedEntries(bases, entries, moved)
    for (var k = 0; k < indices.length; ++k) {
        var at = indices[k]
        list[at] = readBase(list[at], entries[at].node)
    }
    return indices
}

// The entries that a track of node `moved` can move, and the look-at
// entries; worked out once per moved node.
function movedEntries(bases, entries, moved) {
    for (var m = 0; m < bases.moves.length; ++m) {
        if (bases.moves[m].node === moved)
            return bases.moves[m].indices
    }
    var indices = []
    for (var j = 0; j < entries.length; ++j) {
        var base = bases.list[j]
        if (base.lookAt || (moved && base.ancestors.indexOf(moved) >= 0))
            indices.push(j)
    }
    bases.moves.push({ node: moved, indices: indices })
    return indices
}

function newBase(node) {
    var base = { name: node.name, ancestors: [], lookAt: node.name.charAt(0) === "!" }
    for (var n = node; n; n = n.parentNode)
        base.ancestors.push(n)
    return base
}

function readBase(from, node) {
    var camera = node.camera
    return { name: from.name, ancestors: from.ancestors, lookAt: from.lookAt, local: !!camera,
             fov0: camera ? camera.fov : 0, pos0: node.position.times(1),
             rot0: Scene3DUtils.quaternionToEulerAngles(node.rotation), scl0: node.scale.times(1) }
}

// Writes a non-local node state's offsets into every state, so that a
// pose given to a scanned node holds in all of them.
function updateNodeState(nodeState) {
    if (!nodeState || nodeState.local || !nodeState.node)
        return
    var name = nodeState.node.name
    p("apply to all states node " + name)
    d.controlChanged = true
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
    // The studio's maker of node states (nodeStateObjects) makes the new
    // ones at once; each appends itself.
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

// The first state record of info.states whose id is `id`, or null. The
// index of places by id is made anew when the list is replaced or its
// length changes, and when an answer is missing or stale (the record at the
// indexed place has another id): records keep their ids otherwise, so an
// id that two records share after an edit in place may name the later one.
function findState(id) {
    var states = root.info.states
    if (!states)
        return null
    var index = d.stateIndex
    var fresh = false
    if (!index || index.list !== states || index.length !== states.length) {
        index = indexStates(states)
        fresh = true
    }
    var record = lookUp(index, states, id)
    if (!record && !fresh)
        record = lookUp(indexStates(states), states, id)
    return record
}

function lookUp(index, states, id) {
    var key = String(id)
    if (!Object.prototype.hasOwnProperty.call(index.places, key))
        return null
    var record = states[index.places[key]]
    return record && record.id === id ? record : null
}

function indexStates(states) {
    var places = {}
    for (var i = states.length - 1; i >= 0; --i) {
        if (states[i])
            places[String(states[i].id)] = i
    }
    d.stateIndex = { list: states, length: states.length, places: places }
    return d.stateIndex
}

// Every group's change, handed to the node states: each compares the pose
// it shows with the state entered and does only what differs (the rule of
// NodeFollow.js; NodeState, _changeState). While the group building selects the groups' states, only
// the last change is kept and handed over when the building ends.
function updateNodeStates(name, enableTransitions, found, changing) {
    if (d.building) {
        d.pendingUpdate = { name: name, enableTransitions: enableTransitions }
        return
    }
    if (poseClock.running)
        poseClock.complete()
    // A group's change comes with the record it has looked up already and
    // with the group itself, which is not yet the current group.
    var record = found ? found : findState(name)
    var nodes = record ? record.nodes : null
    var group = enableTransitions ? (changing ? changing : root.currentStateGroup) : null
    var list = root.nodeStates
    var entered = false
    for (var i = 0; i < list.length; ++i) {
        var nodeState = list[i]
        if (!nodeState)
            continue
        // The plain outcomes of the node states' own rule are applied here,
        // without a call into each node state: most of a large set's node
        // states only take the new record.
        var shown = nodeState._shown
        var entry = nodes && Object.prototype.hasOwnProperty.call(nodes, shown.name) ? nodes[shown.name] : undefined
        var verdict = Follow.verdict(shown, entry, enableTransitions, group)
        if (verdict === Follow.Stays) {
            shown.followed = false
        } else if (verdict === Follow.Takes) {
            nodeState.state = record
            nodeState.stateNode = entry
            shown.followed = !!enableTransitions
            entered = true
        } else if (nodeState._changeState(record, enableTransitions, group)) {
            entered = true
        }
    }
    if (enableTransitions && entered) {
        poseClock.group = group
        poseClock.duration = group.currentTransitionDuration
        poseClock.start()
    }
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

// The node states' deferred afterAnimation (NodeState, defer): queued here
// and run together by one timer. A node state replaced in between is no
// longer current and poses nothing.
function deferAfterAnimation(nodeState) {
    d.deferredNodeStates.push(nodeState)
    deferredPoses.start()
}

function runDeferred() {
    var list = d.deferredNodeStates
    d.deferredNodeStates = []
    // A node state that went in between is skipped: one being destroyed
    // says so (_gone), a deleted one has no members any more.
    for (var i = 0; i < list.length; ++i) {
        if (list[i] && list[i]._gone === false)
            list[i]._runDeferred()
    }
}
