import QtQuick 2.11
import Serialization 1.0

// The host's own settings of the console, kept for every run in a small
// JSON file in the application's data folder (not in the project: they
// belong to the screen the console runs on). `scale` is the size of the
// console's text and controls: 1, 1.5 or 2.
QtObject {
    id: root

    property string file: Serialization.applicationDataDirPath + "/kinoset-host/console.json"
    readonly property var scales: [1, 1.5, 2]
    property real scale: 1

    function load() {
        if (!Serialization.isFileExists(file))
            return
        try {
            var data = JSON.parse(Serialization.readTextFile(file))
            if (data && scales.indexOf(data.scale) >= 0)
                scale = data.scale
        } catch (e) {
            console.warn("The console's settings " + file + " are not JSON; the defaults are used")
        }
    }

    // Chooses a scale (one of `scales`) and keeps it.
    function setScale(value) {
        if (scales.indexOf(value) < 0 || value === scale)
            return
        scale = value
        var folder = file.substring(0, file.lastIndexOf("/"))
        if (!Serialization.isFileExists(folder))
            Serialization.createDirectory(folder)
        if (!Serialization.writeToTextFile(file, JSON.stringify({ scale: scale }, null, 1) + "\n"))
            console.warn("Cannot keep the console's scale in " + file)
    }

    Component.onCompleted: load()
}
