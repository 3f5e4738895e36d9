import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// What is on air, always shown: the summary of every group with a running
// transition's target and progress, the tally on the button on air (apart
// from the state being edited), the title, and the status line after a
// click on a button (the set view's note). The talk show, with real clicks
// and keys.
TestCase {
    id: testCase
    name: "OnAir"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/onair"

    function openWindow() {
        var files = ["talkshow.gltf", "talkshow.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/talkshow/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/talkshow.gltf", settings: { state: "Wide" }, width: 1280, height: 720 })
        window.show()
        window.requestActivate()
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        return window
    }

    Component { id: spyComponent; SignalSpy {} }

    function summary(window) {
        var flow = findChild(window.controlPanel, "onAirSummary")
        var texts = []
        for (var i = 0; i < flow.children.length; ++i) {
            if (flow.children[i].text !== undefined && /^onAir_/.test(flow.children[i].objectName))
                texts.push(flow.children[i].text)
        }
        return texts.join(", ")
    }

    function cellOf(window, stateId) {
        var grid = findChild(window.controlPanel, "grid")
        for (var i = 0; grid && i < grid.contentItem.children.length; ++i) {
            var cell = grid.contentItem.children[i]
            var button = cell.objectName === "cell" ? findChild(cell, "stateButton") : null
            if (button && button.state === stateId)
                return cell
        }
        return null
    }

    function test_onAir() {
        var window = openWindow()
        var studio = window.setView.studio
        tryVerify(function () { return summary(window) === "Camera: Wide, Door: Closed, Skin: Day" }, 5000, summary(window))
        verify(/Wide · Closed · Day$/.test(window.title), window.title)
        var wide = cellOf(window, "Wide")
        var host = null
        tryVerify(function () { host = cellOf(window, "Host"); return host !== null && host.width > 0 })
        verify(findChild(wide, "tally").visible, "the tally is on the state on air")
        verify(!findChild(host, "tally").visible)
        // The program prints the set view's notes on the terminal, in the
        // status line and in the log.
        var notes = createTemporaryObject(spyComponent, testCase, { target: window.setView, signalName: "note" })

        waitForRendering(host)
        mouseClick(findChild(host, "stateButton"))
        tryVerify(function () { return /^Camera: → Host \d+%, Door: Closed, Skin: Day$/.test(summary(window)) }, 5000,
                  "the transition's target and progress: " + summary(window))
        tryCompare(window.setView, "transitionRunning", false, 10000)
        tryVerify(function () { return summary(window) === "Camera: Host, Door: Closed, Skin: Day" }, 5000, summary(window))
        verify(findChild(host, "tally").visible)
        verify(!findChild(wide, "tally").visible)
        compare(notes.count, 1)
        compare(notes.signalArguments[0][0], "state Host (Host)", "a click on a button is said")

        // The door's toggle: on air in the summary, with no tally of its own;
        // the title names every group's state, also after a rename.
        keyClick(Qt.Key_1)
        tryVerify(function () { return summary(window) === "Camera: Host, Door: Open, Skin: Day" }, 10000, summary(window))
        tryCompare(window.setView, "transitionRunning", false, 10000)
        verify(/Host · Open · Day$/.test(window.title), window.title)
        keyClick(Qt.Key_E, Qt.ControlModifier)
        studio.setCurrentState("Host")
        verify(findChild(host, "editMark").visible, "the state being edited is marked")
        verify(!findChild(wide, "editMark").visible)
        keyClick(Qt.Key_F2)
        tryVerify(function () { return window.controlPanel.nameField.activeFocus })
        keySequence("ctrl+a")
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Return)
        tryVerify(function () { return /a · Open · Day$/.test(window.title) }, 5000, window.title)
        verify(summary(window).indexOf("Camera: a,") === 0, summary(window))
    }
}
