import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The property panel's "Set" popup as the program fills it (the bundled
// sets beside the example set): one entry per set, with its name and its
// picture (a button of its own without one), in a popup of their size.
TestCase {
    id: testCase
    name: "SetPopup"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/setpopup"

    function test_entries() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var examples = "file://" + sourceDir + "/examples/"
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720,
            setsDirectory: examples,
            // "bare": a set without a picture of its own.
            setScenes: { studio: examples + "studio/studio.gltf", talkshow: examples + "talkshow/talkshow.gltf",
                         bare: examples + "bare/bare.gltf" } })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        var property = findChild(window.propertiesPanel, "setProperty")
        var link = findChild(property, "link")
        waitForRendering(link)
        mouseClick(link)
        var frame = findChild(property, "popupFrame")
        tryVerify(function () { return frame.visible || frame.parent.visible })
        var buttons = []
        function walk(item) {
            for (var i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === "nameButton")
                    buttons.push(item.children[i])
                walk(item.children[i])
            }
        }
        walk(frame)
        compare(buttons.length, 3)
        tryVerify(function () { return buttons.every(function (b) { return b.width >= 40 && b.height >= 20 }) }, 5000,
                  "every set has a button to click: " + buttons.map(function (b) { return b.width + "x" + b.height }))
        tryVerify(function () { return frame.width > 80 && frame.height > 40 }, 5000,
                  "the popup is " + frame.width + "x" + frame.height)
    }
}
