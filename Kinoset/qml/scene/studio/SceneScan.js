.pragma library
.import "Order.js" as Order

// The scan of the studio's scene: the name tests, the naming of states by
// their tracks, and the walk that reads node and track names into a scene
// info (states, transitions, node entries, media names, looping tracks).
//
// The studio hands over what the scan works on: the scene, the node to start
// at, the info to fill, and `options` { cameraNode, autoNamePrefix }. The
// scan writes the info it is given and the scene's own nodes and materials
// (look-at connections, overlay marks); it writes nothing of the studio.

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

// Whether loadStates scans the scene: always in automatic mode, and in
// authored mode when the studio has no states or no transitions at all.
function needsScan(studio) {
    var noStates = Order.count(studio.stateList) === 0 && Order.count(studio.states) === 0
    var noTransitions = Order.count(studio.transitionList) === 0 && Order.count(studio.transitions) === 0
    return Order.count(studio.controls) > 0 || noStates || noTransitions
}

function newSceneInfo() {
    return { medias: [], tracks: {}, states: [], first: null, transitions: [], animations: [],
             nodes: [], camera: "" }
}

// Walks the subtree of par (the whole scene when not given), descendants
// before the node itself, and adds what it finds to res (a new info when not
// given). Gives { info, finished }: finished when par was the scene and the
// scene has a default camera, so that the info was sorted and its looping
// tracks are the ones to play.
function scan(scene, par, res, options) {
    if (!par)
        par = scene
    if (!res)
        res = newSceneInfo()
    walk(par, res, options)
    var finished = par === scene && !!scene.defaultCamera
    if (finished)
        finishSceneInfo(res, scene)
    return { info: res, finished: finished }
}

// Each member of a node is read once: the walk reads every node of the
// scene.
function walk(par, res, options) {
    var children = par.children
    var count = children.length
    for (var i = 0; i < count; ++i) {
        var node = children[i]
        walk(node, res, options)
        scanNode(node, res, options)
    }
}

function scanNode(node, res, options) {
    var name = node.name
    var lowered = name.toLowerCase()
    if (lowered.charAt(0) === "!")
        lookAtCamera(node, options.cameraNode)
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
        scanTrack(node, tracks[i], res, options)
}

// Turns the node to the camera now and whenever it or the camera
// moves. A later scan of the same scene connects nothing twice.
function lookAtCamera(node, cameraNode) {
    node.lookAtCamera()
    if (node.kinosetLooksAtCamera === true)
        return
    node.kinosetLooksAtCamera = true
    node.worldPositionChanged.connect(node.lookAtCamera)
    node.rotationChanged.connect(node.lookAtCamera)
    if (cameraNode)
        cameraNode.worldPositionChanged.connect(node.lookAtCamera)
}

function scanTrack(node, track, res, options) {
    if (track.name.indexOf("$loop") === 0 || node.name.indexOf("$loop") === 0) {
        res.animations.push({ track: track, loop: true })
        return
    }
    var to = addState(res, node, track, 1, options.autoNamePrefix)
    var from = track.duration <= 1 ? to : addState(res, node, track, 0, options.autoNamePrefix)
    res.transitions.push({ from: from, to: to, track: track, group: node.name })
    res.tracks[track.name] = track
}

// The id, name and order of the state of the end (t = 1) or the start
// (t = 0) of a track named trackName; `recorded` states are known so far.
// A state without a name of its own is named prefix followed by its place.
function trackEndState(trackName, t, prefix, recorded) {
    var name = ""
    var id = ""
    var order
    if (trackName) {
        var parts = trackName.split("_to_")
        if (parts.length === 2) {
            id = parts[t].trim()
            var number = /^[+-]?[0-9]+/.exec(id)
            if (number) {
                order = parseInt(number[0], 10)
                name = prefix + order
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
        name = prefix + (1 + recorded)
        id = name
        order = name
    }
    return { id: id, name: name, order: order }
}

// Records the state of a track's end unless a state of that id was recorded
// before (by any node), and gives its id.
function addState(res, node, track, t, prefix) {
    var named = trackEndState(track.name, t, prefix, res.states.length)
    var ids = idsOf(res)
    var key = String(named.id)
    if (Object.prototype.hasOwnProperty.call(ids.places, key))
        return res.states[ids.places[key]].id
    ids.places[key] = res.states.length
    ids.count = res.states.length + 1
    res.states.push({ id: named.id, name: named.name, group: node.name === res.first ? "" : node.name,
                      track: track, time: track.duration * t, order: named.order })
    return named.id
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

function finishSceneInfo(res, scene) {
    var camera = scene.defaultCamera.node
    res.size = scene.distance / 200000
    Order.sortNatural(res.nodes, function (entry) { return entry.node.name })
    res.nodes.unshift({ node: camera, local: true })
    res.camera = camera.name
    res.states.sort(Order.compareOrder)
    Order.sortNatural(res.medias, function (name) { return name })
    stateIds = { info: null, states: null, count: 0, places: {} }
}
