import QtQuick 2.0
import Serialization 1.0

// A copy of the test set in a folder of its own under the build tree, so
// that the control file, the icon directory and the icon cache are real
// files, with helpers to write and read them.
QtObject {
    id: set

    property var test
    property string name
    readonly property string folder: buildDir + "/tmp/persistence/" + name + "/"
    // "%", "#" and "?" in the folder's name escaped, as a file URL has them.
    readonly property string sceneUrl: "file://" + folder.replace(/%/g, "%25").replace(/#/g, "%23")
                                                        .replace(/\?/g, "%3F") + "set.gltf"
    readonly property string dataDir: sceneUrl + ".data/"
    readonly property string controlUrl: dataDir + "control.json"
    readonly property string iconDir: dataDir + "Icons/"

    // A fresh folder holding nothing but the scene file.
    function create() {
        Serialization.removeFile(folder)
        Serialization.createDirectory(folder)
        test.verify(Serialization.copyFile(sourceDir + "/tests/persistence/fixtures/set.gltf",
                                               folder + "set.gltf"))
        return set
    }

    function writeControl(data) {
        var text = typeof data === "string" ? data : JSON.stringify(data)
        test.verify(Serialization.writeToTextFile(controlUrl, text))
    }

    function hasControl() {
        return Serialization.isFileExists(controlUrl)
    }

    function readControl() {
        return Serialization.readFromJsonFile(controlUrl)
    }

    // Background writes run one after another in call order: once a later
    // write has reported back, every write asked for before it is on disk.
    function flushWrites() {
        var done = false
        Serialization.writeToJsonFileAsync(buildDir + "/tmp/persistence/flush.json", {},
                                           function () { done = true })
        test.tryVerify(function () { return done }, 5000, "background writes finished")
    }

    // The stored state of a control data record with that id.
    function storedState(data, id) {
        for (var i = 0; i < data.states.length; ++i) {
            if (data.states[i].id === id)
                return data.states[i]
        }
        return null
    }
}
