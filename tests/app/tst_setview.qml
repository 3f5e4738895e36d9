import QtQuick 2.11
import QtQuick.Window 2.11
import QtTest 1.2
import Serialization 1.0

// The host's set view on a copy of the example set: the state asked for once
// the settings are loaded, and the operator's keys.
TestCase {
    id: testCase
    name: "HostSetView"
    when: windowShown
    visible: true
    width: 320
    height: 180

    readonly property string setDir: buildDir + "/tests/app/setview"
    property var setViewComponent: null

    function initTestCase() {
        // Saving puts icons beside the scene: work on a copy.
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        setViewComponent = Qt.createComponent("file://" + sourceDir + "/host/app/qml/SetView.qml")
        compare(setViewComponent.status, Component.Ready, setViewComponent.errorString())
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function createView(properties) {
        properties.sceneSource = "file://" + setDir + "/studio.gltf"
        properties.width = testCase.width
        properties.height = testCase.height
        var view = createTemporaryObject(setViewComponent, testCase, properties)
        var finished = createTemporaryObject(spyComponent, testCase, { target: view, signalName: "loadFinished" })
        return { view: view, finished: finished }
    }

    function settle(view) {
        tryCompare(view, "transitionRunning", false, 10000)
    }

    function groupState(view, group) {
        return view.studio.stateGroups[group].state
    }

    function test_stateAskedFor_data() {
        return [
            { tag: "by id, over a transition", stateId: "2", group: "Camera", state: "2" },
            { tag: "by name", stateId: "State 3", group: "Camera", state: "3" },
            { tag: "the other door state", stateId: "Shut", group: "Door", state: "Shut" }
        ]
    }

    function test_stateAskedFor(data) {
        var made = createView({ stateId: data.stateId })
        made.finished.wait(10000)
        // Finished means arrived: no transition runs any more.
        verify(!made.view.transitionRunning)
        compare(groupState(made.view, data.group), data.state)
        compare(made.view.studio.currentStateId, data.state)
    }

    function test_unknownState() {
        var made = createView({ stateId: "Nowhere" })
        var failed = createTemporaryObject(spyComponent, testCase, { target: made.view, signalName: "failed" })
        failed.wait(10000)
        verify(failed.signalArguments[0][0].indexOf("no state \"Nowhere\"") >= 0, failed.signalArguments[0][0])
        compare(made.finished.count, 0)
    }

    function test_settingsRecord() {
        var made = createView({ settings: { state: "3", groups: { "Camera": { state: "3", transition_duration: 2500 } } } })
        made.finished.wait(10000)
        compare(made.view.studio.currentStateId, "3")
        var record = JSON.parse(made.view.settingsText())
        compare(record.state, "3")
        compare(record.groups["Camera"].transition_duration, 2500)
    }

    // Keys go to the focus window: the test's own window must be it (the
    // suite runs alone on the display), with the view holding the focus in
    // it. An item has the active focus only in the focus window.
    function focusOn(view) {
        view.forceActiveFocus()
        testCase.Window.window.requestActivate()
        tryVerify(function () { return view.activeFocus }, 5000, "the view has the keyboard focus")
    }

    function test_keys_data() {
        return [
            { tag: "a digit selects that control", keys: [Qt.Key_2], group: "Camera", state: "2" },
            { tag: "the door's control toggles", keys: [Qt.Key_4], group: "Door", state: "Shut" },
            { tag: "and toggles back", keys: [Qt.Key_4, Qt.Key_4], group: "Door", state: "Open" },
            { tag: "right steps to the next state", keys: [Qt.Key_1, Qt.Key_Right], group: "Camera", state: "2" },
            { tag: "left wraps to the last state", keys: [Qt.Key_1, Qt.Key_Left], group: "Camera", state: "3" },
            { tag: "a control beyond the last does nothing", keys: [Qt.Key_1, Qt.Key_9], group: "Camera", state: "1" }
        ]
    }

    function test_keys(data) {
        var made = createView({})
        made.finished.wait(10000)
        focusOn(made.view)
        for (var i = 0; i < data.keys.length; ++i) {
            keyClick(data.keys[i])
            settle(made.view)
        }
        compare(groupState(made.view, data.group), data.state)
        compare(made.view.studio.currentStateId, data.state)
    }

    function test_keyDuringTransitionRefused() {
        var made = createView({})
        made.finished.wait(10000)
        focusOn(made.view)
        keyClick(Qt.Key_2)
        verify(made.view.transitionRunning)
        // As a button would: the group takes no other change before it arrives.
        keyClick(Qt.Key_3)
        settle(made.view)
        compare(groupState(made.view, "Camera"), "2")
    }
}
