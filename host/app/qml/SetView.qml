import QtQuick 2.11
import Scene3D 1.0
import QtQuickUtils 1.0
import Serialization 1.0
import Kinoset 1.0
import Joysticks 1.0

// The virtual set as the host shows it: a studio in automatic mode on
// `sceneSource`, seen through the studio's camera at the aspect of the
// mixer's output. Both the window and the off-screen picture show this item,
// so they always show the same thing. When the studio's own view exists, the
// SceneView below becomes a KinosetView of the studio; the control panel and
// the editors go beside this item in main.qml.
//
// Once the scene is ready the studio loads the project's settings record
// (`settings`), then the state named by `stateId` is selected with its
// transition; `loadFinished` follows when that transition has ended.
Item {
    id: root

    property url sceneSource
    // Width / height of the picture; the output's aspect unless set.
    property real aspect: d.outputAspect
    // The project's settings record, handed to the studio once its scene is
    // ready and filled again by settingsText().
    property var settings
    // Id or name of a state to select once the settings are loaded.
    property string stateId
    // Inputs routed from the command line: [{ surface, source }].
    property var inputRoutes: []
    // FreeD tracking from the command line: [{ surface, port, ... }].
    property var trackRoutes: []
    // The game controller that flies `flyNode` (the camera when empty); a
    // negative index flies nothing.
    property int joystickIndex: -1
    property string flyNode
    readonly property alias joystick: joystick
    readonly property alias studio: studio
    readonly property alias inputs: inputs
    readonly property Scene scene: studio.scene
    readonly property SceneView sceneView: kinosetView.sceneView
    readonly property alias kinosetView: kinosetView
    // True once the settings record has been loaded into the studio.
    readonly property bool loaded: d.loaded
    // When set, the studio takes up a loaded scene only after a moment in
    // which the window can show `busyStep` (preparing the states and
    // rendering the icons keeps the GUI thread busy).
    property bool showStepsFirst: false
    // The step of long work under way, for the operator; empty when none.
    // Icons are rendered in steps in the program (showStepsFirst): the
    // window paints and answers between them, and the step counts them.
    readonly property string busyStep: studio.status === Scene.Loading
                                       ? qsTr("Loading %1").arg(String(sceneSource).substring(String(sceneSource).lastIndexOf("/") + 1))
                                       : d.preparing ? qsTr("Preparing the states")
                                       : studio.iconsTotal > 0 ? qsTr("Rendering the icons: %1 of %2").arg(studio.iconsDone).arg(studio.iconsTotal)
                                       : ""
    // The share of the step done, 0 to 1; -1 when the step cannot tell.
    readonly property real busyProgress: studio.iconsTotal > 0 ? studio.iconsDone / studio.iconsTotal : -1
    // True while a transition of the studio or of one of its groups runs.
    readonly property bool transitionRunning: {
        if (studio.hasRunningTransition)
            return true
        var groups = studio.stateGroups
        for (var name in groups) {
            if (groups[name] && groups[name].hasRunningTransition)
                return true
        }
        return false
    }

    // What is on air in every group (the studio's own first, when it has
    // states), for the window: [{ group, object, id, name, running }]; the
    // state of a group whose transition runs is the one it goes to.
    readonly property var onAir: {
        var list = []
        if (!d.loaded)
            return list
        // Renames republish the controls.
        studio.sceneControls
        function add(name, group) {
            if (!group || !group.stateNames || group.stateNames.length === 0 || !group.state)
                return
            var record = studio.getState(group.state)
            list.push({ group: name, object: group, id: String(group.state),
                        name: record ? String(record.name) : String(group.state), running: group.hasRunningTransition })
        }
        // The camera's group first, then the others as the studio made them.
        add("", studio)
        var groups = studio.stateGroups || {}
        var camera = studio.info && studio.info.camera ? String(studio.info.camera) : ""
        if (camera && groups.hasOwnProperty(camera))
            add(camera, groups[camera])
        for (var name in groups) {
            if (name !== camera)
                add(name, groups[name])
        }
        return list
    }

    // The settings are loaded and the state asked for has been reached.
    signal loadFinished()
    // The state asked for does not exist.
    signal failed(string message)
    // A line for the operator.
    signal note(string message)

    // The state record with this id, or else this name; null when neither.
    function findState(idOrName) {
        if (!idOrName)
            return null
        var record = studio.getState(idOrName)
        if (!record)
            record = studio.getStateByName(idOrName)
        return record ? record : null
    }

    // The ids of all states, for messages.
    function stateIds() {
        var states = studio.info && studio.info.states ? studio.info.states : []
        return states.map(function (record) { return record.id })
    }

    // Selects the state record as a click on its button does: with its
    // transition while its group takes a change. While the group's
    // transition runs a first press is refused, and a second press of the
    // same state within 300 ms of the first (the button's click window)
    // switches to it at once, without transition. False when refused.
    function select(record) {
        if (!record)
            return false
        var group = studio.stateGroups && record.group && studio.stateGroups.hasOwnProperty(record.group)
                    ? studio.stateGroups[record.group] : studio
        if (!group)
            return false
        // A window that is open is not extended by a later press.
        var now = Date.now()
        var opened = d.keyWindows[record.id]
        var inWindow = opened !== undefined && now - opened < 300
        if (!inWindow)
            d.keyWindows[record.id] = now
        if (group.stateChangeEnabled)
            studio.setGroupState(record)
        else if (inWindow)
            studio.setGroupState(record, false)
        else {
            note(qsTr("%1 is in its transition: press again to cut to %2 at once")
                 .arg(group.groupName).arg(record.name))
            return false
        }
        return true
    }

    // The n-th control (0 the first), as the control panel orders them: one
    // button per state, one for each two-state group.
    function selectControl(index) {
        var controls = studio.controlModel
        if (!controls || index < 0 || index >= controls.length || !controls[index] || !controls[index].id)
            return false
        return select(d.offered(studio.getState(controls[index].id)))
    }

    // The next (step 1) or previous (step -1) state of the current group.
    function stepState(step) {
        var group = studio.currentStateGroup
        var names = group ? group.stateNames : []
        if (names.length === 0)
            return false
        var index = names.indexOf(group.state)
        index = index < 0 ? 0 : (index + step + names.length) % names.length
        return select(studio.getState(names[index]))
    }

    // The operator's keys: 1 to 9 and 0 select the first to tenth control,
    // Left and Right the previous and next state of the current group. True
    // when the key was one of them.
    function handleKey(key, modifiers) {
        if (modifiers & ~(Qt.KeypadModifier | Qt.ShiftModifier))
            return false
        if (key >= Qt.Key_1 && key <= Qt.Key_9)
            selectControl(key - Qt.Key_1)
        else if (key === Qt.Key_0)
            selectControl(9)
        else if (key === Qt.Key_Right)
            stepState(1)
        else if (key === Qt.Key_Left)
            stepState(-1)
        else
            return false
        return true
    }

    // Makes the movable node under the picture's point (fx, fy), each in
    // [0, 1), the selected node that drags move: the node hit or its nearest
    // ancestor that has a node state. Empty space, or a node that nothing
    // above it makes movable, selects none, so that drags move the camera
    // (or the whole set) again. The selected node's name, or "".
    function selectAt(fx, fy) {
        var view = kinosetView.sceneView
        var hits = fx >= 0 && fx < 1 && fy >= 0 && fy < 1 ? view.pick(fx * view.width, fy * view.height) : []
        var hit = hits && hits.length > 0 ? studio.scene.findNode(hits[0].node) : null
        var node = hit
        while (node && !d.hasNodeState(node))
            node = node.parentNode
        studio.selectedNode = node ? node : null
        if (node)
            note("selected node " + node.name)
        else if (hit)
            note(hit.name + " does not move on its own; drags move " + studio.getCurrentNode().node.name)
        else
            note("no node selected")
        return node ? node.name : ""
    }

    // The settings record as the studio saves it, in JSON text; empty before
    // the settings were loaded. What is as it was once the project had been
    // loaded keeps the form the project gave it (a member left out stays
    // out), so that a project opened and closed without a change is saved
    // as it was.
    function settingsText() {
        if (!d.loaded)
            return ""
        var routes = inputs.save()
        if (Object.keys(routes).length > 0)
            d.record.inputs = routes
        else
            delete d.record.inputs
        var record = studio.saveSettings(d.record)
        record = record ? record : d.record
        if (d.loadedSettings) {
            var kept = d.keepUnchanged(d.loadedSettings.original, d.loadedSettings.applied, JSON.parse(
                                           Serialization.writeToJsonString(record)))
            return Serialization.writeToJsonString(kept !== undefined ? kept : {})
        }
        return Serialization.writeToJsonString(record)
    }

    QtObject {
        id: d

        // The time (Date.now) at which each state's key window opened.
        property var keyWindows: ({})

        // The state a control's button offers: a two-state group's button
        // stands for the state the group is not in, also when its record
        // names the state the group was set to silently (a project opened
        // with the skin at night). While the group's transition runs the
        // button keeps the state it plays.
        function offered(record) {
            var groups = studio.stateGroups
            if (!record || !record.group || !groups || !groups.hasOwnProperty(record.group))
                return record
            var group = groups[record.group]
            var names = group ? group.stateNames : null
            if (!names || names.length !== 2 || group.state !== record.id || group.hasRunningTransition)
                return record
            var other = studio.getState(names[0] === record.id ? names[1] : names[0])
            return other ? other : record
        }

        property bool loaded: false
        // The record as the project gave it and the settings as they stood
        // once it was applied (see settingsText).
        property var loadedSettings: null
        // The first tracked surface's media node, for the lens's terms.
        readonly property var lensNode: {
            if (!loaded || !inputs.tracking)
                return null
            var names = inputs.tracking.surfaces
            for (var i = 0; i < names.length; ++i) {
                var node = inputs.mediaNode(names[i])
                if (node && node.trackerEnabled)
                    return node
            }
            return null
        }
        property bool preparing: false
        property bool waiting: false
        property var record: ({})
        readonly property real outputAspect: typeof mixer !== "undefined" && mixer && mixer.outputSize
                                             && mixer.outputSize.height > 0
                                             ? mixer.outputSize.width / mixer.outputSize.height : 16 / 9

        function readyToLoad() {
            if (loaded || studio.status !== Scene.Ready)
                return
            if (root.showStepsFirst && !preparing) {
                preparing = true
                stepTimer.start()
                return
            }
            load()
        }

        function load() {
            if (loaded || studio.status !== Scene.Ready) {
                preparing = false
                return
            }
            record = root.settings && typeof root.settings === "object" ? root.settings : {}
            var original = JSON.parse(Serialization.writeToJsonString(record))
            studio.loadSettings(record)
            // The step ends once the load has queued its icons, so that it
            // is followed by theirs at once.
            preparing = false
            // The set's skins: the states of the node named "Skin", when the
            // set has one, are the host's skin group.
            var groups = studio.stateGroups
            studio.skinStateGroup = groups && groups.hasOwnProperty("Skin") && groups.Skin ? groups.Skin : null
            loaded = true
            inputs.stored = record.inputs && typeof record.inputs === "object" ? record.inputs : {}
            inputs.apply()
            loadedSettings = { original: original, applied: settingsNow() }
            announceJoystick()
            if (root.stateId !== "") {
                var state = root.findState(root.stateId)
                if (!state) {
                    root.failed("the scene has no state \"" + root.stateId + "\" (its states: "
                                + root.stateIds().join(", ") + ")")
                    return
                }
                studio.setGroupState(state)
            }
            waiting = true
            finishWhenSettled()
        }

        // The project's settings as the studio's saveSettings gives them,
        // without the control data (taking that would settle the poses),
        // and the inputs.
        function settingsNow() {
            var groups = {}
            for (var name in studio.stateGroups) {
                var group = studio.stateGroups[name]
                groups[name] = { state: group.state, opacityTime: group.opacityTime,
                                 transition_duration: group.transition_duration,
                                 transition_type: group.transition_type }
            }
            var settings = { skin: studio.skin, state: studio.getCurrentState(), animationTime: studio.animationTime,
                             opacityTime: studio.opacityTime, stereoBase: studio.scene.stereoBase,
                             stereoDepth: studio.scene.stereoDepth, groups: groups }
            // Routes given on the command line change the project's inputs:
            // they are then saved as they are.
            var routes = inputs.save()
            var given = (root.inputRoutes && root.inputRoutes.length > 0) || (root.trackRoutes && root.trackRoutes.length > 0)
            if (Object.keys(routes).length > 0 && !given)
                settings.inputs = routes
            return JSON.parse(Serialization.writeToJsonString(settings))
        }

        function isRecord(value) {
            return value !== null && typeof value === "object" && !Array.isArray(value)
        }

        function same(a, b) {
            if (a === undefined || b === undefined)
                return a === b
            return Serialization.writeToJsonString([a]) === Serialization.writeToJsonString([b])
        }

        // `current` with every part that equals `applied` (the same part
        // once loaded) replaced by that part of `original` (as the project
        // gave it; undefined leaves it out); members of `original` that
        // neither knows are kept.
        function keepUnchanged(original, applied, current) {
            if (same(applied, current))
                return original
            // A record the project left out is written whole once it
            // changed: what it would leave out again rests on defaults that
            // the set's own edits may change.
            if (!isRecord(original) || !isRecord(applied) || !isRecord(current))
                return current
            var result = {}
            for (var key in current) {
                var value = keepUnchanged(original[key], applied[key], current[key])
                if (value !== undefined)
                    result[key] = value
            }
            for (key in original) {
                if (!current.hasOwnProperty(key) && !applied.hasOwnProperty(key))
                    result[key] = original[key]
            }
            return result
        }

        function hasNodeState(node) {
            var states = studio.nodeStates
            for (var i = 0; i < states.length; ++i) {
                if (states[i] && states[i].node === node)
                    return true
            }
            return false
        }

        function announceJoystick() {
            if (root.joystickIndex < 0)
                return
            var node = studio.joystickNodeController.node
            if (joystick.connected)
                root.note("game controller " + (root.joystickIndex + 1) + " (" + joystick.name + ") flies "
                          + (node ? node.name : root.flyNode ? root.flyNode : "the camera"))
            else
                root.note("no game controller " + (root.joystickIndex + 1) + " connected; plug one in to fly "
                          + (root.flyNode ? root.flyNode : "the camera"))
        }

        // A mouse report as the mixer hands it to the studio: positions in
        // pixels and normalised to the picture.
        function report(x, y, buttons, wheel, modifiers) {
            studio.mouse = { buttons: buttons, x: x, y: y, fx: x / kinosetView.width, fy: y / kinosetView.height,
                             wheel: wheel, modifiers: modifiers }
        }

        function finishWhenSettled() {
            if (!waiting || root.transitionRunning || !inputs.settled || studio.iconsTotal > 0)
                return
            waiting = false
            inputs.renderNow()
            root.loadFinished()
        }
    }

    Joystick {
        id: joystick
        index: root.joystickIndex
        onConnectedChanged: d.announceJoystick()
    }

    Binding {
        target: studio.joystickNodeController
        property: "joystick"
        value: root.joystickIndex >= 0 ? joystick : null
    }

    Binding {
        target: studio.joystickNodeController
        property: "node"
        value: root.joystickIndex < 0 || !root.loaded ? null
             : root.flyNode ? (studio.scene.findNode(root.flyNode) || null) : studio.cameraNode
    }

    Kinoset {
        id: studio
        sceneSource: root.sceneSource
        controls: "auto"
        iconsInSteps: root.showStepsFirst
        onStatusChanged: d.readyToLoad()
        onIconsRendered: Qt.callLater(d.finishWhenSettled)
    }

    Inputs {
        id: inputs
        studio: studio
        routes: root.inputRoutes ? root.inputRoutes : []
        trackRoutes: root.trackRoutes ? root.trackRoutes : []
        onNote: root.note(message)
        onFailed: root.failed(message)
        onSettledChanged: if (settled) Qt.callLater(d.finishWhenSettled)
    }

    // Every change of a state once loaded is said, whatever made it (a key,
    // a click on a button, the program).
    readonly property var _currentState: studio.currentStateId
    on_CurrentStateChanged: {
        if (!d.loaded)
            return
        var record = studio.getState(String(studio.currentStateId))
        if (record)
            note("state " + record.id + " (" + record.name + ")")
    }

    // The change that ends a transition runs inside the transition's own
    // bookkeeping; the end is taken up once that has returned.
    onTransitionRunningChanged: if (!transitionRunning) Qt.callLater(d.finishWhenSettled)
    Component.onCompleted: d.readyToLoad()

    // Gives the window a frame or two to show the step before the studio
    // prepares the states.
    Timer {
        id: stepTimer
        interval: 50
        onTriggered: d.load()
    }
    Keys.onPressed: event.accepted = handleKey(event.key, event.modifiers)

    // The first tracked surface's camera lens: the set is drawn through its
    // distortion (none without measured terms).
    Binding {
        target: kinosetView.sceneView
        property: "lensTerms"
        when: root.loaded && !!d.lensNode
        value: d.lensNode ? d.lensNode.lensTerms : ({})
    }
    // ... unless that surface's "Lens distortion" is off.
    Binding {
        target: kinosetView.sceneView
        property: "lensWarp"
        when: root.loaded && !!d.lensNode
        value: {
            var settings = d.lensNode && inputs.tracking ? inputs.tracking.settingsFor(d.lensNode.name) : null
            return !settings || settings.lensDistortion !== false
        }
    }

    PreserveAspectFit {
        aspect: root.aspect

        KinosetView {
            id: kinosetView
            objectName: "kinosetView"
            kinoset: studio

            MouseArea {
                id: mouseArea
                objectName: "mouseArea"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
                property point pressedAt
                property bool dragged: false

                onPressed: {
                    pressedAt = Qt.point(mouse.x, mouse.y)
                    dragged = false
                    d.report(mouse.x, mouse.y, mouse.buttons, 0, mouse.modifiers)
                }
                onPositionChanged: {
                    if (pressed && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) > 3)
                        dragged = true
                    d.report(mouse.x, mouse.y, mouse.buttons, 0, mouse.modifiers)
                }
                onReleased: d.report(mouse.x, mouse.y, mouse.buttons, 0, mouse.modifiers)
                onClicked: {
                    if (!dragged && mouse.button === Qt.LeftButton)
                        root.selectAt(mouse.x / width, mouse.y / height)
                }
                onWheel: d.report(wheel.x, wheel.y, wheel.buttons, wheel.angleDelta.y, wheel.modifiers)
            }
        }
    }
}
