import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// What the host runs of CMakeLists.txt left behind: pictures of states and
// projects, project files saved, kept or left alone.
TestCase {
    id: testCase
    name: "HostProject"
    when: windowShown
    visible: true
    width: 480
    height: 270

    readonly property string dir: buildDir + "/tests/app"
    readonly property string projects: dir + "/projects"

    Component {
        id: imageComponent
        Image { cache: false }
    }

    function picture(name) {
        var image = createTemporaryObject(imageComponent, testCase, { source: "file://" + dir + "/" + name })
        tryCompare(image, "status", Image.Ready)
        compare(image.sourceSize, Qt.size(480, 270), name)
        waitForRendering(image)
        return grabImage(image)
    }

    // The share of points on a grid whose colours differ clearly. The
    // looping fan turns between runs, so equal states differ a little.
    function difference(a, b) {
        var changed = 0
        var count = 0
        for (var y = 3; y < 270; y += 6) {
            for (var x = 3; x < 480; x += 6) {
                var p = a.pixel(x, y)
                var q = b.pixel(x, y)
                if (Math.max(Math.abs(p.r - q.r), Math.abs(p.g - q.g), Math.abs(p.b - q.b)) > 0.1)
                    ++changed
                ++count
            }
        }
        return changed / count
    }

    function test_pictures_data() {
        return [
            { tag: "state 3 is not state 1", a: "state-1.png", b: "state-3.png", same: false },
            { tag: "state 2 after its transition is not state 1", a: "state-1.png", b: "saved-2.png", same: false },
            { tag: "state 2 after its transition is not state 3", a: "state-3.png", b: "saved-2.png", same: false },
            { tag: "a project saved in state 2 reopens in it", a: "saved-2.png", b: "reopened-2.png", same: true },
            { tag: "a project's state 3 is the command line's", a: "state-3.png", b: "timings.png", same: true }
        ]
    }

    function test_pictures(data) {
        var share = difference(picture(data.a), picture(data.b))
        if (data.same)
            verify(share < 0.03, share)
        else
            verify(share > 0.2, share)
    }

    function project(name) {
        var content = Serialization.readFromJsonFile(projects + "/" + name)
        verify(content && content.settings, name + " is a project")
        return content
    }

    function test_savedProject() {
        var content = project("saved.json")
        // The scene lies beside the project's folder: named by its path.
        compare(content.scene, dir + "/set/studio.gltf")
        compare(content.settings.state, "2")
        compare(content.settings.groups["Camera"].state, "2")
        compare(content.settings.groups["Door"].state, "Open")
        // Nothing was edited, so the studio wrote no control file; the icons
        // it rendered were moved beside the scene.
        verify(!Serialization.isFileExists(dir + "/set/studio.gltf.data/control.json"))
        verify(Serialization.isFileExists(dir + "/set/studio.gltf.data/Icons/State 2.bmp"))
    }

    function test_timingsKept() {
        var content = project("timings.json")
        compare(content.mixer, { inputs: 3 })
        compare(content.settings.note, "kept")
        compare(content.settings.state, "3")
        var camera = content.settings.groups["Camera"]
        compare([camera.state, camera.opacityTime, camera.transition_duration, camera.transition_type],
                ["3", 120, 2500, 2])
        var door = content.settings.groups["Door"]
        compare([door.state, door.opacityTime, door.transition_duration, door.transition_type],
                ["Shut", 50, 700, 0])
    }

    function test_missingProjectNotCreated() {
        verify(!Serialization.isFileExists(projects + "/missing.json"))
    }

    function test_unusableProjects() {
        var original = "{ \"scene\": \"../set/studio.gltf\", "
        // Without a save the file stays as it was, and nothing is set aside.
        compare(Serialization.readTextFile(projects + "/not-json.json"), original)
        verify(!Serialization.isFileExists(projects + "/not-json.json.bak"))
        // A save keeps it beside the new project.
        compare(Serialization.readTextFile(projects + "/not-json-saved.json.bak"), original)
        compare(project("not-json-saved.json").scene, dir + "/set/studio.gltf")
    }
}
