// The group building and the selection of states: State and Transition
// objects from the records, one sub-group per animated node, the media
// model, the controls and the button swap of two-state groups.
//
// Runs in the studio's scope: Kinoset.qml imports it without the library
// pragma, so `root`, `d` and the document's ids and imports resolve as
// they do there (see Kinoset/README.md).

// The load of automatic mode, from the scan to the controls. loadData
// passes the step that applies the control file's stored nodes, states
// and transitions, which runs between the scan and the node states.
function loadScene(applyStored) {
    root.loadStates()
    if (applyStored)
        applyStored()
    root.updateNodes()
    root.updateInfoStates()
    updateInfo()
}

// The group building: State and Transition objects from the records,
// one sub-group per animated node, media nodes and the controls.
function updateInfo() {
    if (!root.info.nodes || root.info.nodes.length === 0) {
        root.info.states = []
        root.info.transitions = []
    }
    markIrreversible(root.info.transitions)
    // The State objects get a copy of what they use: not the records with
    // all their nodes, and a record changed in place since is told from the
    // copy its State was made from (sameState).
    root.stateInstances.model = stateObjectModel(root.info.states)
    root.transInstances.model = root.info.transitions
    var groups = collectGroups()
    if (!root.stateGroups)
        root.stateGroups = {}
    fillGroups(groups)
    root.stateGroups = root.stateGroups
    updateMediaModel()
    root.sceneControls = root.info.states
}

// The button swap of a two-state group: the button that offered `state`
// now offers the other state of its group.
function nextState(state) {
    if (!root.sceneControls)
        return
    var record = Order.findById(root.sceneControls, state)
    if (!record)
        return
    var group = root.stateGroups && record.group ? Order.own(root.stateGroups, record.group) : undefined
    if (!group || group.stateNames.length !== 2)
        return
    var otherId = group.stateNames[0] === state ? group.stateNames[1] : group.stateNames[0]
    var other = Order.findById(root.sceneControls, otherId)
    if (!other || !root.controlModel)
        return
    for (var i = 0; i < root.controlModel.length; ++i) {
        if (root.controlModel[i] && root.controlModel[i].id === state) {
            var list = Order.copy(root.controlModel)
            list[i] = other
            root.controlModel = list
            return
        }
    }
}

function stateObjectModel(states) {
    var model = []
    for (var i = 0; i < states.length; ++i) {
        var state = states[i]
        model.push({ id: state.id, group: state.group, track: state.track, time: state.time })
    }
    return model
}

// A pair of opposite transitions, or a transition from a state to
// itself, is not reversible.
function markIrreversible(list) {
    var pairs = {}
    for (var i = 0; i < list.length; ++i)
        pairs[String(list[i].from) + "\n" + String(list[i].to)] = true
    for (var j = 0; j < list.length; ++j) {
        if (Order.own(pairs, String(list[j].to) + "\n" + String(list[j].from)))
            list[j].noreversible = true
    }
}

// Group name -> { states, transitions }, in order of first appearance.
function collectGroups() {
    var groups = { names: [], lists: {} }
    function listsOf(name) {
        var lists = Order.own(groups.lists, name)
        if (!lists) {
            lists = groups.lists[name] = { states: [], transitions: [] }
            groups.names.push(name)
        }
        return lists
    }
    for (var i = 0; i < root.stateInstances.count; ++i) {
        var state = root.stateInstances.objectAt(i)
        if (state)
            listsOf(state.group ? state.group : "").states.push(state)
    }
    for (var j = 0; j < root.transInstances.count; ++j) {
        var transition = root.transInstances.objectAt(j)
        var animation = transition && transition.animations.length > 0 ? transition.animations[0] : null
        var track = animation ? animation.track : null
        if (track && track.controller && track.controller.node)
            listsOf(track.controller.node.name).transitions.push(transition)
    }
    return groups
}

// The groups' first selections and the re-selections of kept states each
// announce a change; the node states take only the last of them, once the
// building is done (NodeRecords.js, updateNodeStates).
function fillGroups(groups) {
    d.building = true
    d.pendingUpdate = null
    try {
        selectGroups(groups)
    } finally {
        d.building = false
    }
    var update = d.pendingUpdate
    d.pendingUpdate = null
    if (update)
        root._updateNodeStates(update.name, update.enableTransitions)
}

