import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The "Inputs" rows: a file that cannot be read says so in its row, in
// full; the simulated head falls silent once no surface shows it.
TestCase {
    id: testCase
    name: "InputRows"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/inputrows"

    function openWindow(routes) {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720, inputRoutes: routes })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        return window
    }

    function test_unreadableFile() {
        var missing = setDir + "/no-such-picture.png"
        var window = openWindow([{ surface: "Screen_Left", source: missing }])
        var row = findChild(window.contentItem, "inputRow_Screen_Left")
        var mark = findChild(row, "inputError")
        tryVerify(function () { return mark.visible }, 5000, "the row says the input shows nothing")
        var text = findChild(window.contentItem, "inputErrorText_Screen_Left")
        verify(text.visible)
        verify(text.text.indexOf(missing) >= 0, text.text)
        verify(!text.truncated, "the reason is shown whole")
        verify(!findChild(findChild(window.contentItem, "inputRow_monitor1"), "inputError").visible)
    }

    function test_headFallsSilentWhenUnrouted() {
        var window = openWindow([{ surface: "Screen_Left", source: "head" }])
        var node = window.setView.inputs.mediaNode("Screen_Left")
        var head = node.userData.input.head
        verify(head.running)
        window.setView.inputs.setRoute("Screen_Left", "none")
        verify(!head.running, "no surface shows the head: it stops")
        window.setView.inputs.setRoute("Screen_Left", "head")
        verify(head.running)
    }
}
