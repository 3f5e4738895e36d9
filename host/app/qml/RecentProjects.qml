import QtQuick 2.11
import Serialization 1.0

// The projects opened or saved lately, newest first, kept in a small JSON
// file in the application's data folder so that every run offers them.
QtObject {
    id: root

    property string file: Serialization.applicationDataDirPath + "/kinoset-host/recent-projects.json"
    property int limit: 8
    // Plain paths of project files.
    property var paths: []

    function load() {
        var list = []
        if (Serialization.isFileExists(file)) {
            var text = Serialization.readTextFile(file)
            try {
                var data = JSON.parse(text)
                if (data && data.projects instanceof Array)
                    list = data.projects.filter(function (p) { return typeof p === "string" && p !== "" })
            } catch (e) {
                console.warn("The list of recent projects " + file + " is not JSON; starting a new one")
            }
        }
        paths = list.slice(0, limit)
    }

    function localPath(url) {
        var text = String(url)
        return text.indexOf("file://") === 0 ? decodeURIComponent(text.substring(7)) : text
    }

    // Puts a project (a path or a file URL) at the top of the list.
    function add(url) {
        var path = localPath(url)
        if (!path)
            return
        var list = paths.filter(function (p) { return p !== path })
        list.unshift(path)
        paths = list.slice(0, limit)
        save()
    }

    function remove(path) {
        paths = paths.filter(function (p) { return p !== path })
        save()
    }

    function save() {
        var folder = file.substring(0, file.lastIndexOf("/"))
        if (!Serialization.isFileExists(folder))
            Serialization.createDirectory(folder)
        Serialization.writeToTextFile(file, JSON.stringify({ projects: paths }, null, 1) + "\n")
    }

    Component.onCompleted: load()
}