function selectGroups(groups) {
    var built = []
    var kept = []
    // The current group when its lists stay as they are: it selects its
    // state again only when another group does (see keepStates).
    var current = null
    for (var i = 0; i < groups.names.length; ++i) {
        var name = groups.names[i]
        var lists = groups.lists[name]
        var created = false
        var group = name === "" ? root : Order.own(root.stateGroups, name)
        if (!group) {
            group = createGroup()
            if (!group)
                continue
            root.stateGroups[name] = group
            created = true
        }
        // A group in a state whose State and Transition objects are those
        // it holds already (the makers keep the objects of unchanged
        // records) keeps its state: an edit of one group leaves the others
        // alone. A group without a state tries its initial state again.
        if (!created && group.state !== "" && sameObjects(group.states, lists.states)
                && sameObjects(group.transitions, lists.transitions)) {
            built.push(group)
            if (name === root.stateGroupName)
                current = { group: group, name: name, state: group.state }
            continue
        }
        var previous = group.state
        group.groupName = name
        group.states = lists.states
        group.transitions = lists.transitions
        group.kinoset = root
        if (created)
            group.initAnimation()
        group.updateGroupStates()
        built.push(group)
        if (previous !== "" && group.state === "" && group.stateNames.indexOf(previous) >= 0)
            kept.push({ group: group, name: name, state: previous })
    }
    if (current && kept.length > 0)
        kept.push(current)
    keepStates(kept)
    // A group left out keeps no State or Transition that this
    // building has replaced.
    for (var j = 0; j < d.builtGroups.length; ++j) {
        var old = d.builtGroups[j]
        if (built.indexOf(old) >= 0)
            continue
        old.states = []
        old.transitions = []
        old.updateGroupStates()
    }
    d.builtGroups = built
}

function sameObjects(held, objects) {
    if (held.length !== objects.length)
        return false
    for (var i = 0; i < objects.length; ++i) {
        if (held[i] !== objects[i])
            return false
    }
    return true
}

// What the State and Transition objects were made from: an object made for
// a record serves a later record that would make the same object (same id,
// group, track and time point for a state; same ends, track and
// reversibility for a transition), so that adding or removing a state makes
// only the objects it changes.
function stateKey(model) {
    return String(model.id) + "\n" + String(model.group) + "\n" + String(model.time)
}

function sameState(object, model) {
    var made = object.modelData
    return !!made && made.id === model.id && made.group === model.group && made.track === model.track
            && made.time === model.time
}

function transitionKey(record) {
    return String(record.from) + "\n" + String(record.to)
}

function sameTransition(object, record) {
    var animation = object.animations.length > 0 ? object.animations[0] : null
    var track = record.track ? record.track : null
    return object.from === String(record.from) && object.to === String(record.to)
            && object.reversible === !record.noreversible && !!animation && animation.track === track
}

// A StateGroup leaves its state when its list of states is replaced,
// so a group that existed before selects its state again, silently.
// The current group comes last: the node states end up holding its
// state, and the current group and state name stay as they were.
function keepStates(kept) {
    if (kept.length === 0)
        return
    var groupName = root.stateGroupName
    var stateName = root.stateName
    kept.sort(function (a, b) { return (a.name === groupName) - (b.name === groupName) })
    root._holdNames = true
    try {
        for (var i = 0; i < kept.length; ++i)
            kept[i].group.setState(kept[i].state, 0)
    } finally {
        root._holdNames = false
    }
    root.stateGroupName = groupName
    root.stateName = stateName
}

function createGroup() {
    if (!d.groupComponent)
        d.groupComponent = Qt.createComponent(d.groupUrl)
    if (d.groupComponent.status !== Component.Ready) {
        console.error(d.groupComponent.errorString())
        return null
    }
    return d.groupComponent.createObject(root)
}

function groupOf(state) {
    var group = root.stateGroups && state.group ? Order.own(root.stateGroups, state.group) : undefined
    return group ? group : root
}

// One media node per listed name, per scanned name while the host
// declares none, or none; made anew only when the names change.
function updateMediaModel() {
    var names = []
    if (root.medias)
        names = withoutHostMediaNodes(String(root.medias).split(","))
    else if (root.mediaNodes.length === 0 && root.info.medias)
        names = Order.copy(root.info.medias)
    var key = JSON.stringify(names)
    if (key === d.mediaKey)
        return
    d.mediaKey = key
    root.mediaInstances.model = names
}

// The host's own media nodes stand for their names: two media nodes on one
// surface would fight over its materials.
function withoutHostMediaNodes(names) {
    var taken = {}
    for (var i = 0; i < root.mediaNodes.length; ++i) {
        var node = root.mediaNodes[i]
        if (node && node.name)
            taken[node.name] = true
    }
    return names.filter(function (name) { return !taken.hasOwnProperty(name) })
}

// A two-state group's one button stands where the group's first state
// does, whichever state it offers, so that it keeps its place (and key).
function controlsOf(list) {
    var result = []
    var placed = {}
    for (var i = 0; list && i < list.length; ++i) {
        var record = list[i]
        var group = record && record.group && root.stateGroups ? Order.own(root.stateGroups, record.group)
                                                                : undefined
        if (group && group.stateNames.length === 2) {
            if (placed.hasOwnProperty(record.group))
                continue
            placed[record.group] = true
            if (record.name === group.stateName)
                record = offeredOf(list, record, group)
        }
        if (record)
            result.push(record)
    }
    return result
}

// The record of the group's state that is not current; null when none.
function offeredOf(list, record, group) {
    for (var i = 0; i < list.length; ++i) {
        if (list[i] && list[i] !== record && list[i].group === record.group && list[i].name !== group.stateName)
            return list[i]
    }
    return null
}
