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
    makeObjects(null)
    var groups = collectGroups(null)
    if (!root.stateGroups)
        root.stateGroups = {}
    // Announced again only when it gained a group: every button of a
    // panel looks its group up in it.
    if (fillGroups(function () { return selectGroups(groups) }))
        root.stateGroups = root.stateGroups
    updateMediaModel()
    root.sceneControls = root.info.states
}

// The building after an edit that added or removed states and
// transitions: only the groups whose State or Transition objects the edit
// made or took away get new lists; every other group keeps its lists, its
// objects and its state, and is not looked at. `added`: the transitions
// the edit added (the others keep their reversibility). `selected`: the
// record the edit selects next, or null; its group is not taken back to
// its former state on the way. Before the first building, and for a set
// without node entries, the whole building runs.
function rebuildGroups(added, selected) {
    if (!root.stateGroups || !root.info.nodes || root.info.nodes.length === 0) {
        updateInfo()
        return
    }
    markIrreversible(added || [])
    var touched = makeObjects({})
    var groups = collectGroups(touched)
    if (fillGroups(function () { return selectTouched(groups, touched, selected) }))
        root.stateGroups = root.stateGroups
    root.sceneControls = root.info.states
}

// The State and Transition objects of the records; the makers keep the
// objects of records that would make the same object. With `touched`, the
// names of the groups whose objects were made or taken away are entered
// in it; returns it.
function makeObjects(touched) {
    function noteState(index, object) {
        if (object)
            touched[stateGroupOf(object)] = true
    }
    function noteTransition(index, object) {
        var name = object ? transitionGroupOf(object) : null
        if (name !== null)
            touched[name] = true
    }
    var makers = [root.stateInstances, root.transInstances]
    var notes = [noteState, noteTransition]
    if (touched) {
        for (var i = 0; i < makers.length; ++i) {
            makers[i].objectAdded.connect(notes[i])
            makers[i].objectRemoved.connect(notes[i])
        }
    }
    try {
        // The State objects get a copy of what they use: not the records
        // with all their nodes, and a record changed in place since is
        // told from the copy its State was made from (sameState).
        root.stateInstances.model = stateObjectModel(root.info.states)
        root.transInstances.model = root.info.transitions
    } finally {
        if (touched) {
            for (var j = 0; j < makers.length; ++j) {
                makers[j].objectAdded.disconnect(notes[j])
                makers[j].objectRemoved.disconnect(notes[j])
            }
        }
    }
    return touched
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

// The model of each State object, with its key (stateKey) worked out once:
// the element made for a state is kept for as long as its record stays
// the same (by id), so that a building makes no new text for the states an
// edit left alone. The engine collects its whole heap whenever the script
// text made since passes a limit, which on a large set takes longer than a
// frame. (This script is stateful: each studio has its own copy.)
var stateModels = {}

function stateObjectModel(states) {
    var model = []
    var kept = {}
    for (var i = 0; i < states.length; ++i) {
        var state = states[i]
        var id = String(state.id)
        var made = Order.own(stateModels, id)
        if (!made || made.id !== state.id || made.group !== state.group || made.track !== state.track
                || made.time !== state.time) {
            made = { id: state.id, group: state.group, track: state.track, time: state.time, key: "" }
            made.key = String(made.id) + "\n" + String(made.group) + "\n" + String(made.time)
        }
        if (!Order.own(kept, id))
            kept[id] = made
        model.push(made)
    }
    stateModels = kept
    return model
}

// A pair of opposite transitions, or a transition from a state to
// itself, is not reversible.
function markIrreversible(list) {
    var pairs = {}
    for (var i = 0; i < list.length; ++i)
        pairs[transitionKey(list[i])] = true
    for (var j = 0; j < list.length; ++j) {
        if (Order.own(pairs, String(list[j].to) + "\n" + String(list[j].from)))
            list[j].noreversible = true
    }
}

// Group name -> { states, transitions }, in order of first appearance;
// with `only`, of the groups named in it alone. The names come from what
// the objects were made from, which costs no new text.
function collectGroups(only) {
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
        var name = state ? stateGroupOf(state) : null
        if (name !== null && (!only || Order.own(only, name)))
            listsOf(name).states.push(state)
    }
    for (var j = 0; j < root.transInstances.count; ++j) {
        var transition = root.transInstances.objectAt(j)
        var owner = transition ? transitionGroupOf(transition) : null
        if (owner !== null && (!only || Order.own(only, owner)))
            listsOf(owner).transitions.push(transition)
    }
    return groups
}

// The group of a State object (its `group`) and of a Transition object;
// null for a transition without a track, which goes to no group.
function stateGroupOf(state) {
    var made = state.modelData
    return made && made.group ? made.group : ""
}

// The group of a transition is the node that its track's controller
// drives; worked out once per record (a hidden member, which neither the
// control file nor a copy sees) and again only when its track changes.
function transitionGroupOf(transition) {
    var record = transition.modelData
    var memo = record ? recordMemo(record) : null
    if (memo && memo.groupTrack === record.track && memo.group !== undefined)
        return memo.group
    var animation = transition.animations.length > 0 ? transition.animations[0] : null
    var track = animation ? animation.track : null
    var name = track && track.controller && track.controller.node ? track.controller.node.name : null
    if (memo) {
        memo.groupTrack = record.track
        memo.group = name
    }
    return name
}

