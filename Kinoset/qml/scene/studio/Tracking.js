// FreeD tracking of a media node: every report of the tracker is queued
// with the pose it brought, and the queue is released in step with the
// input's video frames, a few reports behind, so that the scene's camera
// moves with the picture rather than ahead of it.
//
// Runs in the media node's scope (root, d, tracker, pushTimer, p,
// Scene3DUtils); its pure rules are in TrackingRules.js.

// The report from the tracker: reports keep arriving.
function reportArrived() {
    root.activeFreed = true
    pushTimer.restart()
    push()
}

// The tracker was switched on or off. Records queued before a stop are
// dropped, so that no pose from before it is applied after it.
function trackerSwitched(on) {
    if (on === d.trackingOn)
        return
    d.trackingOn = on
    root.setOverlay(on)
    if (on)
        push()
    else
        root.ptzFifo = []
}

function push() {
    if (!root.ptzControl || !tracker.enabled)
        return
    root.cntPush += 1
    var t = Date.now()
    var dt = root.ptzPushTime ? t - root.ptzPushTime : 0
    root.ptzPushTime = t
    var fifo = root.ptzFifo
    // A record taken while no reports arrive (before the head's first one)
    // holds the tracker's resting values, not a pose of the head: it is
    // queued and counted, and moves nothing, so the camera keeps the
    // state's shot.
    fifo.push({ x: root.ptzX, y: root.ptzY, z: root.ptzZ, t: root.cntPush, dt: dt, held: !root.activeFreed })
    var bound = 100 + root.ptzCount
    while (fifo.length > bound)
        root.ptzUpdate(fifo.shift())
    root.ptzFifoLen.add(fifo.length)
    if (root.ptzDumpEnable)
        dump(t, dt)
}

function pull() {
    if (!root.ptzControl || !tracker.enabled)
        return
    root.cntPull += 1
    var release = root.cntPull + TrackingRules.largestLag(root.averDif, root.cntPush - root.cntPull,
                                                         root.activeFreed) - root.ptzCount
    var fifo = root.ptzFifo
    while (fifo.length > 0 && fifo[0].t <= release)
        root.ptzUpdate(fifo.shift())
}

// Applies one record to the camera: its fov through the zoom table, the
// parallax about the tracking base position, and the rotation.
function update(value) {
    var node = root.node
    if (!node || !value || value.held)
        return
    var fov = root.ptzCalib(value.z)
    var camera = null
    var moved = null
    var children = node.children
    for (var i = 0; children && i < children.length; ++i) {
        if (children[i] && children[i].camera) {
            camera = children[i].camera
            moved = node
            break
        }
    }
    if (!camera) {
        camera = d.scene ? d.scene.defaultCamera : null
        moved = camera ? camera.node : null
    }
    if (!moved)
        return
    if (camera && fov > 0) {
        camera.fov = fov
        d.drawnZoom = value.z
    }
    if (moved.trackingBase === undefined) {
        var p0 = moved.position
        moved.trackingBase = Qt.vector3d(p0.x, p0.y, p0.z)
    }
    var base = moved.trackingBase
    var distance = root.ptzParallax
    var a = value.x * Math.PI / 180
    var b = -value.y * Math.PI / 180
    moved.position = Qt.vector3d(base.x + distance * Math.sin(a), base.y + distance * Math.sin(b),
                                 base.z + distance * Math.cos(a))
    moved.rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(value.y, value.x, 0))
}

function setOverlay(on) {
    var node = root.node
    var material = node && node.model ? node.model.material : null
    if (material && on && !material.overlay)
        console.error("Error: can't set Overlay for node '" + node.name + "' material '" + material.name + "'")
}

function line(t, dt, x, y, z) {
    return t + ". " + dt + "ms " + Number(x).toFixed(3) + " " + Number(y).toFixed(3) + " " + Number(z).toFixed(3)
}

// The diagnostics of a push: one line to p, and the queue as text, never
// fewer lines than the mean queue length.
function dump(t, dt) {
    p("ptzDump: " + line(t, dt, root.ptzX, root.ptzY, root.ptzZ))
    var fifo = root.ptzFifo
    var n = Math.max(root.ptzFifoLen.aver, fifo.length)
    var lines = []
    for (var i = 0; i < n; ++i)
        lines.push(i < fifo.length ? line(fifo[i].t, fifo[i].dt, fifo[i].x, fifo[i].y, fifo[i].z) : "")
    root.ptzDump = lines.join("\n")
}
