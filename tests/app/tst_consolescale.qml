import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The console's scale: chosen in the window with a click or the keys, for
// the panels, the questions and the save dialog, kept in the host's
// settings for the next window, not in the project.
TestCase {
    id: testCase
    name: "ConsoleScale"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/consolescale"

    function openWindow() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720 })
        window.show()
        window.requestActivate()
        tryVerify(function () { return window.active }, 5000, "the window has the keys")
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        return window
    }

    function visualWidth(window, item) {
        return item.mapToItem(window.contentItem, item.width, 0).x - item.mapToItem(window.contentItem, 0, 0).x
    }

    function test_scaleChosenAndKept() {
        var window = openWindow()
        var settingsFile = window.consoleSettings.file
        compare(window.interfaceScale, 1)
        var edit = findChild(window.controlPanel, "editButton")
        var width1 = edit.mapToItem(window.contentItem, edit.width, 0).x - edit.mapToItem(window.contentItem, 0, 0).x
        var scaleButton = findChild(window.statusBar, "scaleButton")
        compare(scaleButton.text, "1x")

        mouseClick(scaleButton)
        compare(window.interfaceScale, 1.5)
        waitForRendering(window.contentItem)
        scaleButton = findChild(window.statusBar, "scaleButton")
        tryCompare(scaleButton, "text", "1.5x")
        var width15 = edit.mapToItem(window.contentItem, edit.width, 0).x - edit.mapToItem(window.contentItem, 0, 0).x
        fuzzyCompare(width15, width1 * 1.5, 1)
        // The panels stay inside the window, beside the set's picture.
        var panel = window.controlPanel
        var right = panel.mapToItem(window.contentItem, panel.width, 0)
        fuzzyCompare(right.x, window.width, 1)
        var left = panel.mapToItem(window.contentItem, 0, 0)
        verify(left.x >= window.setView.x + window.setView.width - 1, "the panel does not cover the set: " + left.x)
        compare(JSON.parse(Serialization.readTextFile(settingsFile)).scale, 1.5)
        verify(window.setView.settingsText().indexOf("scale\":1.5") < 0, "the project does not keep it")
        // The questions and the save dialog are drawn at the scale too.
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        var box = findChild(window.contentItem, "questionBox")
        tryVerify(function () { return box.visible })
        fuzzyCompare(visualWidth(window, box), box.width * 1.5, 1)
        verify(visualWidth(window, box) <= window.width, "the question fits the window")
        keyClick(Qt.Key_Escape)
        verify(!window.question.shown)
        keyClick(Qt.Key_S, Qt.ControlModifier | Qt.ShiftModifier)
        tryVerify(function () { return window.statusBar.saveDialog && window.statusBar.saveDialog.visible })
        var saveBox = findChild(window.statusBar.saveDialog, "saveAsBox")
        fuzzyCompare(visualWidth(window, saveBox), saveBox.width * 1.5, 1)
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !window.statusBar.saveDialog })

        keyClick(Qt.Key_Equal, Qt.ControlModifier)
        compare(window.interfaceScale, 2)
        keyClick(Qt.Key_Equal, Qt.ControlModifier)
        compare(window.interfaceScale, 2)
        keyClick(Qt.Key_Minus, Qt.ControlModifier)
        compare(window.interfaceScale, 1.5)
        window.close()

        // The next window starts at the scale chosen; a scale given for the
        // run (--ui-scale) wins without changing what is kept.
        var again = openWindow()
        compare(again.interfaceScale, 1.5)
        again.interfaceScaleOption = 2
        compare(again.interfaceScale, 2)
        compare(JSON.parse(Serialization.readTextFile(settingsFile)).scale, 1.5)
        mouseClick(findChild(again.statusBar, "scaleButton"))
        compare(again.interfaceScale, 1)
        compare(JSON.parse(Serialization.readTextFile(settingsFile)).scale, 1)
    }

    function cleanup() {
        Serialization.removeFile(Serialization.applicationDataDirPath + "/kinoset-host/console.json")
    }
}
