.pragma library

// Shared steps of the scan tests: scene files written from descriptions
// into the build tree, and studios on them.

var counter = 0

// Writes the glTF text to a fresh file below the build tree and returns its URL.
function sceneUrl(serialization, buildDir, prefix, text) {
    var dir = buildDir + "/tests/scan/fixtures"
    serialization.createDirectory(dir)
    var path = dir + "/" + prefix + "-" + (counter++) + ".gltf"
    if (!serialization.writeToTextFile(path, text))
        throw new Error("can't write " + path)
    return "file://" + path
}
