// Mouse manipulation and stereo: the host's mouse reports re-pose the
// current node (the selected node, a node standing for the whole scene, or
// the camera) through a target that the node state glides to, a tenth of
// the way per rendered frame; the wheel narrows and widens the camera's
// field of view.
//
// Runs in the studio's scope (see SceneScan.js).

// One mouse report, `root.mouse`.
function mouseReport() {
    var record = root.mouse
    if (!record)
        return
    var camera = root.nodeStates.length > 0 ? root.nodeStates[0] : null
    if (record.wheel) {
        wheel(camera, record.wheel)
        return
    }
    if (record.buttons && root.mouse0) {
        var node = getCurrentNode()
        if (!node)
            return
        mouseControl.set(node, typeOf(record.buttons), record.x - root.mouse0.x, record.y - root.mouse0.y,
                         !!(record.modifiers & Qt.ControlModifier))
    }
    root.mouse0 = record
}

// The test is made before the step: fov 1.5 narrows to 0.5.
function wheel(camera, amount) {
    if (!camera || !camera.fov)
        return
    if (amount > 0 && camera.fov > 1)
        camera.fov -= 1
    else if (amount < 0 && camera.fov < 175)
        camera.fov += 1
}

function typeOf(buttons) {
    return buttons === 2 ? "pos" : buttons === 3 ? "scl" : "rot"
}

// The drag step of `type` for a mouse move of (dx, dy), m with Ctrl.
function step(type, dx, dy, m) {
    if (type === "pos")
        return m ? Qt.vector3d(dx, -dy, 0) : Qt.vector3d(dx, 0, -dy)
    if (type === "scl")
        return m ? Qt.vector3d(0.01 * dx, 0, -0.01 * dy) : Qt.vector3d(0.01 * dx, -0.01 * dy, 0)
    return m ? Qt.vector3d(0, 0, dx) : Qt.vector3d(dy, dx, 0)
}

// A target belongs to the node it was taken from: a drag of another node
// starts from that node's own pose, never from the last node's target.
function set(node, type, dx, dy, m) {
    if (mouseControl.node !== node)
        mouseControl.value = {}
    mouseControl.node = node
    mouseControl.type = type
    var delta = step(type, dx, dy, m)
    if (type === "pos")
        delta = correct(delta)
    var value = mouseControl.value
    if (!mouseControl.running || !value.hasOwnProperty(type)) {
        value[type] = root.vector(node[type])
        mouseControl.start()
    }
    value[type] = value[type].plus(delta.times(0.2))
}

// A position step in pixels as a node offset. A camera moves by the set's
// size; another node by its distance from the camera and the camera's
// field of view, along the camera's axes. Without a camera every node moves
// by the set's size.
function correct(delta) {
    var node = mouseControl.node ? mouseControl.node.node : null
    if (!node)
        return delta
    // The scan sets the size only for a set with a camera.
    var size = root.info && root.info.size ? root.info.size : root.scene.distance / 200000
    var cameraNode = root.cameraNode
    if (node.camera || !cameraNode)
        return node.translation(delta.times(size * 2))
    var d = node.worldPosition.minus(cameraNode.worldPosition).length()
    var fov = cameraNode.camera ? cameraNode.camera.fov : 0
    return node.translation(delta.times(d * 0.0000002 * fov), cameraNode)
}

function modify() {
    if (!mouseControl.running || !mouseControl.node)
        return
    var type = mouseControl.type
    var node = mouseControl.node
    var target = mouseControl.value[type]
    if (!target)
        return
    var present = node[type]
    var difference = target.minus(present)
    var weight = 0.1
    if (difference.length() < 0.001) {
        weight = 1
        mouseControl.stop()
    }
    node[type] = present.plus(difference.times(weight))
}

function getCurrentNode() {
    var states = root.nodeStates
    if (root.selectedNode) {
        for (var i = 0; i < states.length; ++i) {
            if (states[i] && states[i].node === root.selectedNode)
                return states[i]
        }
    }
    var sceneWithoutCamera = states.length > 0 && states[0] && states[0].node && !!states[0].node.model
    for (var j = 0; j < states.length; ++j) {
        var name = states[j] && states[j].node ? states[j].node.name : ""
        if (name === "@ALL" || (name === "@<World>" && sceneWithoutCamera))
            return states[j]
    }
    return states.length > 0 ? states[0] : null
}

function ptzDisable() {
    var node = getCurrentNode()
    return !!(node && node.node && !node.node.camera)
}

function resetCurrentNode() {
    mouseControl.stop()
    var node = getCurrentNode()
    if (node)
        node.reset()
}

// Choosing the mode that is on switches stereo off; another mode switches
// to it.
function setStereoMode(mode) {
    var scene = root.scene
    if (!scene.stereo) {
        scene.stereoMode = mode
        scene.stereo = true
    } else if (scene.stereoMode === mode) {
        scene.stereo = false
    } else {
        scene.stereoMode = mode
    }
}
