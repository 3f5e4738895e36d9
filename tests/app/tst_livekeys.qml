import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The console on air: the state keys reach the states once a field has
// been edited, and quitting asks first, never from inside a field. Real
// key presses and clicks, as an operator gives them.
TestCase {
    id: testCase
    name: "LiveKeys"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/livekeys"

    Component { id: spyComponent; SignalSpy {} }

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
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        // Keys go to the focus window; the set view has the active focus
        // only there.
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        return window
    }

    function buttonFor(window, stateId) {
        var grid = findChild(window.controlPanel, "grid")
        for (var i = 0; grid && i < grid.contentItem.children.length; ++i) {
            var button = findChild(grid.contentItem.children[i], "stateButton")
            if (button && button.state === stateId)
                return button
        }
        return null
    }

    // Presses a state key and waits for its transition to end.
    function pressStateKey(window, key, expected) {
        keyClick(key)
        tryCompare(window.setView.studio, "currentStateId", expected, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }

    function renameWithF2(window, name) {
        keyClick(Qt.Key_F2)
        var field = findChild(window.controlPanel, "nameField")
        tryVerify(function () { return field.activeFocus })
        keySequence("ctrl+a")
        typeText(name)
        return field
    }

    // Enter ends the rename: the number keys switch states again and type
    // nothing into the name.
    function test_keysAfterARename() {
        var window = openWindow()
        var studio = window.setView.studio
        pressStateKey(window, Qt.Key_2, "2")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        renameWithF2(window, "guest")
        keyClick(Qt.Key_Return)
        compare(studio.getState("2").name, "guest")
        pressStateKey(window, Qt.Key_1, "1")
        pressStateKey(window, Qt.Key_Right, "2")
        compare(studio.getState("2").name, "guest")
        compare(studio.getState("1").name, "State 1")
    }

    // Switching editing off hides the name field half typed: it gives up
    // the focus, and the keys go to the states, not into it.
    function test_keysAfterEditingIsSwitchedOff() {
        var window = openWindow()
        var studio = window.setView.studio
        keyClick(Qt.Key_E, Qt.ControlModifier)
        var field = renameWithF2(window, "ab")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        verify(!window.controlPanel.editing)
        tryVerify(function () { return !field.activeFocus }, 5000, "the hidden field gives up the focus")
        pressStateKey(window, Qt.Key_3, "3")
        keyClick(Qt.Key_5)
        compare(field.text, "State 3")
        compare(studio.getState("3").name, "State 3")
    }

    // A transform typed and entered, or left by a click on a state button:
    // the next number key switches a state and leaves the value as typed.
    function test_keysAfterATransform_data() {
        return [ { tag: "enter", leave: "enter" }, { tag: "click on a state button", leave: "click" } ]
    }

    function test_keysAfterATransform(data) {
        var window = openWindow()
        var studio = window.setView.studio
        var editor = null
        tryVerify(function () { editor = findChild(window.propertiesPanel, "transform_Screen_Left"); return editor !== null })
        var scale = findChild(findChild(editor, "scaleRow"), "field")
        mouseClick(scale, 10, scale.height / 2)
        tryVerify(function () { return scale.activeFocus })
        keySequence("ctrl+a")
        typeText("80")
        if (data.leave === "enter") {
            keyClick(Qt.Key_Return)
            pressStateKey(window, Qt.Key_3, "3")
        } else {
            tryVerify(function () { return buttonFor(window, "3") !== null })
            mouseClick(buttonFor(window, "3"))
            tryCompare(studio, "currentStateId", "3", 10000)
            tryCompare(window.setView, "transitionRunning", false, 10000)
        }
        var node = studio._mediaNodes.filter(function (n) { return n.name === "Screen_Left" })[0]
        compare(node.transformSettings.scale, 80)
        pressStateKey(window, Qt.Key_1, "1")
        compare(node.transformSettings.scale, 80)
        verify(!scale.activeFocus)
    }

    // During a transition a key does what a click on its button does: the
    // first press of another state is refused (and says how to cut), a
    // second press of it within the button's click window switches to it
    // at once. Pressed or clicked, the same.
    function test_pressDuringATransition_data() {
        return [ { tag: "keys", by: "key" }, { tag: "clicks", by: "click" } ]
    }

    function test_pressDuringATransition(data) {
        var window = openWindow()
        var studio = window.setView.studio
        var notes = createTemporaryObject(spyComponent, testCase, { target: window.setView, signalName: "note" })
        studio.animationTime = 8000
        var press = function (key, stateId) {
            if (data.by === "key") {
                keyClick(key)
            } else {
                var button = buttonFor(window, stateId)
                verify(button !== null, "a button for " + stateId)
                mouseClick(button)
            }
        }
        tryVerify(function () { return buttonFor(window, "3") !== null && buttonFor(window, "3").width > 0 })
        waitForRendering(window.controlPanel)
        press(Qt.Key_2, "2")
        tryVerify(function () { return window.setView.transitionRunning }, 5000, "the press starts a transition")
        compare(studio.currentStateId, "2")
        press(Qt.Key_3, "3")
        compare(studio.currentStateId, "2", "the first press during the transition is refused")
        verify(window.setView.transitionRunning)
        if (data.by === "key")
            verify(/press again to cut to State 3/.test(notes.signalArguments[notes.count - 1][0]), "the refusal is noted")
        press(Qt.Key_3, "3")
        compare(studio.currentStateId, "3", "the second press switches")
        verify(!window.setView.transitionRunning, "at once, without transition")
    }

    // Escape in a field ends its editing and nothing more; outside one it
    // asks before quitting, as Ctrl+Q and closing the window do. Only the
    // answer "Quit" quits.
    function test_quittingAsksFirst() {
        var window = openWindow()
        var quit = createTemporaryObject(spyComponent, testCase, { target: window, signalName: "quitRequested" })
        var question = window.question
        keyClick(Qt.Key_E, Qt.ControlModifier)
        var field = renameWithF2(window, "x")
        keyClick(Qt.Key_Escape)
        verify(!question.shown, "no question from inside a field")
        tryVerify(function () { return window.setView.activeFocus })
        compare(quit.count, 0)

        keyClick(Qt.Key_Escape)
        verify(question.shown)
        var text = findChild(question, "questionText").text
        verify(/nothing is saved/.test(text), text)
        keyClick(Qt.Key_Escape)
        verify(!question.shown)
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        verify(question.shown)
        mouseClick(findChild(question, "questionCancel"))
        verify(!question.shown)
        // The state keys still reach the states after a question.
        pressStateKey(window, Qt.Key_2, "2")

        window.close()
        verify(window.visible, "closing asks first")
        verify(question.shown)
        compare(quit.count, 0)
        mouseClick(findChild(question, "questionAccept"))
        compare(quit.count, 1)
    }
}
