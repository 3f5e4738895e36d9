import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0

// StateButton and ToggleStateButton against a stand-in studio, with real
// mouse input in the test's window.
TestCase {
    id: testCase
    name: "StateButton"
    when: windowShown
    visible: true
    width: 400
    height: 300

    // Ambient names of the buttons created below.
    property QtObject kinoset: null
    property real __layoutScale: 1

    Component { id: groupComponent; FakeGroup {} }
    Component {
        id: buttonComponent
        StateButton { width: 160; height: 90 }
    }
    Component {
        id: toggleComponent
        ToggleStateButton { width: 160; height: 90 }
    }

    function init() {
        kinoset = null
        __layoutScale = 1
    }

    function makeStudio(properties) {
        var studio = createTemporaryObject(groupComponent, testCase, properties || {})
        kinoset = studio
        return studio
    }

    function test_object_data() {
        return [
            { tag: "own group", group: "", expect: "studio" },
            { tag: "member before sub-group", group: "skinStateGroup", expect: "member" },
            { tag: "sub-group", group: "door", expect: "door" },
            { tag: "unknown group", group: "nowhere", expect: null },
        ]
    }

    function test_object(data) {
        var studio = makeStudio()
        var member = createTemporaryObject(groupComponent, testCase)
        var door = createTemporaryObject(groupComponent, testCase)
        var shadow = createTemporaryObject(groupComponent, testCase)
        studio.skinStateGroup = member
        studio.stateGroups = { door: door, skinStateGroup: shadow }
        var button = createTemporaryObject(buttonComponent, testCase, { stateGroup: data.group, state: "A" })
        var expected = { studio: studio, member: member, door: door }
        compare(button.object, data.expect === null ? null : expected[data.expect])
        if (data.expect === null) {
            verify(!button.clickable)
            mouseClick(button)
            compare(studio.calls.length, 0)
        }
    }

    function test_toggleDoesNotSearchSubGroups() {
        var studio = makeStudio()
        studio.stateGroups = { door: createTemporaryObject(groupComponent, testCase) }
        var toggle = createTemporaryObject(toggleComponent, testCase, { stateGroup: "door", state1: "Open", state2: "Shut" })
        compare(toggle.object, null)
        verify(!toggle.enabled)
    }

    function test_withoutStudio() {
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        verify(button.clickable)
        verify(!button.dimmed)
        verify(!button.highlighted)
        mouseClick(button)   // nothing to call, nothing fails
        compare(button.object, null)
    }

    function test_clickable_data() {
        return [
            { tag: "enabled", change: {}, disabled: [], clickable: true },
            { tag: "changes refused", change: { stateChangeEnabled: false }, disabled: [], clickable: false },
            { tag: "state disabled", change: {}, disabled: ["A"], clickable: false },
            { tag: "other state disabled", change: {}, disabled: ["B"], clickable: true },
            { tag: "transitions off", change: { stateChangeEnabled: false, enableTransitions: false }, disabled: ["A"], clickable: true },
        ]
    }

    function test_clickable(data) {
        var studio = makeStudio(data.change)
        studio.disabledStates = data.disabled
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        compare(button.clickable, data.clickable)
    }

    function test_clickPassesTheStudiosTransitionFlag_data() {
        return [
            { tag: "transitions on", enableTransitions: true, expect: true },
            { tag: "transitions off", enableTransitions: false, expect: false },
        ]
    }

    function test_clickPassesTheStudiosTransitionFlag(data) {
        var studio = makeStudio({ enableTransitions: data.enableTransitions })
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        mouseClick(button)
        compare(studio.calls.length, 1)
        compare(studio.calls[0].state, "A")
        compare(studio.calls[0].transition, data.expect)
    }

    function test_subGroupClickAsksForTransition() {
        // A sub-group has no enableTransitions of its own: a click asks for one.
        var studio = makeStudio()
        var door = Qt.createQmlObject("import QtQml 2.0; QtObject { property string state; property bool stateChangeEnabled: true;"
                                      + " property var disabledStates: []; property var calls: [];"
                                      + " function setState(s, t) { calls = calls.concat([[s, t]]) } }", testCase)
        studio.stateGroups = { door: door }
        var button = createTemporaryObject(buttonComponent, testCase, { stateGroup: "door", state: "Open" })
        mouseClick(button)
        compare(door.calls, [["Open", true]])
        door.destroy()
    }

    // Clicks at about 0, 200, 400 and 500 ms while the group's transition
    // refuses changes: the second falls into the window the first opened
    // and switches at once; the window is not extended by it, so the third
    // finds it closed and only opens a new one, into which the fourth falls.
    function test_clickWindow() {
        var studio = makeStudio()
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        var clickWindow = findChild(button, "clickWindow")
        verify(clickWindow)
        var t0 = Date.now()
        mouseClick(button)
        compare(studio.calls.length, 1)
        compare(studio.calls[0].transition, true)
        studio.stateChangeEnabled = false     // the transition runs
        verify(!button.clickable)

        tryVerify(function() { return Date.now() - t0 >= 200 }, 1000)
        if (Date.now() - t0 >= 290)
            skip("the machine stalled past the click window")
        verify(clickWindow.running)
        mouseClick(button)
        compare(studio.calls.length, 2)
        compare(studio.calls[1].state, "A")
        compare(studio.calls[1].transition, false)

        tryVerify(function() { return Date.now() - t0 >= 400 }, 1000)
        if (Date.now() - t0 < 490)
            verify(!clickWindow.running, "the second click extended the window")
        tryCompare(clickWindow, "running", false)
        mouseClick(button)
        compare(studio.calls.length, 2)
        verify(clickWindow.running)

        mouseClick(button)
        compare(studio.calls.length, 3)
        compare(studio.calls[2].transition, false)
    }

    // The click window and the dimming delay last 300 ms. The tests above
    // see them open and close on the clock, which on a busy machine cannot
    // tell 299 ms from 301 ms; their length is held here.
    function test_windowLengths_data() {
        return [
            { tag: "click window", timer: "clickWindow" },
            { tag: "dimming delay", timer: "dimmingDelay" }
        ]
    }

    function test_windowLengths(data) {
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        var timer = findChild(button, data.timer)
        verify(timer)
        compare(timer.interval, 300)
        compare(timer.repeat, false)
    }

    function test_rightClickSwitchesAtOnce_data() {
        return [
            { tag: "clickable", enabled: true },
            { tag: "not clickable", enabled: false },
        ]
    }

    function test_rightClickSwitchesAtOnce(data) {
        var studio = makeStudio({ stateChangeEnabled: data.enabled })
        var button = createTemporaryObject(buttonComponent, testCase, { state: "B" })
        mouseClick(button, button.width / 2, button.height / 2, Qt.RightButton)
        compare(studio.calls.length, 1)
        compare(studio.calls[0].state, "B")
        compare(studio.calls[0].transition, false)
    }

    function test_dimmingWithoutSubGroupsIsImmediate() {
        var studio = makeStudio()
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        verify(!button.dimmed)
        studio.stateChangeEnabled = false
        verify(button.dimmed)
    }

    function test_dimmingDelay() {
        var studio = makeStudio()
        studio.stateGroups = { a: studio, b: studio }
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        var delay = findChild(button, "dimmingDelay")
        var triggered = createTemporaryObject(spyComponent, testCase, { target: delay, signalName: "triggered" })
        studio.stateChangeEnabled = false
        verify(!button.dimmed)
        verify(delay.running)
        triggered.wait(1000)
        verify(button.dimmed)
    }

    function test_shortTransitionNeverDims() {
        var studio = makeStudio()
        studio.stateGroups = { a: studio, b: studio }
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        var delay = findChild(button, "dimmingDelay")
        var dimmedSpy = createTemporaryObject(spyComponent, testCase, { target: button, signalName: "dimmedChanged" })
        studio.stateChangeEnabled = false
        studio.stateChangeEnabled = true
        tryCompare(delay, "running", false)
        compare(dimmedSpy.count, 0)
        verify(!button.dimmed)
    }

    function test_highlight_data() {
        return [
            { tag: "current", current: "A", names: ["A", "B", "C"], expect: true },
            { tag: "other", current: "B", names: ["A", "B", "C"], expect: false },
            { tag: "two-state group", current: "B", names: ["A", "B"], expect: true },
        ]
    }

    function test_highlight(data) {
        var studio = makeStudio({ state: data.current })
        studio.stateNames = data.names
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        compare(button.highlighted, data.expect)
        compare(button.isToggle, data.names.length === 2)
    }

    function test_dimmedGroup_data() {
        return [
            { tag: "own group", group: "", current: "door", keys: 2, expect: false },
            { tag: "current sub-group", group: "door", current: "door", keys: 2, expect: false },
            { tag: "other sub-group", group: "door", current: "camera", keys: 2, expect: true },
            { tag: "only one sub-group", group: "door", current: "camera", keys: 1, expect: false },
        ]
    }

    function test_dimmedGroup(data) {
        var studio = makeStudio({ stateGroupName: data.current })
        var groups = { door: studio }
        if (data.keys > 1)
            groups.camera = studio
        studio.stateGroups = groups
        var button = createTemporaryObject(buttonComponent, testCase, { stateGroup: data.group, state: "A" })
        compare(button.dimmedGroup, data.expect)
    }

    function test_playingAndProgress() {
        var studio = makeStudio({ state: "A" })
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A" })
        var bar = findChild(button.overlay, "fill").parent
        verify(!button.isPlaying)
        verify(!bar.visible)
        studio.transitionProgress = 0.5
        verify(!bar.visible)                 // progress shows only while playing
        studio.hasRunningTransition = true
        verify(button.isPlaying)
        compare(bar.value, 0.5)
        verify(bar.visible)
        studio.state = "B"
        verify(!button.isPlaying)
        compare(bar.value, 0)
    }

    function test_marks_data() {
        return [
            { tag: "playing", playing: true, available: true, enabled: true, transition: true, source: "playing_transition.png", disabled: false },
            { tag: "available", playing: false, available: true, enabled: true, transition: true, source: "transition.png", disabled: false },
            { tag: "none", playing: false, available: false, enabled: true, transition: false, disabled: false },
            { tag: "disabled", playing: false, available: true, enabled: false, transition: false, disabled: true },
            { tag: "disabled but playing", playing: true, available: true, enabled: false, transition: true, source: "playing_transition.png", disabled: false },
        ]
    }

    function test_marks(data) {
        var studio = makeStudio({ state: data.playing ? "A" : "B", hasRunningTransition: data.playing })
        studio.hasTransitionToState = { A: data.available }
        var button = createTemporaryObject(buttonComponent, testCase, { state: "A", enabled: data.enabled })
        var transition = findChild(button.overlay, "transitionMark")
        var disabled = findChild(button.overlay, "disabledMark")
        compare(transition.visible, data.transition)
        if (data.transition)
            verify(String(transition.source).indexOf("/" + data.source) > 0, transition.source)
        compare(disabled.visible, data.disabled)
        compare(transition.status, Image.Ready)
    }

    function test_toggle_data() {
        return [
            { tag: "in the second state", current: "Shut", icon: "two", next: "Open" },
            { tag: "in the first state", current: "Open", icon: "one", next: "Shut" },
            { tag: "in neither", current: "Ajar", icon: "one", next: "Shut" },
        ]
    }

    function test_toggle(data) {
        var studio = makeStudio({ state: data.current })
        var toggle = createTemporaryObject(toggleComponent, testCase, {
            state1: "Open", state2: "Shut",
            iconSource1: "qrc:/Kinoset/qml/control/icons/state.bmp",
            iconSource2: "qrc:/Kinoset/qml/control/icons/disabled.png" })
        compare(String(toggle.iconSource), data.icon === "two" ? "qrc:/Kinoset/qml/control/icons/disabled.png"
                                                               : "qrc:/Kinoset/qml/control/icons/state.bmp")
        compare(toggle.nextState, data.next)
        verify(toggle.enabled)
        mouseClick(toggle)
        compare(studio.calls, [{ state: data.next, transition: true }])
        studio.disabledStates = [data.next]
        verify(!toggle.enabled)
    }

    // The toggle's running mark and progress: shown while the group's
    // transition between its two states runs, never on an idle door, and
    // not for a group that runs towards a third state.
    function test_toggleRunningMark_data() {
        return [
            { tag: "idle in the first state", current: "Open", running: false, playing: false },
            { tag: "idle in the second state", current: "Shut", running: false, playing: false },
            { tag: "running to the second state", current: "Shut", running: true, playing: true },
            { tag: "running to the first state", current: "Open", running: true, playing: true },
            { tag: "running to a third state", current: "Ajar", running: true, playing: false },
        ]
    }

    function test_toggleRunningMark(data) {
        var studio = makeStudio({ state: data.current, hasRunningTransition: data.running, transitionProgress: 0.4 })
        studio.hasTransitionToState = { Open: true, Shut: true }
        var toggle = createTemporaryObject(toggleComponent, testCase, { state1: "Open", state2: "Shut" })
        var mark = findChild(toggle.overlay, "transitionMark")
        var bar = findChild(toggle.overlay, "fill").parent
        compare(toggle.isPlaying, data.playing)
        verify(mark.visible)
        compare(String(mark.source).indexOf(data.playing ? "/playing_transition.png" : "/transition.png") > 0, true,
                String(mark.source))
        compare(bar.visible, data.playing)
        compare(bar.value, data.playing ? 0.4 : 0)
    }

    Component { id: spyComponent; SignalSpy {} }
}
