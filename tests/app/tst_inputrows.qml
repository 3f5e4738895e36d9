import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The "Inputs" rows: each says whether its input delivers a picture, its
// size and frame rate; a file that cannot be read says so in its row, in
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

    function test_signalOfEachRow() {
        var window = openWindow([{ surface: "Screen_Left", source: "pattern" },
                                 { surface: "monitor1", source: setDir + "/testcard.png" }])
        var moving = findChild(window.contentItem, "inputSignal_Screen_Left")
        var still = findChild(window.contentItem, "inputSignal_monitor1")
        // Three seconds of frames: the rate is that of the last second.
        var frames = window.setView.inputs.mediaNode("Screen_Left").userData.input.visualContent
        tryVerify(function () { return frames.frameCount > 75 }, 10000, "the pattern runs")
        var rate = null
        tryVerify(function () {
            rate = /^1920 × 1080, (\d+) frames\/s$/.exec(findChild(moving, "inputStatus").text)
            return rate !== null && Number(rate[1]) > 0
        }, 5000, findChild(moving, "inputStatus").text)
        // The pattern runs at 25 frames a second.
        verify(Number(rate[1]) >= 10 && Number(rate[1]) <= 26, rate[0])
        verify(moving.visible)
        compare(String(findChild(moving, "signalLamp").color), "#30d050")
        tryCompare(findChild(still, "inputStatus"), "text", "128 × 72, still picture", 5000)
        compare(String(findChild(still, "signalLamp").color), "#30d050")

        // "none" chosen with the keys: the row has no input to speak of.
        var box = findChild(findChild(window.contentItem, "inputRow_Screen_Left"), "sourceBox")
        window.requestActivate()
        tryVerify(function () { return window.active }, 5000, "the window has the keys")
        box.forceActiveFocus()
        tryVerify(function () { return box.activeFocus }, 5000)
        keyClick(Qt.Key_Up)
        compare(window.setView.inputs.sourceOf("Screen_Left"), "none")
        tryCompare(moving, "visible", false, 2000)
        keyClick(Qt.Key_Down)
        compare(window.setView.inputs.sourceOf("Screen_Left"), "pattern")
        tryVerify(function () { return /^1920 × 1080, [1-9]\d* frames\/s$/.test(findChild(moving, "inputStatus").text) },
                  5000, findChild(moving, "inputStatus").text)
    }
}
