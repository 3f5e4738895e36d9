.pragma library

// Writes small glTF 2.0 scenes for the tests, with the buffer embedded as a
// data URI, from a description:
//
//   { nodes: [ { name: "Cam", translation: [x, y, z], rotation: [x, y, z, w],
//                scale: [x, y, z], camera: { yfov: degrees },
//                mesh: { material: "Wood" },
//                tracks: [ { name: "1_to_2", duration: ms, to: [x, y, z] } ],
//                children: [ ...nodes... ] } ] }
//
// A track moves its node's translation from the node's own translation to
// `to` (default: one unit further along x) over `duration` milliseconds.
// Nodes with a mesh get a small triangle with that material; a scene
// without any gets a node 'Floor' with one.

function text(description) {
    var w = new Writer()
    var roots = []
    var list = description.nodes || []
    for (var i = 0; i < list.length; ++i)
        roots.push(w.node(list[i]))
    // The importer takes a file without any mesh for an incomplete scene.
    if (w.meshes.length === 0)
        roots.push(w.node({ name: "Floor", translation: [0, -1, 0], mesh: { material: "Floor" } }))
    var gltf = {
        asset: { version: "2.0" },
        scene: 0,
        scenes: [ { nodes: roots } ],
        nodes: w.nodes,
        buffers: [ { byteLength: w.bytes.length, uri: "data:application/octet-stream;base64," + base64(w.bytes) } ],
        bufferViews: w.views,
        accessors: w.accessors
    }
    if (w.meshes.length > 0) {
        gltf.meshes = w.meshes
        gltf.materials = w.materials
    }
    if (w.cameras.length > 0)
        gltf.cameras = w.cameras
    if (w.animations.length > 0)
        gltf.animations = w.animations
    return JSON.stringify(gltf, null, 1)
}

// A flat description of `count` nodes under one root, for larger scenes.
function row(prefix, count, extra) {
    var nodes = []
    for (var i = 0; i < count; ++i) {
        var n = { name: prefix + i, translation: [i, 0, 0] }
        if (extra)
            extra(n, i)
        nodes.push(n)
    }
    return nodes
}

function Writer() {
    this.nodes = []
    this.views = []
    this.accessors = []
    this.meshes = []
    this.materials = []
    this.materialIndex = {}
    this.cameras = []
    this.animations = []
    this.bytes = []
}

Writer.prototype.node = function (n) {
    var index = this.nodes.length
    var out = { name: n.name }
    this.nodes.push(out)
    if (n.translation)
        out.translation = n.translation
    if (n.rotation)
        out.rotation = n.rotation
    if (n.scale)
        out.scale = n.scale
    if (n.camera) {
        out.camera = this.cameras.length
        this.cameras.push({ type: "perspective",
                            perspective: { yfov: (n.camera.yfov || 40) * Math.PI / 180, aspectRatio: 16 / 9,
                                           znear: 0.1, zfar: 1000 } })
    }
    if (n.mesh)
        out.mesh = this.mesh(n.mesh.material)
    var tracks = n.tracks || []
    for (var t = 0; t < tracks.length; ++t)
        this.track(index, n, tracks[t])
    if (n.children && n.children.length > 0) {
        out.children = []
        for (var c = 0; c < n.children.length; ++c)
            out.children.push(this.node(n.children[c]))
    }
    return index
}

Writer.prototype.mesh = function (materialName) {
    var material = this.materialIndex[materialName]
    if (material === undefined) {
        material = this.materials.length
        this.materialIndex[materialName] = material
        this.materials.push({ name: materialName, pbrMetallicRoughness: { baseColorFactor: [0.8, 0.8, 0.8, 1] } })
    }
    var positions = this.accessor([0, 0, 0, 1, 0, 0, 0, 1, 0], "VEC3", 34962)
    this.meshes.push({ primitives: [ { attributes: { POSITION: positions }, material: material } ] })
    return this.meshes.length - 1
}

Writer.prototype.track = function (index, n, track) {
    var from = n.translation || [0, 0, 0]
    var to = track.to || [from[0] + 1, from[1], from[2]]
    var input = this.accessor([0, seconds(track.duration)], "SCALAR")
    var output = this.accessor(from.concat(to), "VEC3")
    var animation = { samplers: [ { input: input, output: output, interpolation: "LINEAR" } ],
                      channels: [ { sampler: 0, target: { node: index, path: "translation" } } ] }
    if (track.name !== undefined)
        animation.name = track.name
    this.animations.push(animation)
}

Writer.prototype.accessor = function (values, type, target) {
    var offset = this.bytes.length
    var floats = new Float32Array(values)
    var bytes = new Uint8Array(floats.buffer)
    for (var i = 0; i < bytes.length; ++i)
        this.bytes.push(bytes[i])
    var view = { buffer: 0, byteOffset: offset, byteLength: bytes.length }
    if (target)
        view.target = target
    this.views.push(view)
    var size = type === "VEC3" ? 3 : 1
    var min = [], max = []
    for (var c = 0; c < size; ++c) {
        min.push(Infinity)
        max.push(-Infinity)
        for (var k = c; k < floats.length; k += size) {
            min[c] = Math.min(min[c], floats[k])
            max[c] = Math.max(max[c], floats[k])
        }
    }
    this.accessors.push({ bufferView: this.views.length - 1, componentType: 5126, count: floats.length / size,
                          type: type, min: min, max: max })
    return this.accessors.length - 1
}

// The largest single-precision time not longer than ms milliseconds, so a
// track of 1 ms lasts 1 ms or less once read back.
function seconds(ms) {
    var s = ms / 1000
    var f = new Float32Array([s])
    if (f[0] > s) {
        var bits = new Uint32Array(f.buffer)
        bits[0] -= 1
    }
    return f[0]
}

function base64(bytes) {
    var alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    var out = ""
    for (var i = 0; i < bytes.length; i += 3) {
        var b0 = bytes[i], b1 = i + 1 < bytes.length ? bytes[i + 1] : 0, b2 = i + 2 < bytes.length ? bytes[i + 2] : 0
        out += alphabet.charAt(b0 >> 2) + alphabet.charAt(((b0 & 3) << 4) | (b1 >> 4))
        out += i + 1 < bytes.length ? alphabet.charAt(((b1 & 15) << 2) | (b2 >> 6)) : "="
        out += i + 2 < bytes.length ? alphabet.charAt(b2 & 63) : "="
    }
    return out
}
