// The scan of the studio's scene: the name tests and the walk that reads
// node and track names into the scene info (states, transitions, node
// entries, media names, looping tracks).
//
// Imported by Kinoset.qml without a library pragma, so it runs in the
// studio's scope: `root`, `d`, `studioScene` and the document's imports
// (Order, Serialization, Scene3DUtils) resolve as they do there.

// Name tests; the scan hands them node names in lower case and material
// names as written.
function isActor(name) {
    return Order.contains(name, "actor") || Order.contains(name, "video")
}

function isMonitor(name) {
    return Order.contains(name, "monitor") || Order.contains(name, "screen")
}

function isItem(name) {
    return Order.contains(name, "item") || Order.contains(name, "@")
}

function isSpec(name) {
    return isActor(name) || isMonitor(name)
}

// Walks the subtree of par (default: the whole scene), descendants before
// the node itself, and adds what it finds to res (default: a new info).
function getSceneInfo(par, res) {
    if (!par)
        par = studioScene
    if (!res)
        res = newSceneInfo()
    walk(par, res)
    if (par === studioScene && studioScene.defaultCamera)
        finishSceneInfo(res)
    return res
}

// Each member of a node is read once: the walk reads every node of the
// scene.
function walk(par, res) {
    var children = par.children
    var count = children.length
    for (var i = 0; i < count; ++i) {
        var node = children[i]
        walk(node, res)
        scanNode(node, res)
    }
}

function loadStates() {
    var noStates = Order.count(root.stateList) === 0 && Order.count(root.states) === 0
    var noTransitions = Order.count(root.transitionList) === 0 && Order.count(root.transitions) === 0
    if (Order.count(root.controls) > 0 || noStates || noTransitions)
        root.info = getSceneInfo()
}

function newSceneInfo() {
    return { medias: [], tracks: {}, states: [], first: null, transitions: [], animations: [],
             nodes: [], camera: "" }
}

function scanNode(node, res) {
    var name = node.name
    var lowered = name.toLowerCase()
    if (lowered.charAt(0) === "!")
        lookAtCamera(node)
    var model = node.model
    var material = model ? model.material : null
    var materialName = material ? material.name : ""
    if (material && materialName.charAt(0) === "!")
        material.overlay = true
    // isSpec and isItem, inline.
    var spec = lowered.indexOf("actor") >= 0 || lowered.indexOf("video") >= 0 || lowered.indexOf("monitor") >= 0
            || lowered.indexOf("screen") >= 0
    if (spec || lowered.indexOf("item") >= 0 || lowered.indexOf("@") >= 0)
        res.nodes.push({ node: node, local: false })
    if (material && (spec || materialName.indexOf("item") >= 0 || materialName.indexOf("@") >= 0))
        res.medias.push(name)
    var tracks = node.animationTracks
    var count = tracks.length
    for (var i = 0; i < count; ++i)
        scanTrack(node, tracks[i], res)
}

// Turns the node to the camera now and whenever it or the camera
// moves. A later scan of the same scene connects nothing twice.
function lookAtCamera(node) {
    node.lookAtCamera()
    if (node.kinosetLooksAtCamera === true)
        return
    node.kinosetLooksAtCamera = true
    node.worldPositionChanged.connect(node.lookAtCamera)
    node.rotationChanged.connect(node.lookAtCamera)
    if (root.cameraNode)
        root.cameraNode.worldPositionChanged.connect(node.lookAtCamera)
}

function scanTrack(node, track, res) {
    if (track.name.indexOf("$loop") === 0 || node.name.indexOf("$loop") === 0) {
        res.animations.push({ track: track, loop: true })
        return
    }
    var to = addState(res, node, track, 1)
    var from = track.duration <= 1 ? to : addState(res, node, track, 0)
    res.transitions.push({ from: from, to: to, track: track, group: node.name })
    res.tracks[track.name] = track
}

// The state of the end (t = 1) or the start (t = 0) of a track: its
// id, name and order come from the track's name; an id recorded
// before (by any node) is shared.
function addState(res, node, track, t) {
    var name = ""
    var id = ""
    var order
    var trackName = track.name
    if (trackName) {
        var parts = trackName.split("_to_")
        if (parts.length === 2) {
            id = parts[t].trim()
            var number = /^[+-]?[0-9]+/.exec(id)
            if (number) {
                order = parseInt(number[0], 10)
                name = root.autoNamePrefix + order
            } else {
                name = id
                order = id
            }
        } else {
            var trimmed = trackName.trim()
            name = t ? trimmed : trimmed + "-0"
            id = trimmed + (t ? "1" : "0")
            order = id
        }
    }
    if (!name) {
        name = root.autoNamePrefix + (1 + res.states.length)
        id = name
        order = name
    }
    var ids = idsOf(res)
    var key = String(id)
    if (Object.prototype.hasOwnProperty.call(ids.places, key))
        return res.states[ids.places[key]].id
    ids.places[key] = res.states.length
    ids.count = res.states.length + 1
    res.states.push({ id: id, name: name, group: node.name === res.first ? "" : node.name,
                      track: track, time: track.duration * t, order: order })
    return id
}

// The places of the states of `res` by the text of their ids, kept for the
// scene info being filled and made anew when another is, or when its list
// was changed by others in between.
var stateIds = { info: null, states: null, count: 0, places: {} }

function idsOf(res) {
    var ids = stateIds
    if (ids.info === res && ids.states === res.states && ids.count === res.states.length)
        return ids
    var places = {}
    for (var i = res.states.length - 1; i >= 0; --i)
        places[String(res.states[i].id)] = i
    stateIds = { info: res, states: res.states, count: res.states.length, places: places }
    return stateIds
}

function finishSceneInfo(res) {
    var camera = studioScene.defaultCamera.node
    res.size = studioScene.distance / 200000
    Order.sortNatural(res.nodes, function (entry) { return entry.node.name })
    res.nodes.unshift({ node: camera, local: true })
    res.camera = camera.name
    res.states.sort(Order.compareOrder)
    Order.sortNatural(res.medias, function (name) { return name })
    stateIds = { info: null, states: null, count: 0, places: {} }
    root.animations.model = res.animations
}
