import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The host's window document: keys reach its set view, Ctrl+S asks the
// program to save, the title names the state.
TestCase {
    id: testCase
    name: "HostWindow"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/window"

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_keysAndSave() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 320, height: 180 })
        var save = createTemporaryObject(spyComponent, testCase, { target: window, signalName: "saveRequested" })
        window.show()
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)

        // Keys go to the focus window, and the Shortcut fires only there:
        // this window must be it (the suite runs alone on the display).
        // Its `active` says nothing here, since it is also true while the
        // window it is transient for, the test's, has the focus; the set
        // view has the active focus only in the focus window.
        window.requestActivate()
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        keyClick(Qt.Key_2)
        verify(window.setView.transitionRunning)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        compare(window.setView.studio.currentStateId, "2")
        verify(window.title.indexOf("State 2") >= 0, window.title)

        verify(window.setView.activeFocus, "the set view still has the keyboard focus")
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(save.count, 1)
    }
}
