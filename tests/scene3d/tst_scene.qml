import QtQuick 2.0
import QtTest 1.1
import Scene3D 1.0

TestCase {
    id: testCase
    name: "Scene"

    readonly property string fixtures: sourceDir + "/tests/scene3d/fixtures/"

    Component {
        id: sceneComponent
        Scene {}
    }


    // q applied to v (QML's quaternion type has no vector product in Qt 5).
    function rotate(q, v) {
        var u = Qt.vector3d(q.x, q.y, q.z)
        var t = u.crossProduct(v).times(2)
        return v.plus(t.times(q.scalar)).plus(u.crossProduct(t))
    }
    function loaded(file) {
        var scene = createTemporaryObject(sceneComponent, testCase)
        scene.source = "file://" + fixtures + file
        tryCompare(scene, "status", Scene.Ready, 5000, scene.message)
        return scene
    }

    function test_nodesAndTopLevel() {
        var scene = loaded("animated.gltf")
        compare(scene.children.length, 2)
        compare(scene.children[0].name, "Camera")
        compare(scene.children[1].name, "Door")
        compare(scene.nodes.count, 4)
        var door = scene.nodes.find("Door")
        compare(door.children.length, 2)
        compare(door.children[0].name, "Panel")
        compare(door.children[1].name, "Handle")
        compare(scene.nodes.find("Handle").parentNode, door)
        compare(scene.nodes.find("nothing"), null)
        verify(scene.message.indexOf("animated.gltf") >= 0)
    }

    function test_loadsOffTheGuiThread() {
        var scene = createTemporaryObject(sceneComponent, testCase)
        scene.source = fixtures + "animated.gltf"
        // Setting the source returns before the file is read.
        compare(scene.status, Scene.Loading)
        compare(scene.nodes.count, 0)
        tryCompare(scene, "status", Scene.Ready, 5000)
        verify(scene.nodes.count > 0)
    }

    function test_destroyedWhileLoading() {
        var doomed = sceneComponent.createObject(testCase, { source: fixtures + "animated.gltf" })
        compare(doomed.status, Scene.Loading)
        doomed.destroy()
        // A second load of the same file finishes after the first one's
        // worker has handed over or dropped its result.
        var scene = loaded("animated.gltf")
        compare(scene.nodes.count, 4)
    }

    function test_singleRootAndPlainPath() {
        var scene = createTemporaryObject(sceneComponent, testCase, { source: fixtures + "single-root.gltf" })
        tryCompare(scene, "status", Scene.Ready, 5000, scene.message)
        compare(scene.children.length, 1)
        compare(scene.children[0].name, "Studio")
        compare(scene.nodes.count, 3)
        compare(scene.defaultCamera, null)
    }

    function test_otherFormat() {
        var scene = loaded("boxes.obj")
        compare(scene.children.length, 2)
        compare(scene.children[0].name, "Left")
        compare(scene.nodes.find("Left").model.material.name, "Red")
        var glass = scene.nodes.find("Right").model.material
        compare(glass.name, "Glass")
        fuzzyCompare(glass.opacity, 0.25, 1e-5)
        // z mirrored: the boxes span z 0 to -2.
        fuzzyCompare(scene.distance, Math.sqrt(1 + 1 + 4), 1e-4)
    }

    function test_singleNodeNamedRoot() {
        var scene = loaded("named-root.gltf")
        compare(scene.children.length, 1)
        compare(scene.children[0].name, "ROOT")
        compare(scene.nodes.count, 2)
    }

    function test_categories() {
        var scene = loaded("single-root.gltf")
        var lamp = scene.nodes.find("Lamp [night]")
        var floor = scene.nodes.find("Floor")
        compare(lamp.category, "night")
        compare(floor.category, "")
        verify(lamp.isShown() && floor.isShown())
        scene.categories = "day, studio"
        verify(!lamp.isShown())
        verify(floor.isShown())
        scene.categories = "day,night"
        verify(lamp.isShown())
        scene.nodes.find("Studio").enabled = false
        verify(!lamp.isShown() && !floor.isShown())
    }

    function test_cameraInLeftHandedSpace() {
        var scene = loaded("animated.gltf")
        var camera = scene.defaultCamera
        verify(camera)
        compare(camera.node.name, "Camera")
        compare(camera.node.camera, camera)
        // glTF yfov 0.8 rad
        fuzzyCompare(camera.fov, 0.8 * 180 / Math.PI, 1e-3)
        // Turned to pan right in the file: a positive yaw here.
        var angles = Scene3DUtils.quaternionToEulerAngles(camera.node.rotation)
        fuzzyCompare(angles.y, 30, 1e-3)
        fuzzyCompare(angles.x, 0, 1e-3)
        // The file's z is mirrored.
        fuzzyCompare(camera.node.position.z, -5, 1e-5)
        fuzzyCompare(camera.node.worldPosition.y, 1, 1e-5)
    }

    function test_materials() {
        var scene = loaded("animated.gltf")
        var panel = scene.nodes.find("Panel")
        var handle = scene.nodes.find("Handle")
        compare(panel.model.material.name, "Wood")
        compare(handle.model.materials.length, 2)
        compare(handle.model.materials[0].name, "!Metal")
        compare(handle.model.materials[1].name, "Wood")
        compare(handle.model.materials[1], panel.model.material)
        compare(handle.model.uniqueMaterials.length, 2)
        fuzzyCompare(handle.model.materials[0].opacity, 0.5, 1e-5)
        fuzzyCompare(panel.model.material.diffuseColor.g, 0.25, 0.01)
        compare(scene.nodes.find("Door").model, null)
        compare(panel.model.material.overlay, false)
        panel.model.material.overlay = true
        compare(panel.model.material.overlay, true)
    }

    function test_distanceIsBoundingBoxDiagonal() {
        var scene = loaded("animated.gltf")
        // Triangles span (0, 0, 0) to (3, 1, 0).
        fuzzyCompare(scene.distance, Math.sqrt(10), 1e-4)
    }

    function test_worldPositionFollowsAncestor() {
        var scene = loaded("animated.gltf")
        var door = scene.nodes.find("Door")
        var handle = scene.nodes.find("Handle")
        var spy = createTemporaryObject(spyComponent, testCase, { target: handle, signalName: "worldPositionChanged" })
        door.position = Qt.vector3d(0, 0, 10)
        compare(spy.count, 1)
        fuzzyCompare(handle.worldPosition.z, 10, 1e-5)
        fuzzyCompare(handle.worldPosition.x, 2, 1e-5)
        door.rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 90, 0))
        compare(spy.count, 2)
        // (2, 0, 0) turned right by 90 degrees points along -z.
        fuzzyCompare(handle.worldPosition.x, 0, 1e-4)
        fuzzyCompare(handle.worldPosition.z, 8, 1e-4)
    }

    function test_translationAndEnabled() {
        var scene = loaded("animated.gltf")
        var door = scene.nodes.find("Door")
        var handle = scene.nodes.find("Handle")
        door.rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 90, 0))
        // Handle's own axes are its parent's here: a step is unchanged.
        var own = handle.translation(Qt.vector3d(1, 0, 0))
        fuzzyCompare(own.x, 1, 1e-5)
        // A step forward along the camera (turned right by 30 degrees),
        // in the axes of the handle's position (turned by 90).
        var camera = scene.defaultCamera.node
        var step = handle.translation(Qt.vector3d(0, 0, 1), camera)
        var expected = rotate(Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, -60, 0)), Qt.vector3d(0, 0, 1))
        fuzzyCompare(step.x, expected.x, 1e-4)
        fuzzyCompare(step.z, expected.z, 1e-4)

        door.setEnabledRecursive(false)
        compare(door.enabled, false)
        compare(handle.enabled, false)
        compare(camera.enabled, true)
        door.setEnabledRecursive(true)
        compare(scene.nodes.find("Panel").enabled, true)
    }

    function test_lookAtCamera() {
        var scene = loaded("animated.gltf")
        var camera = scene.defaultCamera.node
        var handle = scene.nodes.find("Handle")
        camera.position = Qt.vector3d(0, 0, 0)
        handle.lookAtCamera()
        // The handle sits at (2, 0, 0): it faces the camera turned by 90 degrees.
        fuzzyCompare(Scene3DUtils.quaternionToEulerAngles(handle.rotation).y, 90, 1e-3)

        // Kept facing the camera as both move, also when connected to its
        // own rotationChanged (which its turning emits).
        handle.rotationChanged.connect(handle.lookAtCamera)
        handle.worldPositionChanged.connect(handle.lookAtCamera)
        camera.worldPositionChanged.connect(handle.lookAtCamera)
        camera.position = Qt.vector3d(2, 0, -4)
        fuzzyCompare(Scene3DUtils.quaternionToEulerAngles(handle.rotation).y, 0, 1e-3)
        handle.rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 33, 0))
        fuzzyCompare(Scene3DUtils.quaternionToEulerAngles(handle.rotation).y, 0, 1e-3)
        // Under a turned parent the node's own rotation undoes the parent's.
        scene.nodes.find("Door").rotation = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 90, 0))
        // The handle now at (0, 0, -2), the camera at (2, 0, -4): seen from
        // the camera it lies 2 to the left and 2 ahead, a yaw of -45 in the
        // world, -45 - 90 = -135 under its parent.
        fuzzyCompare(handle.worldPosition.x, 0, 1e-4)
        fuzzyCompare(handle.worldPosition.z, -2, 1e-4)
        fuzzyCompare(Scene3DUtils.quaternionToEulerAngles(handle.rotation).y, -135, 1e-3)
    }

    // A camera position that is not finite gives no direction to turn to;
    // turning to NaN would recurse through rotationChanged without end.
    function test_lookAtCameraNotFinite_data() {
        return [
            { tag: "NaN", value: NaN },
            { tag: "1e308", value: 1e308 },
            { tag: "-Infinity", value: -Infinity },
        ]
    }

    function test_lookAtCameraNotFinite(data) {
        var scene = loaded("animated.gltf")
        var camera = scene.defaultCamera.node
        var handle = scene.nodes.find("Handle")
        camera.position = Qt.vector3d(0, 0, 0)
        handle.lookAtCamera()
        var before = handle.rotation
        handle.rotationChanged.connect(handle.lookAtCamera)
        camera.worldPositionChanged.connect(handle.lookAtCamera)
        camera.position = Qt.vector3d(data.value, 0, 0)
        handle.lookAtCamera()
        compare(handle.rotation, before)
        // It follows again once the camera is back at a finite place.
        camera.position = Qt.vector3d(2, 0, -4)
        fuzzyCompare(Scene3DUtils.quaternionToEulerAngles(handle.rotation).y, 0, 1e-3)
    }

    function test_ownValueOnNode() {
        var scene = loaded("animated.gltf")
        var node = scene.nodes.find("Camera")
        compare(node.trackingBase, undefined)
        node.trackingBase = node.position
        node.position = Qt.vector3d(7, 7, 7)
        fuzzyCompare(node.trackingBase.z, -5, 1e-5)
        compare(scene.nodes.find("Camera").trackingBase, node.trackingBase)
    }

    function test_changedSourceReloads() {
        var scene = loaded("animated.gltf")
        var door = scene.nodes.find("Door")
        scene.source = fixtures + "single-root.gltf"
        tryCompare(scene, "status", Scene.Ready, 5000)
        compare(scene.nodes.count, 3)
        compare(scene.nodes.find("Door"), null)
        scene.source = ""
        compare(scene.status, Scene.Null)
        compare(scene.nodes.count, 0)
        compare(scene.children.length, 0)
    }

    function test_storedValues() {
        var scene = createTemporaryObject(sceneComponent, testCase,
            { categories: "studio", render: "fast", stereoBase: 0.1, stereoDepth: 2, stereo: true,
              stereoMode: Scene.TopBottom })
        compare(scene.categories, "studio")
        compare(scene.render, "fast")
        compare(scene.stereoBase, 0.1)
        compare(scene.stereoDepth, 2)
        compare(scene.stereo, true)
        compare(scene.stereoMode, Scene.TopBottom)
        compare(scene.status, Scene.Null)
    }

    function test_badFiles_data() {
        return [
            { tag: "missing", file: "no-such-file.gltf", reason: "not found" },
            { tag: "empty", file: "empty.gltf", reason: "empty" },
            { tag: "truncated", file: "truncated.gltf", reason: "JSON" },
            { tag: "truncated binary", file: "truncated.glb", reason: "cut short" },
            { tag: "not JSON", file: "not-json.gltf", reason: "JSON" },
            { tag: "JSON but not glTF", file: "not-gltf.gltf", reason: "asset" },
            { tag: "folder", file: "", reason: "not a file" },
            // Sizes and ranges that would make a reader go outside its buffers.
            { tag: "negative byteOffset", file: "bad-negative-offset.gltf", reason: "accessors[2].byteOffset" },
            { tag: "negative byteStride", file: "bad-negative-stride.gltf", reason: "bufferViews[2].byteStride" },
            { tag: "byteStride 0, count x components past 2^32", file: "bad-stride-zero-count.gltf",
              reason: "accessors[2]: bytes 0 to 17179869192 lie outside bufferViews[2] (24 bytes)" },
            { tag: "accessor ends past its view", file: "bad-past-view.gltf",
              reason: "accessors[0]: bytes 12 to 48 lie outside bufferViews[0] (36 bytes)" },
            { tag: "byteOffset given twice, the first past the view", file: "bad-member-twice.gltf",
              reason: "accessors[2]: bytes 12 to 36 lie outside bufferViews[2] (24 bytes)" },
            { tag: "byteOffset given twice, the last past the view, in the copy imported",
              file: "bad-member-twice-copied.gltf",
              reason: "accessors[2]: bytes 12 to 36 lie outside bufferViews[2] (24 bytes)" },
            { tag: "view past its buffer", file: "bad-view-past-buffer.gltf", reason: "bufferViews[1]: bytes 36 to 4036" },
            { tag: "view whose offset takes it past its buffer", file: "bad-view-offset-past-buffer.gltf",
              reason: "bufferViews[1]: bytes 64 to 72 lie outside buffers[0] (68 bytes)" },
            { tag: "sparse indices far past their view", file: "bad-sparse-indices.gltf",
              reason: "accessors[2].sparse.indices: bytes 100000000 to 100000001 lie outside bufferViews[1]" },
            { tag: "sparse indices without a view", file: "bad-sparse-no-view.gltf",
              reason: "accessors[2].sparse.indices has no bufferView" },
            { tag: "cubic spline output too short", file: "bad-cubic-output.gltf",
              reason: "animations[0].samplers[0]: a CUBICSPLINE output needs 3 values per key (2 keys, 2 values)" },
            { tag: "triangle fan of 2 indices", file: "bad-fan.gltf", reason: "meshes[0].primitives[0]" },
            { tag: "node listed twice as a child", file: "bad-shared-child.gltf", reason: "nodes[1]" },
            { tag: "data URI header too long", file: "bad-data-uri-header.gltf", reason: "buffers[0].uri" },
            { tag: ".glb JSON chunk of 4 GB", file: "bad-json-chunk.glb", reason: "JSON chunk claims 4294967295 bytes" },
            { tag: ".glb BIN chunk past the file", file: "bad-bin-chunk.glb", reason: "BIN chunk claims 2147483632 bytes" },
            // Files that assimp 5.2 crashes on, refused before it reads them.
            { tag: "skin without inverseBindMatrices", file: "bad-skin-without-matrices.gltf",
              reason: "not a valid glTF file (skins[0] has no inverseBindMatrices, which the importer needs)" },
            { tag: "morph target POSITION that is an object", file: "bad-morph-position-object.gltf",
              reason: "meshes[0].primitives[0].targets[0] has no POSITION accessor" },
            { tag: "KHR_texture_transform scale []", file: "bad-texture-transform-scale.gltf",
              reason: "materials[0].pbrMetallicRoughness.baseColorTexture.extensions.KHR_texture_transform.scale is not two numbers" },
            { tag: "FBX embedded texture with a broken base64 character", file: "bad-embedded-texture.fbx",
              reason: "not a valid FBX file (the embedded content of 'Video::Wood' is not base64 (byte 666 of the file))" },
            { tag: "the same after another token on its line", file: "bad-embedded-texture-after-token.fbx",
              reason: "not a valid FBX file (the embedded content of 'Video::Wood' is not base64 (byte 671 of the file))" },
            { tag: "Collada polygons with fewer <p> lists than their count", file: "bad-polygons-count.dae",
              reason: "not a valid Collada file (<polygons> of geometry 'Panel-mesh' has count 2 but 1 <p> lists)" },
            { tag: "the same in a file of an unknown encoding", file: "bad-polygons-count-encoding.dae",
              reason: "not a valid Collada file (<polygons> of geometry 'Panel-mesh' has count 2 but 1 <p> lists)" },
            // A crash inside assimp that no check foresees (a copy of
            // formats/aperture-modes.fbx that the fuzzer changed) ends in a
            // message from the importer process.
            { tag: "FBX that crashes assimp", file: "formats/crash-mutated-camera.fbx",
              reason: "the importer failed on crash-mutated-camera.fbx (signal 11)" },
            // Values that are not finite never reach a transform.
            { tag: "NaN key, linear", file: "bad-nan-key.gltf",
              reason: "track 'Move' has a key of node 'Box' that is not finite" },
            { tag: "NaN key, step", file: "bad-nan-step-key.gltf",
              reason: "animations[0] ('Move'): a key that is not finite" },
            { tag: "1e308 in a matrix", file: "bad-huge-matrix.gltf", reason: "node 'Box' has a transform that is not finite" },
        ]
    }

    function escaped(text) {
        return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")
    }

    function test_badFiles(data) {
        var scene = loaded("single-root.gltf")
        ignoreWarning(new RegExp("Can't load scene '.*" + escaped(data.file) + "'.*" + escaped(data.reason)))
        scene.source = fixtures + data.file
        tryCompare(scene, "status", Scene.Error, 5000)
        verify(scene.message.indexOf(fixtures + data.file) >= 0, scene.message)
        verify(scene.message.indexOf(data.reason) >= 0, scene.message)
        // The previous scene is gone.
        compare(scene.nodes.count, 0)
        compare(scene.children.length, 0)
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }
}
