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
//
// A grabbed icon is a picture, not control data: keepIcon() copies the
// picture a state shows aside before the grab, and iconGrabbed() makes the
// grab a step of its own, whose undo puts that picture back into the icon
// cache (from where the next save moves it beside the scene, as any new
// icon). Putting older control data back keeps the icons rendered or
// grabbed since the last save: the data names no icon files of its own.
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
    // Where the pictures kept aside for undo lie while the history lives.
    property string iconFolder: Serialization.applicationDataDirPath + "/kinoset-host/undo-icons/" + Date.now() + "-"
                                + Math.floor(Math.random() * 1e6) + "/"

    // An edit may begin. The data since the last mark becomes a step when
    // it changed.
    function mark() {
        if (!ready || !studio)
            return
        var now = d.take()
        if (d.last && now.data !== d.last.data)
            d.push(d.last)
        d.last = now
        d.touched = true
    }

    // Before "Grab icon" (after mark()): the picture the current state
    // shows, copied aside; null when it has none.
    function keepIcon() {
        if (!ready || !studio)
            return null
        var state = studio.getState()
        var shown = state && state.icon ? d.plain(state.icon) : ""
        if (shown === "" || !Serialization.isFileExists(shown))
            return null
        if (!Serialization.isFileExists(iconFolder))
            Serialization.createDirectory(iconFolder)
        d.keptCount += 1
        var file = iconFolder + d.keptCount + ".bmp"
        if (!Serialization.copyFile(shown, file)) {
            console.warn("The icon of " + state.name + " could not be kept for undo")
            return null
        }
        return { id: String(state.id), file: file }
    }

    // After "Grab icon": the grab is one step, whose undo puts the kept
    // picture back.
    function iconGrabbed(kept) {
        if (!ready || !studio || !kept || !d.last)
            return
        d.push({ data: d.last.data, state: d.last.state, icon: kept })
        d.last = d.take()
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
        d.drop(d.steps)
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
        // A grab changed no control data: only its picture goes back.
        if (step.data !== d.last.data)
            d.restore(step)
        else if (step.state)
            root.studio.setCurrentState(step.state)
        if (step.icon)
            d.restoreIcon(step.icon)
        d.drop([step])
        d.last = d.take()
        return true
    }

    Component.onDestruction: Serialization.removeFile(iconFolder)

    property QtObject _d: QtObject {
        id: d

        property var steps: []
        property var last: null
        property bool touched: false

        property real lastCost: 0
        property int keptCount: 0

        function push(step) {
            steps.push(step)
            if (steps.length > root.limit)
                drop(steps.splice(0, steps.length - root.limit))
            var size = 0
            for (var i = 0; i < steps.length; ++i)
                size += steps[i].data.length
            while (steps.length > 1 && size > root.budget) {
                var gone = steps.shift()
                size -= gone.data.length
                drop([gone])
            }
            steps = steps
        }

        // The pictures that steps no longer needed kept aside.
        function drop(list) {
            for (var i = 0; i < list.length; ++i) {
                if (list[i].icon)
                    Serialization.removeFile(list[i].icon.file)
            }
        }

        function plain(icon) {
            return String(icon).replace(/\?\d+$/, "")
        }

        // The icons in the cache that the states show, by state id.
        function cachedIcons() {
            var icons = {}
            var states = root.studio.info && root.studio.info.states ? root.studio.info.states : []
            for (var i = 0; i < states.length; ++i) {
                var icon = states[i].icon ? plain(states[i].icon) : ""
                if (icon !== "" && root.studio.isCache(icon) && Serialization.isFileExists(icon))
                    icons[String(states[i].id)] = icon
            }
            return icons
        }

        // Shows the picture in the cache file on the state's button.
        function showIcon(state, file) {
            root.studio.refreshCount += 1
            state.icon = file + "?" + root.studio.refreshCount
            // Cleared, not deleted: the studio's records keep their members.
            state.iconMissing = false
            root.studio.iconRendered(state)
        }

        // The data names the states' icons by the states' names: a state
        // whose icon was rendered or grabbed since the last save keeps it.
        function keepIcons(icons) {
            var states = root.studio.info && root.studio.info.states ? root.studio.info.states : []
            for (var i = 0; i < states.length; ++i) {
                var state = states[i]
                var icon = icons[String(state.id)]
                if (icon && state.icon && !root.studio.isExternalUrl(state.icon)
                        && root.studio.getFileName(plain(state.icon)) === root.studio.getFileName(icon))
                    showIcon(state, icon)
            }
        }

        function restoreIcon(kept) {
            var state = root.studio.getState(kept.id)
            // The data put a picture of the operator's own back.
            if (!state || !state.icon || root.studio.isExternalUrl(state.icon))
                return
            var shown = plain(state.icon)
            var target = root.studio.isCache(shown) ? shown : root.studio.toCache(shown)
            root.studio.createDir(target)
            if (!Serialization.copyFile(kept.file, target)) {
                console.warn("The icon of " + state.name + " could not be put back")
                return
            }
            showIcon(state, target)
        }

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
            var icons = cachedIcons()
            root.studio.loadData(JSON.parse(step.data))
            keepIcons(icons)
            // The control file on disk may hold a later version (saved
            // after the edit): the next save compares the data in full.
            root.studio.loadedSignature = ""
            if (step.state)
                root.studio.setCurrentState(step.state)
        }
    }
}
