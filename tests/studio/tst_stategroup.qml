import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0

// The studio's own group, driven the way a host document drives it: States
// and Transitions declared on the studio, a property they move.
TestCase {
    id: testCase
    name: "StateGroup"

    Component {
        id: studioComponent

        Kinoset {
            id: studio

            property string fromPattern: "A"
            property string toPattern: "B"
            property bool reversibleTransition: true
            property int transitionDuration: 400
            property alias thing: thing
            property var swaps: []
            property var updates: []
            property var runs: []

            // Stands in for the button swap, recording what the group asks.
            function nextState(state) {
                swaps.push(state)
            }

            onUpdateState: updates.push([name, enableTransitions, state])
            onStateRunning: function(run, stateName) {
                runs.push([run, stateName])
            }

            QtObject {
                id: thing
                property real value: 0
            }

            states: [
                State { name: "A"; PropertyChanges { target: thing; value: 1 } },
                State { name: "B"; PropertyChanges { target: thing; value: 2 } },
                State { name: "C"; PropertyChanges { target: thing; value: 3 } }
            ]
            transitions: Transition {
                from: studio.fromPattern
                to: studio.toPattern
                reversible: studio.reversibleTransition
                NumberAnimation {
                    id: valueAnimation
                    target: thing
                    property: "value"
                    duration: studio.transitionDuration
                }
            }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function createStudio(properties) {
        var studio = createTemporaryObject(studioComponent, testCase, properties || {})
        verify(studio)
        return studio
    }

    function spy(target, signalName) {
        var s = createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
        verify(s.valid)
        return s
    }

    function runArgs(spy, index) {
        var args = spy.signalArguments[index]
        return [args[0], args[1]]
    }

    function test_initialState_data() {
        return [
            { tag: "first", properties: {}, state: "A", value: 1 },
            { tag: "initialState", properties: { initialState: "B" }, state: "B", value: 2 },
            { tag: "unknown initialState", properties: { initialState: "Z" }, state: "A", value: 1 }
        ]
    }

    function test_initialState(data) {
        var studio = createStudio(data.properties)
        compare(studio.state, data.state)
        compare(studio.stateName, data.state)
        compare(studio.stateNames, ["A", "B", "C"])
        compare(studio.thing.value, data.value)
        compare(studio.prevState, "")
        // Selected silently: no transition, no button swap.
        compare(studio.swaps, [])
        compare(studio.updates, [[data.state, false, ""]])
        compare(studio.stateChangedWithTransition, false)
        compare(studio.controls, "")
        compare(studio.controlModel, [])
        compare(studio.createControls, false)
    }

    function test_changeKinds_data() {
        return [
            { tag: "left out", args: ["B"], animated: true, swapsAtOnce: [] },
            { tag: "true", args: ["B", true], animated: true, swapsAtOnce: [] },
            { tag: "false", args: ["B", false], animated: false, swapsAtOnce: ["B"] },
            { tag: "number 0", args: ["B", 0], animated: false, swapsAtOnce: [] }
        ]
    }

    function test_changeKinds(data) {
        var studio = createStudio()
        var running = spy(studio, "stateRunning")
        var updates = spy(studio, "updateState")
        studio.setState.apply(studio, data.args)

        compare(updates.count, 1)
        compare(updates.signalArguments[0][0], "B")
        compare(updates.signalArguments[0][1], data.animated)
        // The node states hear of the change before the switch.
        compare(studio.updates[1][2], "A")
        compare(studio.state, "B")
        compare(studio.prevState, "A")
        compare(studio.stateChangedWithTransition, data.animated)
        compare(studio.hasRunningTransition, data.animated)
        compare(studio.stateChangeEnabled, !data.animated)
        compare(studio.swaps, data.swapsAtOnce)
        if (data.animated) {
            verify(studio.thing.value < 2)
            compare(running.count, 1)
            compare(runArgs(running, 0), [true, "B"])
            tryCompare(studio, "hasRunningTransition", false)
            compare(running.count, 2)
            compare(runArgs(running, 1), [false, "B"])
            // A change with a transition reaches the swap when it has run out.
            compare(studio.swaps, ["B"])
        } else {
            compare(running.count, 0)
        }
        compare(studio.thing.value, 2)
        // The host's handler heard the same.
        compare(studio.runs.length, running.count)
        // Transitions are enabled again after a change without them.
        verify(studio.transitions[0].enabled)
    }

    function test_reselectAppliesChangesAgain_data() {
        return [
            { tag: "at once", createControls: false, args: ["A", false] },
            { tag: "with transitions wanted and createControls", createControls: true, args: ["A"] }
        ]
    }

    function test_reselectAppliesChangesAgain(data) {
        var studio = createStudio({ fromPattern: "*", toPattern: "*" })
        studio.createControls = data.createControls
        studio.thing.value = 9
        studio.setState.apply(studio, data.args)
        compare(studio.thing.value, 1)
        compare(studio.hasRunningTransition, false)
        compare(studio.stateChangedWithTransition, false)
        compare(studio.hasTransitionToState["A"], false)
    }

    // A transition whose longest animation is under 80 ms counts as 0.
    function test_shortTransitionCountsAsZero_data() {
        return [
            { tag: "60 ms", duration: 60, counted: 0 },
            { tag: "79 ms", duration: 79, counted: 0 },
            { tag: "80 ms", duration: 80, counted: 80 },
            { tag: "81 ms", duration: 81, counted: 81 }
        ]
    }

    function test_shortTransitionCountsAsZero(data) {
        var studio = createStudio({ transitionDuration: data.duration })
        compare(studio.averAnimationTime, data.counted)
        studio.createControls = true
        studio.setState("B")
        var animated = data.counted !== 0
        compare(studio.hasRunningTransition, animated)
        compare(studio.stateChangedWithTransition, animated)
        compare(studio.currentTransitionDuration, data.counted)
        if (animated) {
            compare(studio.swaps, [])
            tryCompare(studio, "hasRunningTransition", false)
            compare(studio.swaps, ["B"])
        } else {
            compare(studio.swaps, ["B"])
        }
        compare(studio.thing.value, 2)

        // Without createControls the transition runs; counted as 0 its
        // progress stays 0.
        studio.createControls = false
        studio.setState("A", 0)
        studio.setState("B")
        compare(studio.hasRunningTransition, true)
        compare(studio.currentTransitionDuration, data.counted)
        if (!animated)
            compare(studio.transitionProgress, 0)
        tryCompare(studio, "hasRunningTransition", false)
    }

    function test_animationTimeFallback() {
        var track = { name: "track" }
        var studio = createStudio({ fromPattern: "X", toPattern: "Y" })
        studio.info = { states: [
            { id: "A", name: "Alpha", track: null },
            { id: "B", name: "Beta" },
            { id: "C", name: "Gamma", track: track }
        ] }
        // Without createControls no state of a track gets a transition.
        compare(studio.hasTransitionToState, { A: false, B: false, C: false })
        studio.createControls = true
        compare(studio.hasTransitionToState, { A: false, B: true, C: false })

        studio.animationTime = 300
        studio.setState("B")
        compare(studio.stateName, "Beta")
        compare(studio.stateChangedWithTransition, true)
        compare(studio.currentTransitionDuration, 300)
        compare(studio.currentOpacityDuration, 300)
        compare(studio.swaps, [])
        tryCompare(studio, "transitionProgress", 1)
        // Timed by animationTime alone, progress stays at 1 until the next change.
        compare(studio.hasRunningTransition, false)
        compare(studio.transitionProgress, 1)
        compare(studio.thing.value, 2)

        studio.setState("C")
        compare(studio.stateChangedWithTransition, false)
        compare(studio.transitionProgress, 0)
    }

    // The time of two states of one track is animationTime as it is, also
    // below the 80 ms under which a transition counts as 0.
    function test_animationTimeFallbackShort_data() {
        return [
            { tag: "79 ms", time: 79 },
            { tag: "80 ms", time: 80 }
        ]
    }

    function test_animationTimeFallbackShort(data) {
        var studio = createStudio({ fromPattern: "X", toPattern: "Y" })
        studio.info = { states: [{ id: "A", name: "A" }, { id: "B", name: "B" }, { id: "C", name: "C" }] }
        studio.createControls = true
        studio.animationTime = data.time
        studio.setState("B")
        compare(studio.stateChangedWithTransition, true)
        compare(studio.currentTransitionDuration, data.time)
        compare(studio.swaps, [])
        tryCompare(studio, "transitionProgress", 1)
    }

    // A change timed by animationTime that interrupts a running transition
    // keeps its own timing.
    function test_fallbackInterruptsTransition() {
        var studio = createStudio()
        studio.info = { states: [{ id: "A", name: "A" }, { id: "B", name: "B" }, { id: "C", name: "C" }] }
        studio.createControls = true
        studio.animationTime = 300
        studio.setState("B")
        compare(studio.hasRunningTransition, true)
        compare(studio.currentTransitionDuration, 400)
        studio.setState("C")
        compare(studio.hasRunningTransition, false)
        compare(studio.stateChangedWithTransition, true)
        compare(studio.currentTransitionDuration, 300)
        tryCompare(studio, "transitionProgress", 1)
        compare(studio.currentTransitionDuration, 300)
    }

    // Opacity animations take the transition's time up to opacityTime.
    function test_opacityDuration_data() {
        return [
            { tag: "below", duration: 299, opacity: 299 },
            { tag: "equal", duration: 300, opacity: 300 },
            { tag: "above", duration: 301, opacity: 300 },
            { tag: "far above", duration: 1000, opacity: 300 }
        ]
    }

    function test_opacityDuration(data) {
        var studio = createStudio({ transitionDuration: data.duration })
        compare(studio.opacityTime, 300)
        studio.setState("B")
        compare(studio.currentTransitionDuration, data.duration)
        compare(studio.currentOpacityDuration, data.opacity)
        tryCompare(studio, "hasRunningTransition", false)
        compare(studio.currentTransitionDuration, 0)
    }

    function test_patterns_data() {
        return [
            { tag: "A of 'A,B' to C", from: "A,B", to: "C", reversible: true, current: "A", target: "C", runs: true },
            { tag: "B of 'A,B' to C", from: "A,B", to: "C", reversible: true, current: "B", target: "C", runs: true },
            { tag: "reversed to A", from: "A,B", to: "C", reversible: true, current: "C", target: "A", runs: true },
            { tag: "reversed to B", from: "A,B", to: "C", reversible: true, current: "C", target: "B", runs: true },
            { tag: "not reversible", from: "A,B", to: "C", reversible: false, current: "C", target: "A", runs: false },
            { tag: "blank before A", from: " A", to: "C", reversible: false, current: "A", target: "C", runs: false },
            { tag: "any to C", from: "*", to: "C", reversible: false, current: "B", target: "C", runs: true },
            { tag: "A to any", from: "A", to: "*", reversible: false, current: "A", target: "B", runs: true },
            { tag: "other pair", from: "A", to: "B", reversible: false, current: "A", target: "C", runs: false }
        ]
    }

    function test_patterns(data) {
        var studio = createStudio({ fromPattern: data.from, toPattern: data.to,
                                    reversibleTransition: data.reversible })
        studio.setState(data.current, 0)
        compare(studio.hasTransitionToState[data.target], data.runs)
        compare(studio.hasTransitionToState[data.current], false)
        // With createControls the lookup decides whether the change animates.
        studio.createControls = true
        studio.setState(data.target)
        compare(studio.hasRunningTransition, data.runs)
        compare(studio.stateChangedWithTransition, data.runs)
        tryCompare(studio, "hasRunningTransition", false)
    }

    function test_transitionsSwitchedOff() {
        var studio = createStudio({ fromPattern: "*", toPattern: "*" })
        compare(studio.__kinosetEnableTransitions, true)
        studio.enableTransitions = false
        compare(studio.__kinosetEnableTransitions, false)
        compare(studio.hasTransitionToState, { A: false, B: false, C: false })
        studio.setState("B")
        compare(studio.hasRunningTransition, false)
        compare(studio.thing.value, 2)
        compare(studio.updates[1], ["B", false, "A"])
        compare(studio.swaps, ["B"])
    }

    function test_refusedStates() {
        var studio = createStudio()
        var updates = spy(studio, "updateState")
        studio.disabledStates = ["B"]
        studio.setState("B")
        studio.setState("Z")
        compare(studio.state, "A")
        compare(updates.count, 0)
        studio.setState("C", false)
        compare(studio.state, "C")
        compare(updates.count, 1)
    }

    // Node-state animations set the flag through setStateRunning; on the
    // studio the flag's name also names the signal the host handles.
    function test_runningFlag() {
        var studio = createStudio()
        var running = spy(studio, "stateRunning")
        studio.setStateRunning(true)
        compare(studio.hasRunningTransition, true)
        compare(studio.stateChangeEnabled, false)
        studio.disableStateChangeDuringTransition = false
        compare(studio.stateChangeEnabled, true)
        compare(running.count, 1)
        compare(runArgs(running, 0), [true, "A"])
        compare(studio.swaps, [])
        studio.setStateRunning(false)
        compare(studio.hasRunningTransition, false)
        compare(running.count, 2)
        compare(runArgs(running, 1), [false, "A"])
        compare(studio.runs, [[true, "A"], [false, "A"]])
        compare(studio.swaps, ["A"])
    }

    function test_progress() {
        var studio = createStudio({ transitionDuration: 600 })
        compare(studio.transitionProgress, 0)
        // A busy GUI thread holds the group's timer back; the change still
        // starts at the time it is asked for.
        var busyUntil = Date.now() + 150
        while (Date.now() < busyUntil) {}
        studio.setState("B")
        compare(studio.currentTransitionDuration, 600)
        tryVerify(function() { return studio.transitionProgress > 0 })
        verify(studio.transitionProgress < 0.2, studio.transitionProgress)
        tryVerify(function() { return studio.transitionProgress > 0 && studio.transitionProgress < 1 })
        var seen = studio.transitionProgress
        tryVerify(function() { return studio.transitionProgress > seen })
        tryCompare(studio, "hasRunningTransition", false)
        // After a transition object has run, progress returns to 0.
        compare(studio.transitionProgress, 0)
    }

    function test_averageOfHostTransitions() {
        var studio = createStudio({ transitionDuration: 500 })
        compare(studio.averAnimationTime, 500)
        compare(studio.animationTime, 500)
        compare(studio.transition_duration, 500)
        studio.transition_duration = 700
        compare(studio.animationTime, 700)
        // An animation time of 0 beside a known average makes changes immediate.
        studio.animationTime = 0
        studio.setState("B")
        compare(studio.hasRunningTransition, false)
        compare(studio.thing.value, 2)
    }

    function test_resetAnimation_data() {
        return [
            { tag: "no average", average: 0, expected: 300 },
            { tag: "average", average: 1000, expected: 1000 }
        ]
    }

    function test_resetAnimation(data) {
        var studio = createStudio()
        studio.averAnimationTime = data.average
        studio.animationTime = 50
        studio.resetAnimation()
        compare(studio.animationTime, data.expected)
    }
}
