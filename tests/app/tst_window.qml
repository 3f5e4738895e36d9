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
        window.requestActivate()
        tryVerify(function () { return window.active }, 5000)
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)

        keyClick(Qt.Key_2)
        verify(window.setView.transitionRunning)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        compare(window.setView.studio.currentStateId, "2")
        verify(window.title.indexOf("State 2") >= 0, window.title)

        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(save.count, 1)
    }
}
