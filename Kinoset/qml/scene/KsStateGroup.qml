import QtQuick 2.0
import "utils"
import "studio/Order.js" as Order

// A group of mutually exclusive states and their transitions. On top of a
// plain StateGroup it predicts which transition a change runs and how long it
// takes, scales the speed of its transitions to `animationTime`, reports
// progress and running, and tells its owning studio (`kinoset`) about every
// change.
//
// A group whose owner is a studio asks the studio through the studio's link
// (the owner's _link). A group of the host's without an owner takes the
// names the studio publishes from the document it was declared in, when
// that document's root is a studio: __kinosetEnableTransitions, getState,
// createControls, stateGroupName and, when it resolves, mouseControl.
Object {
    id: root

    // The owning studio, told of every change; null for a group of its own.
    property QtObject kinoset: null
    // Id of the state the group selects first when it holds it.
    property string initialState
    // Display name of the state switched to last.
    property string stateName
    // The group's name: its node's name for a sub-group of the studio.
    property string groupName: "main"
    // The current and the previous state's id, and the ids of all states in order.
    readonly property string state: d.state
    readonly property string prevState: group.prevState
    readonly property var stateNames: d.stateNames
    // The group's State and Transition objects.
    property alias states: group.states
    property alias transitions: group.transitions
    // Longest fade of a change, in ms.
    property real opacityTime: 300
    // Duration of a change in ms; its transitions' speed scales to it.
    property real animationTime: 1000
    // Mean duration of the transitions as authored, in ms (0 without any).
    property real averAnimationTime: 0
    // The persisted names of the timing.
    property alias transition_duration: root.animationTime
    property var transition_type: 0
    // Duration of the change that runs or ran last, and of its fade, in ms.
    property real currentTransitionDuration: d.currentTransitionDuration
    property real currentOpacityDuration: Math.min(d.currentTransitionDuration, opacityTime)
    // When true, no change is taken while one runs.
    property bool disableStateChangeDuringTransition: true
    // Ids that setState refuses.
    property var disabledStates: []
    // True while a change runs.
    readonly property bool hasRunningTransition: d.running
    // Whether the last change ran with a transition.
    readonly property bool stateChangedWithTransition: d.stateChangedWithTransition
    // Whether setState takes a change now.
    readonly property bool stateChangeEnabled: !(hasRunningTransition && disableStateChangeDuringTransition)
    // Held at its value while setState switches the transitions off and on
    // again, so that the map is worked out once for the change, not once
    // for every transition's enabled flag.
    readonly property var hasTransitionToState: d.targetsHeld ? d.heldTargets : d.transitionTargets()
    // Progress of the running change, 0 to 1: the group's progress
    // animation, started with the change over its duration, on the clock
    // that runs the change's own animations.
    readonly property real transitionProgress: d.progress
    // Internal: the link that a studio hands the objects it makes (set on
    // the studio only); a group reaches its owning studio's through it.
    property QtObject _link: null
    // On the studio its signal stateRunning(run, stateName) takes this name from
    // outside; the flag lives in d, and the logic here uses only d.stateRunning.
    property alias stateRunning: d.stateRunning

    signal updateState(string name, bool enableTransitions)

    // enableTransitions: true or left out for a transition, false to switch at
    // once, the number 0 to switch at once without the button swap.
    function setState(value, enableTransitions) {
        var silent = enableTransitions === 0
        if (d.stateNames.indexOf(value) < 0 || d.isDisabled(value))
            return
        d.stopMouseControl()
        var wanted = enableTransitions === undefined ? true : !!enableTransitions
        if (!d.studioTransitionsEnabled() || (animationTime === 0 && averAnimationTime !== 0))
            wanted = false
        group.prevState = group.state
        // The state's record, looked up once for the whole change.
        var found = d.record(value)
        // A group of a studio changes first and publishes its names, the
        // studio's updateState, its running flag and its state once the
        // change is complete (below). A group without a link names its
        // state first: its node states listen to the signal. The change
        // ends, and publishes what it has done, also when a handler fails.
        d.begin()
        try {
            if (!d.link)
                d.takeStateName(value, found)
            if (wanted && d.controlsCreated()) {
                d.time(d.resultDuration(d.lookup(value, null, found)))
                wanted = d.currentTransitionDuration !== 0
            }
            var hold = !wanted && !d.targetsHeld
            if (hold) {
                d.heldTargets = hasTransitionToState
                d.targetsHeld = true
            }
            var enabledFlags = wanted ? null : d.disableTransitions()
            var withTransition = wanted && (d.controlsCreated() || hasTransitionToState[value] === true)
            // The node states save and load their poses before the switch.
            if (d.link) {
                d.link.changeNodeStates(value, found, wanted, root)
            } else {
                d.stateChangedWithTransition = withTransition
                if (kinoset)
                    kinoset.updateState(value, wanted)
            }
            // Leaving the state first makes the StateGroup apply its changes again.
            if (group.state === value)
                group.state = ""
            group.state = value
            if (d.link) {
                d.takeStateName(value, found)
                d.stateChangedWithTransition = withTransition
                d.link.publishChange(value, wanted)
            }
        } finally {
            d.end()
        }
        if (!wanted) {
            if (!silent)
                d.offerNextState(value)
            d.restoreTransitions(enabledFlags)
        }
        if (hold)
            d.targetsHeld = false
    }

    // While on, hasTransitionToState keeps its present map: icons rendered
    // in steps switch to a state and back within one turn, and working the
    // map out for every state at each switch would cost each icon the whole
    // group. Off works it out anew.
    function _holdTargets(on) {
        if (on && !d.targetsHeld) {
            d.heldTargets = hasTransitionToState
            d.targetsHeld = true
        } else if (!on) {
            d.targetsHeld = false
        }
    }

    function initAnimation() {
        var sum = 0
        var count = 0
        for (var i = 0; i < transitions.length; ++i) {
            if (!transitions[i])
                continue
            sum += d.transitionDuration(transitions[i])
            ++count
        }
        if (count === 0)
            return
        averAnimationTime = sum / count
        animationTime = averAnimationTime
    }

    function resetAnimation() {
        animationTime = averAnimationTime !== 0 ? averAnimationTime : 300
    }

    function updateAnimationTime() {
        if (averAnimationTime === 0)
            return
        var speed = animationTime !== 0 ? averAnimationTime / animationTime : 0
        for (var i = 0; i < d.transitions.length; ++i) {
            var animations = d.transitions[i] ? d.transitions[i].animations : []
            for (var j = 0; j < animations.length; ++j) {
                if (animations[j] && "speed" in animations[j])
                    animations[j].speed = speed
            }
        }
    }

    function updateGroupStates() {
        d.states = Order.copy(states)
        d.transitions = Order.copy(transitions)
        var names = []
        for (var i = 0; i < d.states.length; ++i)
            names.push(d.states[i].name)
        d.stateNames = names
        if (stateName === "" && names.length > 0) {
            var initial = kinoset ? kinoset.initialState : ""
            setState(names.indexOf(initial) >= 0 ? initial : names[0], 0)
        }
        updateAnimationTime()
    }

    function setStateRunning(running) {
        d.stateRunning = running
    }

    QtObject {
        id: d

        property var states: []
        property var transitions: []
        property var stateNames: []
        property bool stateChangedWithTransition: false
        property real currentTransitionDuration: 0
        // Set by progressAnimation while a change is timed.
        property real progress: 0
        property bool stateRunning: false
        // What the group publishes: its state and its running flag, set
        // from the inner group's as a change ends (end), at once outside
        // a change.
        property string state: ""
        property bool running: false
        readonly property bool innerRunning: stateRunning || currentTransition !== null
        onInnerRunningChanged: {
            if (changes === 0)
                running = innerRunning
        }
        // The changes under way (setState within a handler of a change's
        // publication nests).
        property int changes: 0
        property bool targetsHeld: false
        property var heldTargets: ({})
        property QtObject currentTransition: {
            for (var i = 0; i < transitions.length; ++i) {
                if (transitions[i] && transitions[i].running)
                    return transitions[i]
            }
            return null
        }

        // The owning studio's link; null for a group of its own, or one
        // whose owner is no studio (see reportLink).
        readonly property QtObject link: root.kinoset && root.kinoset._link ? root.kinoset._link : null
        property bool linkReported: false

        // A transition that a change's switch stops must not end the timing
        // that setState has just begun.
        onCurrentTransitionChanged: {
            if (changes > 0 && !currentTransition)
                return
            time(currentTransition ? transitionDuration(currentTransition) : 0)
        }

        // Times a change of `duration` ms from now: progress runs from 0 to
        // 1 over it and stays at 1; a duration of 0 holds progress at 0.
        function time(duration) {
            progressAnimation.stop()
            progress = 0
            currentTransitionDuration = duration
            if (duration > 0) {
                progressAnimation.duration = duration
                progressAnimation.start()
            }
        }

        function begin() {
            ++changes
        }

        // The end of a change: the running flag and then the state are
        // published, each once, as they are now.
        function end() {
            if (--changes > 0)
                return
            running = innerRunning
            state = group.state
        }

        function isDisabled(id) {
            return !!root.disabledStates && root.disabledStates.indexOf(id) >= 0
        }

        // A group of a studio asks its link. A group of the host's without
        // one takes these from the document it was declared in, when that
        // document's root is a studio (the names the studio publishes).
        function studioTransitionsEnabled() {
            if (link)
                return link.transitionsEnabled
            return typeof __kinosetEnableTransitions === "undefined" || !!__kinosetEnableTransitions
        }

        function controlsCreated() {
            if (link)
                return link.controlsCreated
            return typeof createControls !== "undefined" && !!createControls
        }

        function record(id) {
            if (link)
                return link.stateRecord(id)
            return typeof getState === "function" ? getState(id) : null
        }

        function stopMouseControl() {
            if (link)
                link.stopMouseControl()
            else if (typeof mouseControl !== "undefined" && mouseControl)
                mouseControl.stop()
        }

        function takeGroupName(found) {
            if (link)
                link.takeGroupName(found.group ? found.group : "")
            else if (typeof stateGroupName !== "undefined")
                stateGroupName = found.group ? found.group : ""
        }

        // While the studio selects the states of rebuilt groups again it
        // keeps its own current group and state name (_holdNames): setting
        // them for each group in turn would re-evaluate everything bound
        // to them, a button panel's every button among them, once per group.
        function takeStateName(value, found) {
            var holding = link !== null && link.holdingNames
            if (holding && root === root.kinoset)
                return
            root.stateName = found ? found.name : value
            if (holding)
                return
            if (found)
                takeGroupName(found)
            if (root.kinoset)
                root.kinoset.stateName = root.stateName
        }

        // A pattern is "*" or a comma-separated list of ids, taken as written;
        // made into null (any id) or the list of its ids.
        function pattern(text) {
            return text === "*" ? null : String(text).split(",")
        }

        function matches(ids, id) {
            return ids === null || ids.indexOf(id) >= 0
        }

        // What every lookup from the current state reads, read once: the
        // current state, the switches, and the enabled transitions in order
        // with their patterns.
        function lookupContext() {
            var context = { current: root.state, enabled: studioTransitionsEnabled(), transitions: [],
                            controls: false, currentRecord: undefined }
            if (!context.enabled)
                return context
            for (var i = 0; i < transitions.length; ++i) {
                var t = transitions[i]
                if (!t || !t.enabled)
                    continue
                context.transitions.push({ transition: t, from: pattern(t.from), to: pattern(t.to),
                                           reversible: t.reversible })
            }
            context.controls = controlsCreated()
            return context
        }

        // The transition a change from the current state to target would run,
        // the number animationTime for two states of one track that no
        // transition serves while the studio builds its own states, or false.
        // targetRecord, when given, is target's record.
        function lookup(target, context, targetRecord) {
            if (!context)
                context = lookupContext()
            var current = context.current
            if (!context.enabled || target === current)
                return false
            var list = context.transitions
            for (var i = 0; i < list.length; ++i) {
                var t = list[i]
                if (matches(t.from, current) && matches(t.to, target))
                    return t.transition
                if (t.reversible && matches(t.from, target) && matches(t.to, current))
                    return t.transition
            }
            if (context.controls && current !== "") {
                if (context.currentRecord === undefined)
                    context.currentRecord = record(current)
                var a = context.currentRecord
                var b = a ? (targetRecord !== undefined ? targetRecord : record(target)) : null
                if (a && b && (a.track || null) === (b.track || null))
                    return root.animationTime
            }
            return false
        }

        // The longest animation of a transition, in ms; under 80 ms counts as 0.
        function transitionDuration(transition) {
            var longest = 0
            var animations = transition.animations
            for (var i = 0; i < animations.length; ++i) {
                var duration = animations[i] ? animations[i].duration : undefined
                if (duration > longest)
                    longest = duration
            }
            return longest < 80 ? 0 : longest
        }

        function resultDuration(result) {
            if (typeof result === "number")
                return result
            return result ? transitionDuration(result) : 0
        }

        // Whether lookup finds a change from the current state to each
        // state, for all states at once: the targets that the transitions
        // reach from the current state are collected in one pass over them,
        // so the map costs the states plus the transitions, not their
        // product.
        function transitionTargets() {
            var map = {}
            var names = stateNames
            var context = lookupContext()
            var current = context.current
            var reached = {}
            var any = false
            var list = context.enabled ? context.transitions : []
            for (var i = 0; i < list.length; ++i) {
                var t = list[i]
                if (matches(t.from, current))
                    any = reach(reached, t.to) || any
                if (t.reversible && matches(t.to, current))
                    any = reach(reached, t.from) || any
            }
            var currentRecord = context.enabled && context.controls && current !== "" ? record(current) : null
            var sameTrack = !!currentRecord && !!root.animationTime
            for (var j = 0; j < names.length; ++j) {
                var id = names[j]
                var value = false
                if (context.enabled && id !== current) {
                    value = any || Order.own(reached, id) === true
                    if (!value && sameTrack) {
                        var other = record(id)
                        value = !!other && (currentRecord.track || null) === (other.track || null)
                    }
                }
                map[id] = value
            }
            return map
        }

        // Marks the ids of a pattern as reached; true when it is "*".
        function reach(reached, ids) {
            if (ids === null)
                return true
            for (var i = 0; i < ids.length; ++i)
                reached[ids[i]] = true
            return false
        }

        function disableTransitions() {
            var flags = []
            for (var i = 0; i < root.transitions.length; ++i) {
                var t = root.transitions[i]
                flags.push(t ? t.enabled : false)
                if (t)
                    t.enabled = false
            }
            return flags
        }

        function restoreTransitions(flags) {
            for (var i = 0; i < flags.length && i < root.transitions.length; ++i) {
                if (root.transitions[i])
                    root.transitions[i].enabled = flags[i]
            }
        }

        // The button swap of a two-state group, offered by the owning studio.
        function offerNextState(id) {
            if (link)
                link.offerNextState(id)
        }

        // Says once that a group given an owner without a link runs on its
        // own: its owner is no studio.
        function reportLink() {
            // Read from the owner: this may run before the binding of link.
            if (!root.kinoset || root.kinoset._link || linkReported)
                return
            linkReported = true
            console.warn("KsStateGroup '" + root.groupName + "': its owner gives no studio link; the group runs on its own")
        }

        // The studio learns of every change of the running flag (it holds
        // its icon steps back meanwhile); one of a named state it tells on
        // its stateRunning and, at the end, offers the next state: the
        // state the inner group is in (a change that stops a running one
        // publishes the flag just before its state).
        function notifyRunning() {
            if (!link)
                return
            link.groupRunning(root, root.hasRunningTransition, root.stateName)
            if (!root.hasRunningTransition && root.stateName !== "")
                offerNextState(group.state)
        }
    }

    Component.onCompleted: {
        d.reportLink()
        initAnimation()
        updateGroupStates()
    }
    onAnimationTimeChanged: updateAnimationTime()
    onKinosetChanged: d.reportLink()
    onHasRunningTransitionChanged: d.notifyRunning()

    StateGroup {
        id: group
        property string prevState
        // Outside a change (a group's list of states replaced) the state
        // is published at once.
        onStateChanged: {
            if (d.changes === 0)
                d.state = state
        }
    }

    // The progress of a timed change (d.time). It runs on the animation
    // clock, as the change's transitions and node state animations do, so
    // progress moves with them frame by frame and needs no timer.
    NumberAnimation {
        id: progressAnimation
        target: d
        property: "progress"
        from: 0
        to: 1
    }
}
