// The project's settings record: current state, skin, timings, stereo and
// the per-group settings; in automatic mode saving and loading also carry
// the control data (ControlFile.js).
//
// Runs in the studio's scope (see SceneScan.js).

function saveSettings(data) {
    if (!data)
        data = {}
    data.skin = root.skin
    data.state = root.getCurrentState()
    data.animationTime = root.animationTime
    data.opacityTime = root.opacityTime
    data.stereoBase = root.scene.stereoBase
    data.stereoDepth = root.scene.stereoDepth
    data.groups = {}
    for (var name in root.stateGroups) {
        var group = root.stateGroups[name]
        data.groups[name] = { state: group.state, opacityTime: group.opacityTime,
                              transition_duration: group.transition_duration,
                              transition_type: group.transition_type }
    }
    if (!root.createControls)
        return data
    if (!root.createFile) {
        root.saveData(data)
        return data
    }
    // The current poses go into the current state first, as saveData
    // does; the node states tell of what that changes.
    root.updateState(root.getCurrentState(), false)
    var parts = ControlFile.partsText()
    if (!ControlFile.controlUnchanged(parts))
        saveControlFile(parts)
    // The scene's cache folder goes once every icon has left it.
    var states = root.info.states
    var kept = false
    for (var i = 0; states && i < states.length; ++i)
        kept = root.isCache(root.saveCacheState(states[i])) || kept
    if (!kept)
        Serialization.removeFile(root._iconDir)
    return data
}

function loadSettings(data) {
    if (!Order.isRecord(data))
        data = {}
    root.initialState = data.state ? String(data.state) : ""
    p("initialState=", root.initialState)
    root.createControls = String(root.sceneSource) !== "" && !!root.controls
    if (root.createControls)
        root.loadData(root.createFile ? ControlFile.readControlFile() : data)
    var group = root.currentStateGroup
    var time = setting(data, "animationTime")
    if (time)
        group.animationTime = time
    root.initAnimation()
    var opacity = setting(data, "opacityTime")
    group.opacityTime = opacity !== undefined ? opacity : 300
    loadGroupSettings(data, opacity)
    restoreCurrentState()
    if (data.skin)
        root.setSkin(String(data.skin))
    root.nextState(root.getCurrentState())
    var stereoBase = setting(data, "stereoBase")
    if (stereoBase !== undefined)
        root.scene.stereoBase = stereoBase
    var stereoDepth = setting(data, "stereoDepth")
    if (stereoDepth !== undefined)
        root.scene.stereoDepth = stereoDepth
}

// Writes the control file when its text differs from loadedSignature (a
// token after a load, which no text equals).
// The data is written in the background; it counts as saved (its text the
// signature) only once the writer reports success, so that a failed write
// (a full disk) is written again by the next save.
function saveControlFile(parts) {
    var record = root.saveData()
    var signature = Serialization.writeToJsonString(record)
    if (signature === root.loadedSignature) {
        ControlFile.markSaved(signature, parts)
        return
    }
    if (signature === d.pendingSignature || !ControlFile.keepFaultyControlFile())
        return
    console.info("save data " + root.controlUrl)
    ControlFile.writeControlFile(record, signature)
}

// Restoring each listed group silently made the last of them the
// current one; the saved current state is current again when its
// group holds it, so the project saves the same state back.
function restoreCurrentState() {
    var state = root.initialState !== "" ? root.getState(root.initialState) : null
    if (state && Building.groupOf(state).state === root.initialState)
        root.setCurrentState(root.initialState)
}

// A number of the settings record; undefined when absent or null,
// and, with a warning, when it is not a number.
function setting(record, key, where) {
    var value = record[key]
    if (value === undefined || value === null)
        return undefined
    if (typeof value !== "number") {
        console.warn("Settings record: '" + (where ? where + "." : "") + key + "' is not a number; ignored")
        return undefined
    }
    return value
}

// opacityTime: the record-level value, already read.
function loadGroupSettings(data, opacityTime) {
    var groups = data.groups
    if (groups === undefined || groups === null)
        return
    if (!Order.isRecord(groups)) {
        console.warn("Settings record: 'groups' is not an object; ignored")
        return
    }
    var duration = setting(data, "transition_duration")
    var type = setting(data, "transition_type")
    var selections = []
    for (var name in groups) {
        if (!root.stateGroups || !root.stateGroups.hasOwnProperty(name))
            continue
        var member = groups[name]
        if (!Order.isRecord(member)) {
            console.warn("Settings record: 'groups." + name + "' is not an object; ignored")
            continue
        }
        var group = root.stateGroups[name]
        if (opacityTime)
            group.opacityTime = opacityTime
        if (duration)
            group.transition_duration = duration
        if (type)
            group.transition_type = type
        var where = "groups." + name
        var value = setting(member, "opacityTime", where)
        if (value)
            group.opacityTime = value
        value = setting(member, "transition_duration", where)
        if (value)
            group.transition_duration = value
        value = setting(member, "transition_type", where)
        if (value)
            group.transition_type = value
        if (member.state)
            selections.push({ group: group, state: String(member.state) })
    }
    selectStates(selections)
}

// The listed groups take their stored states silently, in order; only the
// last becomes the studio's current group, so the ones before leave the
// studio's current group and state name alone (_holdNames): on a large
// set each of them would otherwise re-evaluate everything bound to the
// current state, a panel's every button with it.
function selectStates(selections) {
    if (selections.length === 0)
        return
    root._holdNames = true
    try {
        for (var i = 0; i < selections.length - 1; ++i)
            selections[i].group.setState(selections[i].state, 0)
    } finally {
        root._holdNames = false
    }
    var last = selections[selections.length - 1]
    last.group.setState(last.state, 0)
}
