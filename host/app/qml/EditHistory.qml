import QtQuick 2.11
import Serialization 1.0

// The operator's edits of the states, for undo: the poses, the list of
// states and their names, order and icons, as the control file holds them.
//
// The console marks the start of every edit (a press in the window, an
// editing key or button): the control data is then taken and, when it
// differs from what the last mark found, the data of that mark becomes an
// undo step. So one drag, one rename or one added state is one step, and a
// drag's glide after the button is released belongs to it. undo() puts
// the data of the last step back, with the state that was current, and
// drops the step. The steps outlive a save: an undo after a save makes the
// next save write the control file again.
QtObject {
    id: root

    property QtObject studio: null
    // False while the studio may not be read: before it has loaded, and
    // while a transition runs (taking the data settles every node's pose
    // at once, which would cut the transition short).
    property bool ready: false
    // Steps kept; the oldest go first. The text they hold together stays
    // under `budget` characters too (a set of hundreds of states has
    // megabytes of control data), keeping at least one step.
    property int limit: 30
    property real budget: 64 * 1024 * 1024
    // Taking the data costs about 18 ms on a set of 40 states and 100 node
    // entries, 430 ms on one of 440 states and 200 (8.7 MB of data). A
    // press over the picture must not wait that long: once taking it has
    // cost more than this (ms), presses take no mark (markPress) and the
    // drags between two editing actions make one step.
    property real pressCostLimit: 40
    readonly property real lastCost: d.lastCost
    readonly property int count: d.steps.length
    // True when an undo may find something to take back.
    readonly property bool canUndo: d.steps.length > 0 || d.touched

    // An edit may begin. The data since the last mark becomes a step when
    // it changed.
    function mark() {
        if (!ready || !studio)
            return
        var now = d.take()
        if (d.last && now.data !== d.last.data) {
            d.steps.push(d.last)
            if (d.steps.length > limit)
                d.steps.splice(0, d.steps.length - limit)
            var size = 0
            for (var i = 0; i < d.steps.length; ++i)
                size += d.steps[i].data.length
            while (d.steps.length > 1 && size > budget)
                size -= d.steps.shift().data.length
            d.steps = d.steps
        }
        d.last = now
        d.touched = true
    }

    // A press that may begin an edit: a mark unless marks cost too much.
    function markPress() {
        if (d.lastCost <= pressCostLimit)
            mark()
    }

    // An editing action has ended. Where presses take no mark, the data is
    // taken now, so that the drags that follow make a step of their own.
    function markEnd() {
        if (d.lastCost > pressCostLimit)
            mark()
    }

    // Forgets every step; the data now is what the next mark compares with.
    function reset() {
        d.steps = []
        d.touched = false
        d.last = ready && studio ? d.take() : null
    }

    // Takes back the last edit. False when there is nothing to take back
    // (or the studio cannot be read now).
    function undo() {
        if (!ready || !studio)
            return false
        mark()
        d.touched = false
        if (d.steps.length === 0)
            return false
        var step = d.steps.pop()
        d.steps = d.steps
        d.restore(step)
        d.last = d.take()
        return true
    }

    property QtObject _d: QtObject {
        id: d

        property var steps: []
        property var last: null
        property bool touched: false

        property real lastCost: 0

        function take() {
            var start = Date.now()
            var step = { data: Serialization.writeToJsonString(root.studio.saveData()),
                         state: root.studio.getCurrentState() }
            lastCost = Date.now() - start
            return step
        }

        function restore(step) {
            // A glide still under way would carry on from the old pose.
            root.studio.stopMouseControl()
            root.studio.loadData(JSON.parse(step.data))
            // The control file on disk may hold a later version (saved
            // after the edit): the next save compares the data in full.
            root.studio.loadedSignature = ""
            if (step.state)
                root.studio.setCurrentState(step.state)
        }
    }
}