// A transition record's hidden memo: its key and group as last worked out;
// null for a record that takes no new member.
function recordMemo(record) {
    if (Object.prototype.hasOwnProperty.call(record, "_building"))
        return record._building
    if (!Object.isExtensible(record))
        return null
    var memo = { from: undefined, to: undefined, key: "", groupTrack: undefined, group: undefined }
    Object.defineProperty(record, "_building", { value: memo, writable: false, enumerable: false, configurable: false })
    return memo
}

// The groups' first selections and the re-selections of kept states each
// announce a change; the node states take only the last of them, once the
// building is done (NodeRecords.js, updateNodeStates).
function fillGroups(select) {
    d.building = true
    d.pendingUpdate = null
    var created = false
    try {
        created = select()
    } finally {
        d.building = false
    }
    var update = d.pendingUpdate
    d.pendingUpdate = null
    if (update)
        root._updateNodeStates(update.name, update.enableTransitions)
    return created
}

function selectGroups(groups) {
    var anyCreated = false
    var built = []
    var kept = []
    // The current group when its lists stay as they are: it selects its
    // state again only when another group does (see keepStates).
    var current = null
    for (var i = 0; i < groups.names.length; ++i) {
        var name = groups.names[i]
        var lists = groups.lists[name]
        var found = groupNamed(name)
        if (!found)
            continue
        var group = found.group
        var created = found.created
        anyCreated = anyCreated || created
        built.push(group)
        // A group in a state whose State and Transition objects are those
        // it holds already (the makers keep the objects of unchanged
        // records) keeps its state: an edit of one group leaves the others
        // alone. A group without a state tries its initial state again.
        if (!created && group.state !== "" && sameObjects(group.states, lists.states)
                && sameObjects(group.transitions, lists.transitions)) {
            if (name === root.stateGroupName)
                current = { group: group, name: name, state: group.state }
            continue
        }
        var keep = fill(group, name, lists, created)
        if (keep)
            kept.push(keep)
    }
    if (current && kept.length > 0)
        kept.push(current)
    keepStates(kept)
    // A group left out keeps no State or Transition that this
    // building has replaced.
    for (var j = 0; j < d.builtGroups.length; ++j) {
        if (built.indexOf(d.builtGroups[j]) < 0)
            empty(d.builtGroups[j])
    }
    d.builtGroups = built
    return anyCreated
}

// The groups named in `touched` take their new lists (`groups`), the
// others are left as they are; a touched group left without states and
// transitions is emptied. The group of `record` is not taken back to its
// former state: the edit selects `record` next.
function selectTouched(groups, touched, record) {
    var anyCreated = false
    var built = d.builtGroups.slice()
    var kept = []
    var skipped = record ? (record.group ? record.group : "") : null
    for (var i = 0; i < groups.names.length; ++i) {
        var name = groups.names[i]
        var found = groupNamed(name)
        if (!found)
            continue
        var group = found.group
        var created = found.created
        anyCreated = anyCreated || created
        if (built.indexOf(group) < 0)
            built.push(group)
        var keep = fill(group, name, groups.lists[name], created)
        if (keep && !(name === skipped && takes(group, record.id)))
            kept.push(keep)
    }
    keepStates(kept)
    for (var left in touched) {
        if (Order.own(groups.lists, left))
            continue
        var gone = left === "" ? root : Order.own(root.stateGroups, left)
        var at = gone ? built.indexOf(gone) : -1
        if (at < 0)
            continue
        built.splice(at, 1)
        empty(gone)
    }
    d.builtGroups = built
    return anyCreated
}

// Whether the group's setState takes the id.
function takes(group, id) {
    return group.stateNames.indexOf(id) >= 0 && !(group.disabledStates && group.disabledStates.indexOf(id) >= 0)
}

// The group of that name ("" the studio's own), made when there is none:
// { group, created }, or null when it cannot be made.
function groupNamed(name) {
    var group = name === "" ? root : Order.own(root.stateGroups, name)
    if (group)
        return { group: group, created: false }
    group = newGroup(name)
    return group ? { group: group, created: true } : null
}

function newGroup(name) {
    var group = createGroup()
    if (group)
        root.stateGroups[name] = group
    return group
}

// Gives a group its lists; the state it should select again, when its
// change of lists has left it without one.
function fill(group, name, lists, created) {
    var previous = group.state
    group.groupName = name
    group.states = lists.states
    group.transitions = lists.transitions
    group.kinoset = root
    if (created)
        group.initAnimation()
    group.updateGroupStates()
    if (previous !== "" && group.state === "" && group.stateNames.indexOf(previous) >= 0)
        return { group: group, name: name, state: previous }
    return null
}

function empty(group) {
    group.states = []
    group.transitions = []
    group.updateGroupStates()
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
    if (typeof model.key === "string" && model.key !== "")
        return model.key
    return String(model.id) + "\n" + String(model.group) + "\n" + String(model.time)
}

function sameState(object, model) {
    var made = object.modelData
    return !!made && made.id === model.id && made.group === model.group && made.track === model.track
            && made.time === model.time
}

// Worked out once per record, again only when its ends change.
function transitionKey(record) {
    var memo = recordMemo(record)
    if (!memo)
        return String(record.from) + "\n" + String(record.to)
    if (memo.from !== record.from || memo.to !== record.to) {
        memo.from = record.from
        memo.to = record.to
        memo.key = String(record.from) + "\n" + String(record.to)
    }
    return memo.key
}

// The maker looks objects up by key: the object's ends, as it was made,
// are the record's.
function sameTransition(object, record) {
    var animation = object.animations.length > 0 ? object.animations[0] : null
    var track = record.track ? record.track : null
    return object.reversible === !record.noreversible && !!animation && animation.track === track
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
