// State editing: add a copy of the current state, remove it, reorder the
// states as the panel shows them, rename the current state and give it an
// icon. Every edit changes the records in `info` and republishes the
// controls; adding and removing also rebuild the groups whose states or
// transitions they change (GroupBuilding.js, rebuildGroups).
//
// Runs in the studio's scope: Kinoset.qml imports it without the library
// pragma, so `root`, `d` and the document's ids and imports resolve as
// they do there (see Kinoset/README.md).

// A text derived from `name` that no state record has in the field `type`
// ("name" or "id"): the part before the last "-", then "-" and the first
// free number from 1 to 99, else "$$$". Should that be taken as well, the
// count goes on past 99, so a taken text is never returned.
function unique(type, name) {
    var base = String(name)
    var cut = base.lastIndexOf("-")
    if (cut >= 0)
        base = base.substring(0, cut)
    base += "-"
    var taken = takenValues(type)
    for (var n = 1; n <= 99; ++n) {
        if (!taken.hasOwnProperty(base + n))
            return base + n
    }
    if (!taken.hasOwnProperty(base + "$$$"))
        return base + "$$$"
    for (n = 100; taken.hasOwnProperty(base + n); ++n) {}
    return base + n
}

function takenValues(type) {
    var taken = {}
    var states = root.info.states || []
    for (var i = 0; i < states.length; ++i)
        taken[String(states[i][type])] = true
    return taken
}

function addState() {
    var states = root.info.states
    if (!states)
        return
    var record = root.getState()
    if (record)
        insertCopy(record)
    if (root.info.states.length === 2 && root.animationTime === 0)
        root.animationTime = 300
}

function insertCopy(record) {
    // The node states save what is on screen into the records they hold.
    root.updateState(record.id, false)
    var id = unique("id", record.id)
    var copy = {
        id: id,
        name: unique("name", record.name),
        group: record.group,
        track: record.track,
        time: record.time,
        order: id,
        nodes: copyNodes(record.nodes)
    }
    root.updateIconUrl(copy)
    root.updateIcon(copy)
    var states = root.info.states
    states.splice(states.indexOf(record) + 1, 0, copy)
    Building.rebuildGroups(copyTransitions(record.id, id), copy)
    root.setCurrentState(id)
}

// New records with the poses of `nodes`. They hold the same vectors: no
// record's vector is ever changed in place (every pose written into a
// record is a new vector), so the states stay apart, as the states whose
// poses a node shares do. A node state that showed the copied state then
// shows the copy as it is, without posing its node again.
function copyNodes(nodes) {
    var copies = {}
    for (var name in nodes) {
        var node = Order.own(nodes, name)
        if (!node)
            continue
        copies[name] = {
            local: node.local, pos: node.pos, rot: node.rot, scl: node.scl, pos0: node.pos0, rot0: node.rot0,
            scl0: node.scl0, fov: node.fov, op: node.op, fov0: node.fov0, op0: node.op0
        }
    }
    return copies
}

// Every transition that touches the copied state gets its twin that
// touches the copy; a transition from the state to itself gives both.
// Returns the twins.
function copyTransitions(from, to) {
    var transitions = root.info.transitions
    if (!transitions)
        transitions = root.info.transitions = []
    var count = transitions.length
    var twins = []
    for (var i = 0; i < count; ++i) {
        var transition = transitions[i]
        if (transition.from === from)
            twins.push({ from: to, to: transition.to, track: transition.track })
        if (transition.to === from)
            twins.push({ from: transition.from, to: to, track: transition.track })
    }
    for (var j = 0; j < twins.length; ++j)
        transitions.push(twins[j])
    return twins
}

function removeState() {
    if (!root.info.states)
        return
    var id = root.getCurrentState()
    var position = indexOfId(root.info.states, id)
    if (position >= 0) {
        root.info.transitions = (root.info.transitions || []).filter(function (transition) {
            return transition.from !== id && transition.to !== id
        })
        var left = root.info.states
        left.splice(position, 1)
        var neighbour = left.length > 0 ? left[Math.min(position, left.length - 1)] : null
        Building.rebuildGroups([], neighbour)
        if (neighbour)
            root.setCurrentState(neighbour.id)
    }
    if (!root.info.states || root.info.states.length === 0)
        addDefaultState()
}

// The default state of the studio's own group, with a node record per node
// entry as the scan's default state has, so that poses edited in it are
// kept.
function addDefaultState() {
    if (!root.info.states)
        root.info.states = []
    var record = { id: "State", name: "State" }
    root.info.states.push(record)
    root.updateInfoStates()
    root.updateIconUrl(record)
    root.updateInfo()
    root.refreshIcons()
}

function indexOfId(list, id) {
    for (var i = 0; list && i < list.length; ++i) {
        if (list[i].id === id)
            return i
    }
    return -1
}

// Moves the state shown at position `from` of the controls to the place of
// the state shown at `to`. Positions that no control has change nothing.
function moveState(from, to) {
    if (from === to)
        return
    var controls = root.controlModel || []
    var states = root.info.states || []
    var source = controls[from] ? indexOfId(states, controls[from].id) : -1
    var target = controls[to] ? indexOfId(states, controls[to].id) : -1
    if (source < 0 || target < 0)
        return
    p("moveState(" + source + "," + target + ")")
    var record = states.splice(source, 1)[0]
    states.splice(target, 0, record)
    keepPairTogether(states, record)
    root.sceneControls = root.info.states
}

// The other state of a two-state group that shows one button follows the
// one moved: the button stands at the group's first state, and so stays
// where it was put.
function keepPairTogether(states, record) {
    var group = root.stateGroups && record.group ? Order.own(root.stateGroups, record.group) : undefined
    if (!group || group.stateNames.length !== 2)
        return
    var otherId = group.stateNames[0] === record.id ? group.stateNames[1] : group.stateNames[0]
    var other = indexOfId(states, otherId)
    if (other < 0 || indexOfId(root.controlModel || [], otherId) >= 0)
        return
    var partner = states.splice(other, 1)[0]
    states.splice(states.indexOf(record) + 1, 0, partner)
}

// Renames the current state. An empty name and a name that another state
// has are refused: the state's icon file is named after it.
function setStateName(name) {
    var record = root.getState()
    if (!record || record.name === name)
        return
    var text = name === undefined || name === null ? "" : String(name)
    if (text.trim() === "") {
        console.warn("Kinoset: a state needs a name; '" + record.name + "' keeps its name")
        return
    }
    var other = root.getStateByName(text)
    if (other && other !== record) {
        console.warn("Kinoset: another state is already named '" + text + "'; '" + record.name + "' keeps its name")
        return
    }
    record.name = text
    root.sceneControls = root.info.states
}

function loadStateIcon(url) {
    var record = root.getState()
    if (!record || record.icon === url)
        return
    record.icon = url
    root.sceneControls = root.info.states
}
