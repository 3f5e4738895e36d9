import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Serialization 1.0

// A control.json that is not a plain file (laid out by prepare.cmake): a
// link out of the set's folder is neither read nor written through, a link
// to a device and a FIFO are refused without blocking, and none of them
// takes the studio's states with it.
TestCase {
    id: testCase
    name: "ControlLinks"
    when: windowShown

    readonly property string base: buildDir + "/tmp/persistence-links/"

    Component {
        id: studioComponent
        Kinoset {}
    }

    function open(kind) {
        var studio = createTemporaryObject(studioComponent, testCase,
                                           { sceneSource: "file://" + base + kind + "/set.gltf" })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.loadSettings({})
        return studio
    }

    function changePose(studio) {
        var item = studio.nodeStates[1]
        compare(item.node.name, "Item1")
        item.pos = Qt.vector3d(item.pos.x + 0.0005, 0, 0)
    }

    // Background writes run in call order: once a later one reports back,
    // the studio's write has ended too.
    function flushWrites() {
        var done = false
        Serialization.writeToJsonFileAsync(base + "flush.json", {}, function () { done = true })
        tryVerify(function () { return done }, 5000, "background writes finished")
    }

    function test_linkOutOfTheFolder() {
        var outside = Serialization.readTextFile(base + "outside/control.json")
        var control = base + "linked/set.gltf.data/control.json"
        ignoreWarning("Serialization: can't read " + control + ": it is a link out of the scene's folder "
                      + base + "linked/set.gltf.data")
        ignoreWarning(/^Can't read the control file .*control\.json: it does not hold a JSON object/)
        var studio = open("linked")
        compare(studio.info.states.length, 4, "the scanned states stand, not the file the link leads to")
        verify(studio.info.states.every(function (state) { return state.name !== "Outside" }))
        changePose(studio)
        studio.saveSettings({})
        flushWrites()
        compare(Serialization.readTextFile(base + "outside/control.json"), outside,
                "the file the link led to is left alone")
        var saved = Serialization.readFromJsonFile(studio.controlUrl)
        compare(saved.states.length, 4)
        verify(saved.nodes.length > 0, "the set's folder holds the new control file")
        // The backup is the link as it was, still not followed.
        compare(Serialization.isFileExists(studio.controlUrl + ".bak"), true)
    }

    function test_specialFileRefused_data() {
        return [
            { tag: "link to /dev/zero", kind: "device", replaced: true },
            { tag: "FIFO", kind: "fifo", replaced: false },
        ]
    }

    function test_specialFileRefused(data) {
        var control = base + data.kind + "/set.gltf.data/control.json"
        ignoreWarning("Serialization: can't read " + control + ": it is not a regular file")
        ignoreWarning(/^Can't read the control file .*control\.json: it does not hold a JSON object/)
        var studio = open(data.kind)
        compare(studio.info.states.length, 4, "the scanned states stand")
        changePose(studio)
        // A link is kept as the link; a FIFO cannot be kept and stays.
        if (!data.replaced)
            ignoreWarning("Serialization: can't copy " + control + " to " + control + ".bak: it is not a regular file")
        studio.saveSettings({})
        flushWrites()
        if (data.replaced) {
            compare(Serialization.readFromJsonFile(studio.controlUrl).states.length, 4)
            verify(Serialization.isFileExists(studio.controlUrl + ".bak"))
        } else {
            ignoreWarning("Serialization: can't read " + control + ": it is not a regular file")
            compare(Serialization.readTextFile(studio.controlUrl), "")
        }
    }
}
