import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import QtQuickUtils 1.0

// Scene files as 3D tools export them: public sample files (fixtures/real,
// see its README) and a few generated ones where no small public file shows
// the case (fixtures/formats/make_formats.py).
TestCase {
    id: testCase
    name: "Formats"
    when: windowShown

    readonly property string real: sourceDir + "/tests/scene3d/fixtures/real/"
    readonly property string generated: sourceDir + "/tests/scene3d/fixtures/formats/"

    Component {
        id: sceneComponent
        Scene {}
    }

    Component {
        id: viewComponent
        OffscreenItem {
            property alias scene: scene
            width: 320
            height: 180
            function pixel(x, y) { return ImageUtils.pixelColor(grabToImage(), x, y) }
            Scene { id: scene }
            SceneView {
                id: view
                anchors.fill: parent
                scene: scene
                camera: scene.defaultCamera
            }
        }
    }

    function rotate(q, v) {
        var u = Qt.vector3d(q.x, q.y, q.z)
        var t = u.crossProduct(v).times(2)
        return v.plus(t.times(q.scalar)).plus(u.crossProduct(t))
    }

    function multiply(a, b) {
        return Qt.quaternion(a.scalar * b.scalar - a.x * b.x - a.y * b.y - a.z * b.z,
                             a.scalar * b.x + a.x * b.scalar + a.y * b.z - a.z * b.y,
                             a.scalar * b.y - a.x * b.z + a.y * b.scalar + a.z * b.x,
                             a.scalar * b.z + a.x * b.y - a.y * b.x + a.z * b.scalar)
    }

    function worldRotation(node) {
        var q = node.rotation
        for (var p = node.parentNode; p; p = p.parentNode)
            q = multiply(p.rotation, q)
        return q
    }

    function degreesBetween(a, b) {
        var cos = a.normalized().dotProduct(b.normalized())
        return Math.acos(Math.max(-1, Math.min(1, cos))) * 180 / Math.PI
    }

    // Where the camera's node looks (its +z) in scene space.
    function lookOf(cameraNode) {
        return rotate(worldRotation(cameraNode), Qt.vector3d(0, 0, 1))
    }

    function load(path, warnings) {
        for (var i = 0; warnings && i < warnings.length; ++i)
            ignoreWarning(warnings[i])
        var scene = createTemporaryObject(sceneComponent, testCase, { source: path })
        tryVerify(function() { return scene.status !== Scene.Loading }, 10000)
        compare(scene.status, Scene.Ready, scene.message)
        return scene
    }

    function countModels(scene) {
        var n = 0
        for (var i = 0; i < scene.nodes.count; ++i) {
            if (scene.nodes.at(i).model)
                ++n
        }
        return n
    }

    function allTracks(scene) {
        var tracks = []
        for (var i = 0; i < scene.nodes.count; ++i) {
            var list = scene.nodes.at(i).animationTracks
            for (var t = 0; t < list.length; ++t)
                tracks.push(list[t])
        }
        return tracks
    }

    // camera: the camera node checked; target: the node it frames, or look:
    // the direction the file aims it (Blender's default camera looks 2.6
    // degrees past the origin); fov in degrees; nodes: all nodes as built (importer
    // stand-ins left out), clip: near and far plane in scene units, models: nodes with geometry; distance: the set's
    // size; tracks: [name, duration ms] each; textures: material name ->
    // whether its picture was found; modes: material name -> alpha mode;
    // at: node -> scene-space position.
    function test_realFiles_data() {
        return [
            // UnitScaleFactor 500: 5 m to the file's unit, on the root node.
            { tag: "FBX binary, Blender cameras (global_settings.fbx)", file: real + "fbx/global_settings.fbx",
              nodes: 7, models: 2, distance: 98.84, camera: "Camera", look: Qt.vector3d(-0.652, -0.445, 0.614),
              fov: 28.842, clip: [0.5, 500], cameras: 2, tracks: [] },
            // Centimetres (UnitScaleFactor 1), Blender's x100 scales.
            { tag: "FBX binary, 4:3 camera and armature track (huesitos.fbx)", file: real + "fbx/huesitos.fbx",
              nodes: 16, models: 1, distance: 8.2837, camera: "Camera", look: Qt.vector3d(-0.655, -0.445, 0.611),
              fov: 37.849, clip: [0.1, 100], cameras: 1, tracks: [["Armature|Action", 1560]] },
            // Maya writes PostRotation (0, -90, 0) on the camera's node and
            // LookAt 0,0,-5 on the camera: it looks along the file's -z.
            { tag: "FBX ASCII, Maya camera post-rotation (maya_camera_light_axes_y_up_7700_ascii.fbx)",
              file: real + "fbx/maya_camera_light_axes_y_up_7700_ascii.fbx", nodes: 3, models: 0, distance: 0,
              camera: "forwardCamera", look: Qt.vector3d(0, 0, 1), up: Qt.vector3d(0, 1, 0), fov: 32.269,
              clip: [0.001, 100], cameras: 1, tracks: [] },
            // Blender's export with z up: the OBJ that Blender wrote of
            // the same set (ufbx's blender_340_z_up.obj) has the cube at
            // x -1..1, y 1..3, z -2..0, here mirrored in z; the file's own
            // camera has rotation 0 in y-up metres (+x).
            { tag: "FBX binary, Blender z up (blender_340_z_up_7400_binary.fbx)",
              file: real + "fbx/blender_340_z_up_7400_binary.fbx", nodes: 5, models: 2, distance: 4.899,
              camera: "Camera", look: Qt.vector3d(1, 0, 0), up: Qt.vector3d(0, 1, 0), fov: 22.895, clip: [0.1, 100],
              cameras: 1, tracks: [], at: { "Cube": Qt.vector3d(0, 1, 1), "Camera": Qt.vector3d(7, 5, 6),
                                             "Light": Qt.vector3d(4, 5, 1) },
              boxes: { "Cube": [Qt.vector3d(-1, 1, 0), Qt.vector3d(1, 3, 2)] } },
            // 3ds Max's object offsets (geometric translation, rotation
            // and scale) on a box with a child, z up, inches: the places of
            // both boxes as 3ds Max's own OBJ of the set gives them
            // (ufbx's max_geometry_transform.obj, x z y in metres here).
            { tag: "FBX ASCII, 3ds Max object offsets (max_geometry_transform_7700_ascii.fbx)",
              file: real + "fbx/max_geometry_transform_7700_ascii.fbx", nodes: 3, models: 2, distance: 1.7598,
              cameras: 0, tracks: [],
              boxes: { "Box001": [Qt.vector3d(-0.508, 0, -0.762), Qt.vector3d(0.508, 0.508, -0.254)],
                       "Box002": [Qt.vector3d(-0.254, 0.508, -0.254), Qt.vector3d(0.254, 1.016, 0.254)] } },
            { tag: "FBX ASCII, Maya post-rotations (generated)", file: generated + "post-rotation.fbx",
              nodes: 6, models: 3, distance: 8.6464, camera: "camera1", target: "Box", up: Qt.vector3d(0, 1, 0),
              fov: 40, clip: [0.001, 1], cameras: 1, tracks: [["Pan", 1000], ["Grow", 1000]],
              at: { "camera1": Qt.vector3d(0, 0, -10), "LampShade": Qt.vector3d(0, 7, 0) } },
            { tag: "FBX ASCII, 3ds Max target cameras (generated)", file: generated + "target-camera.fbx",
              nodes: 6, models: 1, distance: 0.6928, camera: "Camera001", target: "Camera001.Target",
              fov: 40, clip: [0.001, 1], cameras: 2, tracks: [["Move", 2000]],
              aims: { "Camera002": "Camera001.Target" } },
            { tag: "FBX ASCII, z up and inches (generated)", file: generated + "z-up-inches.fbx",
              nodes: 4, models: 2, distance: 7.6285, camera: "Camera001", look: Qt.vector3d(0, 0, 1),
              up: Qt.vector3d(0, 1, 0), fov: 40, clip: [0.00254, 2.54], cameras: 1, tracks: [],
              at: { "Camera001": Qt.vector3d(0, 1.27, -5.08) },
              boxes: { "Pillar": [Qt.vector3d(1.016, 0, -0.254), Qt.vector3d(1.524, 2.54, 0.254)],
                       "Floor": [Qt.vector3d(-2.54, -0.0254, -2.54), Qt.vector3d(2.54, 0.0254, 2.54)] } },
            // assimp keeps FBX pivots as "$AssimpFbx$" nodes unless asked
            // to fold them (11 nodes); the geometry lies where it did.
            { tag: "FBX binary, pivots and mirroring (cubes_with_mirroring_and_pivot.fbx)",
              file: real + "fbx/cubes_with_mirroring_and_pivot.fbx",
              nodes: 4, models: 4, distance: 0.4942, cameras: 0, tracks: [] },
            { tag: "FBX ASCII, vertical aperture (generated)", file: generated + "aperture-modes.fbx",
              nodes: 6, models: 1, distance: 3.464, camera: "Camera", target: "Box", fov: 37.85,
              clip: [0.1, 100], cameras: 4, tracks: [["Pan", 1000]],
              warnings: [/camera 'Ortho' left out: orthographic/] },
            { tag: "Collada, no meshes, orthographic camera, Z up (cameras.dae)", file: real + "collada/cameras.dae",
              nodes: 4, models: 0, distance: 20.616, camera: "Camera", look: Qt.vector3d(-1, 0, 0), fov: 28.842,
              clip: [0.1, 100], cameras: 2, tracks: [], at: { "Camera_003": Qt.vector3d(0, 0, 5) },
              warnings: [/camera 'Camera_002' left out: orthographic/] },
            { tag: "Collada, centimetres, Maya (cube_triangulate.dae)", file: real + "collada/cube_triangulate.dae",
              nodes: 6, models: 1, distance: 1.732, camera: "Camera", target: "Box", fov: 37.849,
              clip: [0.1, 10], cameras: 2, tracks: [], at: { "Camera": Qt.vector3d(-4.277, 3.339, -6.550) } },
            { tag: "Collada, inches, Z up, textures gone (kwxport_test_vcolors.dae)",
              file: real + "collada/kwxport_test_vcolors.dae",
              nodes: 2, models: 1, distance: 1.732, cameras: 0, tracks: [],
              at: { "Box01-node": Qt.vector3d(0, -0.5, 0) }, textures: { "bottom": false },
              warnings: [/texture '.\/..\/X\/bottom.tga'/, /texture '.\/..\/X\/updown.tga'/,
                         /texture '.\/..\/X\/top.tga'/] },
            { tag: "Collada, nested track (box_nested_animation.dae)", file: real + "collada/box_nested_animation.dae",
              nodes: 4, models: 1, distance: 3.464, cameras: 0, tracks: [["Armature", 1666.667]],
              at: { "Cube": Qt.vector3d(1, 0, -1) } },
            // No transparency written, a diffuse alpha of 0: opaque.
            { tag: "Collada, LightWave (ConcavePolygon.dae)", file: real + "collada/ConcavePolygon.dae",
              nodes: 1, models: 1, distance: 2.1001, cameras: 0, tracks: [],
              opacities: { "test_Smoothing": 1 }, modes: { "test_Smoothing": Material.Opaque } },
            // <transparency> 0.0 on opaque surfaces and 0.4 on the windows
            // (the amount seen through).
            { tag: "Collada, Blender 2.48's exporter (regr01.dae)", file: real + "collada/regr01.dae",
              nodes: 2, models: 1, distance: 0.02113, cameras: 0, tracks: [],
              opacities: { "Mur": 1, "Tag": 1, "Vindue": 0.6 },
              modes: { "Mur": Material.Opaque, "Vindue": Material.Blend },
              warnings: [/opacity read as 1 - <transparency>/, /texture 'default.png'/, /texture 'transp.png'/] },
            { tag: "Collada, FBX COLLADA exporter's decimal commas (generated)",
              file: generated + "fbx-collada-exporter.dae", nodes: 2, models: 2, distance: 6, cameras: 0, tracks: [],
              opacities: { "Floor_mat": 1, "Wall_mat": 1 }, modes: { "Floor_mat": Material.Opaque },
              warnings: [/opacity read as 1 - <transparency>/] },
            { tag: "OBJ, Windows texture paths (spider.obj)", file: real + "obj/spider.obj",
              nodes: 19, models: 19, distance: 257.745, cameras: 0, tracks: [],
              textures: { "Skin": true, "HLeibTex": true, "Augentex": true, "BeinTex": false },
              modes: { "Skin": Material.Opaque, "BeinTex": Material.Opaque },
              warnings: [/texture '.\\drkwood2.jpg': file not found/] },
            { tag: "OBJ, absolute Windows path (generated)", file: generated + "windows-paths.obj",
              nodes: 4, models: 4, distance: 2.828, cameras: 0, tracks: [],
              textures: { "Wood": true, "Gone": false, "Glass": true },
              modes: { "Wood": Material.Opaque, "Gone": Material.Opaque, "Glass": Material.Blend,
                       "Veil": Material.Blend },
              warnings: [/texture 'C:\\Users\\set\\gone.png': file not found/] },
            { tag: "glTF, perspective and orthographic cameras (Cameras.gltf)", file: real + "gltf/Cameras.gltf",
              nodes: 3, models: 1, distance: 1.414, camera: "nodes[1]", look: Qt.vector3d(0, 0, 1), fov: 40.107,
              clip: [0.01, 100], cameras: 1, tracks: [], warnings: [/camera 'nodes\[2\]' left out: orthographic/] },
        ]
    }

    function test_realFiles(data) {
        var scene = load(data.file, data.warnings)
        compare(scene.nodes.count, data.nodes)
        compare(countModels(scene), data.models)
        verify(Math.abs(scene.distance - data.distance) < 0.001 * data.distance + 0.001,
               "distance " + scene.distance)
        var cameras = 0
        for (var i = 0; i < scene.nodes.count; ++i) {
            var camera = scene.nodes.at(i).camera
            if (camera) {
                ++cameras
                verify(camera.fov > 1, scene.nodes.at(i).name + " fov " + camera.fov)
            }
        }
        compare(cameras, data.cameras)
        if (data.camera) {
            var node = scene.nodes.find(data.camera)
            verify(node.camera, data.camera)
            fuzzyCompare(node.camera.fov, data.fov, 0.01)
            fuzzyCompare(node.camera.nearPlane, data.clip[0], data.clip[0] * 1e-4)
            fuzzyCompare(node.camera.farPlane, data.clip[1], data.clip[1] * 1e-4)
            var look = data.look
            if (data.target)
                look = scene.nodes.find(data.target).worldPosition.minus(node.worldPosition)
            var error = degreesBetween(lookOf(node), look)
            verify(error < 1, data.camera + " looks " + error.toFixed(2) + " degrees off")
            if (data.up) {
                var up = rotate(worldRotation(node), Qt.vector3d(0, 1, 0))
                verify(up.minus(data.up).length() < 1e-3, data.camera + " has up " + up)
            }
        }
        for (var aimed in data.aims || {}) {
            var from = scene.nodes.find(aimed)
            var to = scene.nodes.find(data.aims[aimed]).worldPosition.minus(from.worldPosition)
            var off = degreesBetween(lookOf(from), to)
            verify(off < 1, aimed + " looks " + off.toFixed(2) + " degrees off " + data.aims[aimed])
        }
        for (var boxed in data.boxes || {}) {
            var box = scene.nodes.find(boxed).model.bounds()
            verify(box.length === 2 && box[0].minus(data.boxes[boxed][0]).length() < 1e-3
                   && box[1].minus(data.boxes[boxed][1]).length() < 1e-3, boxed + " spans " + box)
        }
        var tracks = allTracks(scene)
        compare(tracks.length, data.tracks.length)
        for (var t = 0; t < tracks.length; ++t) {
            compare(tracks[t].name, data.tracks[t][0])
            fuzzyCompare(tracks[t].duration, data.tracks[t][1], 0.01)
        }
        for (var name in data.at || {}) {
            var p = scene.nodes.find(name).worldPosition
            verify(p.minus(data.at[name]).length() < 0.001, name + " at " + p)
        }
        for (var material in data.textures || {}) {
            var found = materialNamed(scene, material)
            verify(found, material)
            verify(found.diffuseTexture, material)
            compare(found.diffuseTexture.valid, data.textures[material], material)
        }
        for (var opaque in data.opacities || {})
            fuzzyCompare(materialNamed(scene, opaque).opacity, data.opacities[opaque], 1e-4)
        for (var named in data.modes || {})
            compare(materialNamed(scene, named).alphaMode, data.modes[named], named)
    }

    function materialNamed(scene, name) {
        for (var n = 0; n < scene.nodes.count; ++n) {
            var model = scene.nodes.at(n).model
            for (var m = 0; model && m < model.materials.length; ++m) {
                if (model.materials[m].name === name)
                    return model.materials[m]
            }
        }
        return null
    }

    // The ways an FBX camera gives its field of view (ApertureMode), in a
    // 720 x 480 picture; the expected angles are worked out from the values
    // in the file (see make_formats.py).
    function test_fbxApertureModes_data() {
        return [
            { tag: "vertical", camera: "Camera", fov: 37.85 },
            { tag: "horizontal 50 degrees", camera: "Horizontal", fov: 34.538 },
            { tag: "horizontal and vertical", camera: "Both", fov: 33 },
            { tag: "35 mm focal length, 36 mm film", camera: "Focal", fov: 37.849 },
            { tag: "orthographic", camera: "Ortho", fov: 0 },
        ]
    }

    function test_fbxApertureModes(data) {
        var scene = load(generated + "aperture-modes.fbx", [/camera 'Ortho' left out: orthographic/])
        var node = scene.nodes.find(data.camera)
        verify(node)
        if (!data.fov) {
            compare(node.camera, null)
            return
        }
        fuzzyCompare(node.camera.fov, data.fov, 0.01)
        compare(node.camera.aspect, 1.5)
    }

    // An FBX camera looks along its +x: its node is turned so that its +z is
    // where it looks and +y the picture's up, and so are the keys of its
    // track ("Pan" turns it from facing the box to looking along +x).
    function test_fbxCameraFrame() {
        var scene = load(generated + "aperture-modes.fbx", [/camera 'Ortho' left out: orthographic/])
        var node = scene.nodes.find("Camera")
        compare(scene.defaultCamera, node.camera)
        var up = rotate(worldRotation(node), Qt.vector3d(0, 1, 0))
        verify(up.minus(Qt.vector3d(0, 1, 0)).length() < 1e-4, "up " + up)
        compare(node.animationTracks.length, 1)
        var controller = node.animationTracks[0].controller
        controller.animationState = Qt.vector2d(0, 1000)
        var error = degreesBetween(lookOf(node), Qt.vector3d(1, 0, 0))
        verify(error < 1, "at the end it looks " + error.toFixed(2) + " degrees off +x")
        controller.animationState = Qt.vector2d(0, 0)
        error = degreesBetween(lookOf(node), Qt.vector3d(0, 0, 1))
        verify(error < 1, "at the start it looks " + error.toFixed(2) + " degrees off the box")
    }

    // The keys of a Maya camera's track: its post-rotation is undone in
    // every key, so "Pan" (yaw 0 to 90 degrees) turns it from the box
    // (file -z) to the file's -x.
    function test_fbxPostRotationKeys() {
        var scene = load(generated + "post-rotation.fbx")
        var node = scene.nodes.find("camera1")
        var track = node.animationTracks[0]
        compare(track.name, "Pan")
        track.controller.animationState = Qt.vector2d(0, 1000)
        var error = degreesBetween(lookOf(node), Qt.vector3d(-1, 0, 0))
        verify(error < 1, "at the end it looks " + error.toFixed(2) + " degrees off -x")
        track.controller.animationState = Qt.vector2d(0, 0)
        error = degreesBetween(lookOf(node), Qt.vector3d(0, 0, 1))
        verify(error < 1, "at the start it looks " + error.toFixed(2) + " degrees off the box")
        // Scale keys from 0: the box grows from a point where it stands.
        var pop = scene.nodes.find("Pop")
        var grow = pop.animationTracks[0]
        compare(grow.name, "Grow")
        grow.controller.animationState = Qt.vector2d(0, 0)
        var box = pop.model.bounds()
        verify(box[0].minus(Qt.vector3d(3, 0, 0)).length() < 1e-4 && box[1].minus(Qt.vector3d(3, 0, 0)).length() < 1e-4,
               "at the start the box spans " + box)
        grow.controller.animationState = Qt.vector2d(0, 500)
        box = pop.model.bounds()
        verify(box[0].minus(Qt.vector3d(2.75, -0.25, -0.25)).length() < 1e-3
               && box[1].minus(Qt.vector3d(3.25, 0.25, 0.25)).length() < 1e-3, "half way the box spans " + box)
        grow.controller.animationState = Qt.vector2d(0, 1000)
        box = pop.model.bounds()
        verify(box[0].minus(Qt.vector3d(2.5, -0.5, -0.5)).length() < 1e-4
               && box[1].minus(Qt.vector3d(3.5, 0.5, 0.5)).length() < 1e-4, "at the end the box spans " + box)
    }

    // A track on a node with a rotation pivot and a geometric offset: the
    // door swings about its hinge at x 1 (file), its geometry 1 m up, and
    // its child follows the swing but not the offset.
    function test_fbxPivotTrack_data() {
        return [{ tag: "closed", time: 0, from: Qt.vector3d(-1, 0, -1), to: Qt.vector3d(1, 2, 1),
                  handle: Qt.vector3d(-0.8, 1, -1) },
                { tag: "open", time: 1000, from: Qt.vector3d(0, 0, -2), to: Qt.vector3d(2, 2, 0),
                  handle: Qt.vector3d(2, 1, -1.8) }]
    }

    function test_fbxPivotTrack(data) {
        var scene = load(generated + "pivot-track.fbx")
        var door = scene.nodes.find("Door")
        compare(door.animationTracks.length, 1)
        door.animationTracks[0].controller.animationState = Qt.vector2d(0, data.time)
        var box = door.model.bounds()
        verify(box[0].minus(data.from).length() < 1e-3 && box[1].minus(data.to).length() < 1e-3, "door spans " + box)
        var handle = scene.nodes.find("Handle").worldPosition
        verify(handle.minus(data.handle).length() < 1e-3, "handle at " + handle)
    }

    // Maya's rotation and scaling offsets and pivots, keyed: the boxes where
    // Maya's own OBJ exports of the set put them at frame 0 and at frame
    // 12 (ufbx's maya_pivot_offset.obj and maya_pivot_offset_12.obj, in
    // metres, z mirrored), both times at keys of the file's curves.
    function test_fbxMayaPivotOffsets_data() {
        return [
            { tag: "frame 0", time: 0, boxes: {
                  "ScalingOffset": [Qt.vector3d(0.195, -0.005, -0.005), Qt.vector3d(0.205, 0.005, 0.005)],
                  "RotationOffset": [Qt.vector3d(0.095, -0.005, -0.105), Qt.vector3d(0.105, 0.005, -0.095)],
                  "BothOffsets": [Qt.vector3d(0.195, -0.005, -0.005), Qt.vector3d(0.205, 0.005, 0.005)],
                  "PivotOffsets": [Qt.vector3d(0.095, -0.005, -0.305), Qt.vector3d(0.105, 0.005, -0.295)] } },
            { tag: "frame 12", time: 500, boxes: {
                  "ScalingOffset": [Qt.vector3d(-0.005, -0.005, -0.005), Qt.vector3d(0.005, 0.005, 0.005)],
                  "PivotOffsets": [Qt.vector3d(-0.005, -0.005, -0.005), Qt.vector3d(0.005, 0.005, 0.005)] } },
        ]
    }

    function test_fbxMayaPivotOffsets(data) {
        var scene = load(real + "fbx/maya_pivot_offset_7700_ascii.fbx")
        var tracks = allTracks(scene)
        compare(tracks.length, 1)
        tracks[0].controller.animationState = Qt.vector2d(0, data.time)
        for (var name in data.boxes) {
            var box = scene.nodes.find(name).model.bounds()
            verify(box[0].minus(data.boxes[name][0]).length() < 1e-4 && box[1].minus(data.boxes[name][1]).length() < 1e-4,
                   name + " spans " + box)
        }
    }

    // A target that moves turns the cameras that look at it, at every
    // time of the track: "Move" takes it from x 1 m to x -1 m in 2 s.
    function test_fbxMovingTarget_data() {
        return [{ tag: "start", time: 0, x: 1 }, { tag: "between keys", time: 700, x: 0.3 },
                { tag: "end", time: 2000, x: -1 }]
    }

    function test_fbxMovingTarget(data) {
        var scene = load(generated + "target-camera.fbx")
        var target = scene.nodes.find("Camera001.Target")
        var track = scene.children[0].animationTracks[0]
        compare(track.name, "Move")
        track.controller.animationState = Qt.vector2d(0, data.time)
        verify(target.worldPosition.minus(Qt.vector3d(data.x, 0, 0)).length() < 1e-3, "target at " + target.worldPosition)
        var names = ["Camera001", "Camera002"]
        for (var i = 0; i < names.length; ++i) {
            var camera = scene.nodes.find(names[i])
            var error = degreesBetween(lookOf(camera), target.worldPosition.minus(camera.worldPosition))
            verify(error < 0.5, names[i] + " looks " + error.toFixed(2) + " degrees off its target")
            var up = rotate(worldRotation(camera), Qt.vector3d(0, 1, 0))
            verify(up.y > 0.8, names[i] + " is upright: " + up)
        }
    }

    // What the scene's message says of what a file asks for and the loader
    // can't give: the file's own words (its required extension, its
    // material library, its instances and texture transforms, its FBX
    // version).
    function test_messages_data() {
        return [
            { tag: "a required extension named before its fallback buffer", file: generated + "meshopt.gltf",
              status: Scene.Error, message: /requires the glTF extension "EXT_meshopt_compression", which is not supported/ },
            { tag: "a missing material library", file: generated + "missing-mtl.obj", status: Scene.Ready,
              message: /can't read material library 'gone.mtl': file not found/ },
            { tag: "FBX 6.1 from 3ds Max 2009", file: real + "fbx/max2009_cube_texture_6100_ascii.fbx",
              status: Scene.Error, message: /FBX 6.1 files are not read .*export with the FBX 2011 setting or later/ },
        ]
    }

    function test_messages(data) {
        ignoreWarning(data.message)
        var scene = createTemporaryObject(sceneComponent, testCase, { source: data.file })
        tryVerify(function() { return scene.status !== Scene.Loading }, 10000)
        compare(scene.status, data.status, scene.message)
        verify(data.message.test(scene.message), scene.message)
    }

    // A picture mapped through KHR_texture_transform, checked against the
    // matrix the file's own values give (offset x rotation x scale, in the
    // file's UV space, v down): a square that fills the view's height, its
    // picture of four coloured quadrants.
    function test_textureTransform() {
        var view = createTemporaryObject(viewComponent, testCase)
        view.scene.source = generated + "texture-transform.gltf"
        tryCompare(view.scene, "status", Scene.Ready, 5000, view.scene.message)
        var offset = [0.1, 0.5], rotation = Math.PI / 2, scale = [2, 1]
        var c = Math.cos(rotation), s = Math.sin(rotation)
        var colours = [[Qt.rgba(1, 0, 0, 1), Qt.rgba(0, 1, 0, 1)], [Qt.rgba(0, 0, 1, 1), Qt.rgba(1, 1, 1, 1)]]
        var checked = 0
        for (var py = 10; py < 180; py += 20) {
            for (var px = 80; px < 240; px += 20) {
                // The square spans x 70..250 and y 0..180 of the view.
                var x = (px + 0.5 - 160) / 90, y = (90 - py - 0.5) / 90
                if (Math.abs(x) > 0.95)
                    continue
                var u = (x + 1) / 2, v = (1 - y) / 2
                var tu = c * scale[0] * u - s * scale[1] * v + offset[0]
                var tv = s * scale[0] * u + c * scale[1] * v + offset[1]
                var fu = tu - Math.floor(tu), fv = tv - Math.floor(tv)
                // Away from the quadrants' borders, where the picture blends.
                var margin = 0.12
                if (Math.abs(fu - 0.5) < margin || Math.abs(fv - 0.5) < margin || fu < margin || fu > 1 - margin
                        || fv < margin || fv > 1 - margin)
                    continue
                var expected = colours[fv < 0.5 ? 0 : 1][fu < 0.5 ? 0 : 1]
                var seen = view.pixel(px, py)
                verify(Math.abs(seen.r - expected.r) < 0.1 && Math.abs(seen.g - expected.g) < 0.1
                       && Math.abs(seen.b - expected.b) < 0.1,
                       "at " + px + "," + py + " (uv " + tu.toFixed(2) + "," + tv.toFixed(2) + ") " + seen
                       + " instead of " + expected)
                ++checked
            }
        }
        verify(checked >= 10, checked + " points checked")
    }

    // EXT_mesh_gpu_instancing: the square drawn once per instance, each
    // copy where the file's translation, rotation and scale put it in the
    // node's space (glTF's z mirrored).
    function test_instances() {
        var scene = load(generated + "instanced.gltf")
        var model = scene.nodes.find("Seats").model
        compare(model.materials.length, 1)
        var box = model.bounds()
        // x: -4 (first) to 4 (third); y: the node's 1 plus -2..2 (second,
        // twice as wide, turned upright); z: -5 (third) to 0.
        verify(box[0].minus(Qt.vector3d(-4, -1, -5)).length() < 1e-4, "from " + box[0])
        verify(box[1].minus(Qt.vector3d(4, 3, 0)).length() < 1e-4, "to " + box[1])
        verify(Math.abs(scene.distance - box[1].minus(box[0]).length()) < 1e-4, "distance " + scene.distance)
    }

    function test_trackOnRoot() {
        var scene = load(generated + "top-level-track.gltf")
        compare(scene.children.length, 1)
        var root = scene.children[0]
        compare(root.children.length, 2)
        compare(root.animationTracks.length, 1)
        var track = root.animationTracks[0]
        compare(track.name, "1_to_2")
        compare(track.duration, 2000)
        track.controller.animationState = Qt.vector2d(0, 2000)
        compare(scene.nodes.find("Camera").position, Qt.vector3d(2, 1, -5))
        compare(scene.nodes.find("Prop").position, Qt.vector3d(0, 3, 0))
        verify(scene.message.indexOf("1 tracks") >= 0, scene.message)
    }

    function test_invalidAnimationSkipped_data() {
        return [{ tag: "glTF", file: "broken-animation.gltf" }, { tag: "binary glTF", file: "broken-animation.glb" }]
    }

    function test_invalidAnimationSkipped(data) {
        var scene = load(generated + data.file, [/animation 'Broken' left out \(sampler 0: accessor \d+ has count 0\)/])
        verify(scene.message.indexOf("animation 'Broken' left out") >= 0, scene.message)
        var names = allTracks(scene).map(function(t) { return t.name })
        compare(names, ["1_to_2", "Spin"])
        compare(scene.nodes.find("Prop").animationTracks[0].name, "Spin")
        compare(scene.nodes.find("Prop").animationTracks[0].duration, 2000)
    }

    function test_alphaModes_data() {
        return [
            // x of the squares' left (alpha 64) and right (alpha 255) halves.
            { tag: "OPAQUE ignores the picture's alpha", node: "Opaque", mode: Material.Opaque,
              left: Qt.rgba(1, 0, 0, 1), right: Qt.rgba(1, 0, 0, 1) },
            { tag: "MASK leaves out what is below the cutoff", node: "Mask", mode: Material.Mask,
              left: Qt.rgba(0, 1, 0, 1), right: Qt.rgba(1, 0, 0, 1) },
            { tag: "BLEND blends", node: "Blend", mode: Material.Blend,
              left: Qt.rgba(0.25, 0.75, 0, 1), right: Qt.rgba(1, 0, 0, 1) },
        ]
    }

    // Red squares with a half-transparent left half in front of green ones.
    function test_alphaModes(data) {
        var view = createTemporaryObject(viewComponent, testCase)
        view.scene.source = generated + "alpha-modes.gltf"
        tryCompare(view.scene, "status", Scene.Ready, 5000, view.scene.message)
        var node = view.scene.nodes.find(data.node)
        compare(node.model.material.alphaMode, data.mode)
        // Squares 2 units wide, 2.5 apart, 6 in front of a camera with a
        // vertical fov of 0.9 rad, in a 320 x 180 view.
        var unit = 90 / (6 * Math.tan(0.45))
        var cx = 160 + node.position.x * unit
        var near = function(c, e) {
            return Math.abs(c.r - e.r) < 0.1 && Math.abs(c.g - e.g) < 0.1 && Math.abs(c.b - e.b) < 0.1
        }
        tryVerify(function() { return near(view.pixel(cx + unit / 2, 90), data.right) }, 5000,
                  "right half " + view.pixel(cx + unit / 2, 90))
        var left = view.pixel(cx - unit / 2, 90)
        verify(near(left, data.left), "left half " + left)
    }
}
