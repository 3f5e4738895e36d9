import QtQuick 2.0
import Scene3D 1.0
import Kinoset 1.0
import QtQml 2.2
import QtQuickUtils 1.0
import Serialization 1.0
import "studio/Order.js" as Order
import "studio/StateNodes.js" as StateNodes
import "studio/SceneScan.js" as Scan
import "studio/NodeFollow.js" as Follow
import "studio/NodeRecords.js" as Records
import "studio/GroupBuilding.js" as Building
import "studio/StateIcons.js" as Icons
import "studio/ControlFile.js" as ControlFile
import "studio/Settings.js" as Settings
import "studio/Editing.js" as Editing
import "studio/Mouse.js" as Mouse
import "utils" as Utils

// The studio: one virtual set. It loads its scene, holds the records of its
// states, transitions and controllable nodes in `info`, and owns everything
// that acts on the scene. It is itself a state group, its own group.
//
// Automatic mode (`controls` not empty) builds states and controls from the
// scene; authored mode (`controls` empty, because the host declared States or
// Transitions on the studio) only switches the host's states.
//
// This document holds the interface and the wiring; each concern's work lies
// in a script in studio/: the scan (SceneScan.js), the state node records
// and node states (NodeRecords.js, with the records made when first read in
// StateNodes.js), the group building and selection (GroupBuilding.js),
// icons (StateIcons.js), the control data (ControlFile.js) and the settings
// record (Settings.js), state editing (Editing.js), mouse manipulation
// (Mouse.js), with shared helpers in Order.js. The library scripts (Order,
// StateNodes, SceneScan, NodeFollow) take what they work on as arguments
// and this document applies their results; the others still run in this
// document's scope. The groups, node states and media nodes the studio
// makes reach it through one link (studioLink). Kinoset/README.md maps it
// all.
KsStateGroup {
    id: root

    // The scene file; its data directory, icons and control file lie beside it.
    property url sceneSource
    // Handed to the scene's categories.
    property string categories
    // The scene's status message, for the host to show.
    property string message: studioScene.message
    // Narrowest and widest width-to-height ratio of the studio view.
    property real minimumAspect: 5 / 4 / 4
    property real maximumAspect: 16 / 9 * 4
    // Aspect of the host's output picture: the width of the off-screen views and the panel's cells.
    property real outputAspect: d.mixerAspect()
    // Media nodes declared by the host; while any, the studio makes none of its own from the scan.
    property list<QtObject> mediaNodes
    // The virtual camera's node: first node entry, camera of the views, what look-at nodes face.
    property Node cameraNode: studioScene.defaultCamera ? studioScene.defaultCamera.node : null
    // The node the operator selected (set by the host): outlined by the view, moved by the mouse.
    property Node selectedNode: null
    // Name of the node under the mouse pointer, written by the view.
    property string selectedNodeName
    // Master switch: while false no group plays a transition.
    property bool enableTransitions: true
    // Handed to every scene view of the studio.
    property bool antialiasing: true
    // The scene's loading status.
    readonly property int status: studioScene.status
    // True when the studio builds its own states, controls and control file (set by loadSettings).
    property bool createControls: false
    // Where the control data is kept: the control file (true) or the host's settings record.
    property bool createFile: true
    // Text form of the control data as last loaded or written.
    property string loadedSignature
    // Prefix of generated state names ('State 3').
    property string autoNamePrefix: qsTr("State") + " "
    // Id of the current state of the current group.
    readonly property var currentStateId: getCurrentState()
    // The icon cache, and the place of this scene's icons inside it.
    readonly property var cacheDir: Serialization.applicationDataDirPath + "/Scene3D/DataCache/"
    // Made while controls are created (see StateIcons.js, iconCacheDir).
    readonly property var _iconDir: Icons.iconCacheDir(toCache(iconDir) + "/", createControls)
    // The scene's data directory, its icon directory and its control file.
    readonly property var dataDir: String(sceneSource) + ".data/"
    readonly property var iconDir: dataDir + "Icons/"
    readonly property var controlUrl: dataDir + "control.json"
    // The scene info: states, transitions, node entries, media names; replaced by each scan.
    property var info: []
    // The scene, and the two off-screen views (icons; the calibration's pictures).
    readonly property Scene scene: studioScene
    readonly property OffscreenItem iconViewItem: iconItem
    readonly property OffscreenItem sceneViewItem: sceneItem
    // Makes icon URLs unique after a refresh.
    property var refreshCount: 0
    // Icons rendered in steps, a few per turn of the event loop, instead of
    // all at once inside updateIcons and refreshIcons (see StateIcons.js):
    // a window that shows the studio keeps painting meanwhile. While they
    // run, iconsTotal is the number queued and iconsDone those taken up;
    // both are 0 otherwise. iconsRendered follows the last one.
    property bool iconsInSteps: false
    // Time in ms that one turn of the steps may take; the rest of a 60 Hz
    // frame is left to the window's own drawing.
    property int iconBudget: 10
    property int iconsTotal: 0
    property int iconsDone: 0
    signal iconsRendered()
    // A state's icon rendered in steps has a new text or picture (its
    // record); sceneControls is announced after the last.
    signal iconRendered(var state)
    // The previous and the latest mouse report of the host; whether the current node is not a camera.
    property var mouse0: null
    property var mouse: null
    readonly property var ptzDisable: d.ptzDisable
    // The node entries that have node states, and those node states in the same order (camera first).
    property var nodes: []
    property var nodeStates: []
    // The node states grouped into variant sets.
    property var selectStates: []
    // Which states get buttons: "auto" (all), a comma-separated list of ids, or
    // empty (authored mode); worked out once the studio is created (onCompleted).
    property var controls
    // Lists the host may supply; only whether they are empty counts (loadStates).
    property var stateList: []
    property var transitionList: []
    // Comma-separated media surface names: one media node each instead of one per scanned name.
    property var medias: ""
    // The records the panel shows as buttons, in order.
    property var controlModel: !controls ? [] : controls === "auto" ? (info.states ? info.states : [])
                                                                    : String(controls).split(",")
    // The state records offered as controls; every assignment recomputes controlModel.
    property var sceneControls: []
    // Name of the current group; empty for the studio's own group.
    property var stateGroupName: ""
    // Sub-groups by name (the studio's own group is never among them), and the current one.
    property var stateGroups: null
    readonly property QtObject currentStateGroup: stateGroups && stateGroups.hasOwnProperty(stateGroupName)
                                                  && stateGroups[stateGroupName] ? stateGroups[stateGroupName] : root
    // Makers of the looping tracks' animations, the State and Transition objects and the media nodes.
    property var animations: loopAnimations
    property var stateInstances: stateObjects
    property var transInstances: transitionObjects
    property var mediaInstances: mediaObjects
    // The media nodes in use: the host's, else the studio's own.
    readonly property var _mediaNodes: mediaNodes.length > 0 ? Order.copy(mediaNodes) : d.createdMediaNodes
    // Flies a node with a joystick; the host sets its joystick and node.
    readonly property JoystickNodeController joystickNodeController: joystickController
    // A group of the host whose states are the set's skins; the current skin and all of them.
    property KsStateGroup skinStateGroup: null
    readonly property string skin: skinStateGroup ? skinStateGroup.state : ""
    readonly property var skins: skinStateGroup ? skinStateGroup.stateNames : []
    // True while the building selects the states of rebuilt groups again
    // (GroupBuilding.js, keepStates): the groups leave the studio's current
    // group and state name alone meanwhile.
    property bool _holdNames: false
    // Ambient names for the objects made by the studio or declared in a document whose root it is.
    property alias __kinoset: root
    property alias __kinosetScene: studioScene
    property alias __kinosetEnableTransitions: root.enableTransitions

    kinoset: root
    _link: studioLink

    // Shares its name with the group's running flag, which the base keeps in
    // its private d; groups emit this signal through their link
    // (groupRunning), which runs in this document, where the name
    // means the signal.
    signal stateRunning(bool run, string stateName)

    function getCurrentState() {
        return currentStateGroup.state
    }

    function getState(id) {
        return Records.findState(id ? id : getCurrentState())
    }

    function getStateByName(name) {
        var states = info.states
        for (var i = 0; states && i < states.length; ++i) {
            if (states[i].name === name)
                return states[i]
        }
        return undefined
    }

    function getStateByIndex(index) {
        var states = info.states
        return states && index >= 0 && index < states.length ? states[index] : null
    }

    // A copy, so that records never share a vector with a node or node state.
    function vector(v) {
        return Qt.vector3d(v.x, v.y, v.z)
    }

    // Scene scan (SceneScan.js); the scan hands the name tests node names
    // in lower case and material names as written.
    function isActor(name) { return Scan.isActor(name) }
    function isMonitor(name) { return Scan.isMonitor(name) }
    function isItem(name) { return Scan.isItem(name) }
    function isSpec(name) { return Scan.isSpec(name) }
    function getSceneInfo(par, res) { return d.scanned(Scan.scan(studioScene, par, res, d.scanOptions())) }
    function loadStates() {
        if (Scan.needsScan(root))
            info = getSceneInfo()
    }
    function asort(a, b) { return Order.asort(a, b) }

    // State node records and node states (NodeRecords.js).
    function updateInfoStates() { Records.updateInfoStates() }
    function updateNodeState(nodeState) { Records.updateNodeState(nodeState) }
    function updateNodes() { Records.updateNodes() }
    function getSelectStates() { return Records.getSelectStates() }
    // Every change reaches the node states through here, once per change.
    function _updateNodeStates(name, enableTransitions) { Records.updateNodeStates(name, enableTransitions) }
    // Every writer of the control data's records tells of its change here.
    function _controlChanged() { d.controlChanged = true }

    // Group building and state selection (GroupBuilding.js).
    function updateInfo() { Building.updateInfo() }
    // The load of automatic mode, from the scan to the controls.
    function _loadScene(applyStored) { Building.loadScene(applyStored) }

    // The record's group becomes the current group first, also when it
    // refuses the change; its change names it again as it publishes.
    function setGroupState(state, transition) {
        if (!state)
            return
        var group = Building.groupOf(state)
        if (group !== root && stateGroupName !== state.group)
            stateGroupName = state.group
        if (transition === undefined)
            group.setState(state.id)
        else
            group.setState(state.id, transition)
    }

    function setStateByIndex(index, transition) {
        setGroupState(getStateByIndex(index), transition)
    }

    function setStateByName(name, transition) {
        setGroupState(getStateByName(name), transition)
    }

    // Switches the group of state `name` to it silently, without transition
    // and without the button swap.
    function setCurrentState(name) {
        var state = getState(name)
        var group = state ? Building.groupOf(state) : root
        // Set only when it changes: every button of a panel compares its
        // group with it.
        if (group !== root && stateGroupName !== state.group)
            stateGroupName = state.group
        group.setState(name, 0)
    }

    function nextState(state) { Building.nextState(state) }

    function setSkin(value) {
        if (skinStateGroup)
            skinStateGroup.setState(value, true)
    }

    // State editing (Editing.js).
    function unique(type, name) { return Editing.unique(type, name) }
    function addState() { Editing.addState() }
    function removeState() { Editing.removeState() }
    function moveState(from, to) { Editing.moveState(from, to) }
    function setStateName(name) { Editing.setStateName(name) }
    function loadStateIcon(url) { Editing.loadStateIcon(url) }

    // Mouse manipulation and stereo (Mouse.js).
    function getCurrentNode() { return Mouse.getCurrentNode() }
    function stopMouseControl() { mouseControl.stop() }
    function resetCurrentNode() { Mouse.resetCurrentNode() }
    function modifyNodeState() { mouseControl.modify() }
    function setStereoMode(mode) { Mouse.setStereoMode(mode) }

    // State icons and the icon cache (StateIcons.js).
    function getFileName(url) { return Icons.getFileName(url) }
    function getFilePath(url) { return Icons.getFilePath(url) }
    function createDir(url) { Icons.createDir(url) }
    function isCache(url) { return Icons.isCache(url) }
    function toCache(url) { return Icons.toCache(url) }
    function fromCache(url) { return Icons.fromCache(url) }
    function isExternalUrl(url) { return Icons.isExternalUrl(url) }
    function updateIconUrl(state) { Icons.updateIconUrl(state) }
    function updateIcon(state) { Icons.updateIcon(state) }
    function updateIcons(what) { Icons.updateIcons(what) }
    function refreshIcons() { Icons.refreshIcons() }
    function grabStateIcon() { Icons.grabStateIcon() }
    function saveCacheState(state) { return Icons.saveCacheState(state) }

    // Control data (ControlFile.js) and the settings record (Settings.js).
    function saveData(data) { return ControlFile.saveData(data) }
    function loadData(data) { ControlFile.loadData(data) }
    function saveSettings(data) { return Settings.saveSettings(data) }
    function loadSettings(data) { Settings.loadSettings(data) }

    // The link that the studio hands the objects it makes (its own group,
    // its sub-groups and its node states, through the groups' _link): what
    // they ask of the studio goes through its members, and nothing else.
    // A group or node state whose group is no studio has no link and runs
    // on its own.
    QtObject {
        id: studioLink

        // True while the change that the node states follow runs (poseClock).
        readonly property bool posing: poseClock.running
        // True while the building selects the states of rebuilt groups
        // again: the groups leave the studio's current group and state name
        // alone meanwhile.
        readonly property bool holdingNames: root._holdNames
        readonly property bool transitionsEnabled: root.enableTransitions
        readonly property bool controlsCreated: root.createControls
        // What a media node takes from its studio: the studio (its scene
        // view) and the scene (its nodes, the default camera).
        readonly property QtObject studio: root
        readonly property QtObject scene: studioScene

        function stateRecord(id) { return root.getState(id) }
        // A group's change, handed to every node state before the group
        // switches, with the record the group has looked up and the group
        // the animations run in.
        function changeNodeStates(id, record, enableTransitions, group) {
            Records.updateNodeStates(id, enableTransitions, record, group)
        }
        // A group's change is complete: the studio's updateState tells it;
        // its node states have it already.
        function publishChange(id, enableTransitions) {
            var outer = d.published
            d.published = { id: id }
            try {
                root.updateState(id, enableTransitions)
            } finally {
                d.published = outer
            }
        }
        // The single deferred afterAnimation of node states whose node has
        // no controller: one timer for all, once the work at hand has
        // finished.
        function deferPose(nodeState) { Records.deferAfterAnimation(nodeState) }
        // Every writer of the control data's records tells of its change here.
        function controlChanged() { root._controlChanged() }
        // A group's running flag changed: the studio holds its icon steps
        // back while any group runs, and tells a named state's on its signal.
        function groupRunning(group, run, stateName) {
            var at = d.runningGroups.indexOf(group)
            if (run && at < 0)
                d.runningGroups.push(group)
            else if (!run && at >= 0)
                d.runningGroups.splice(at, 1)
            if (stateName !== "")
                root.stateRunning(run, stateName)
        }
        // The button swap of a two-state group.
        function offerNextState(id) { root.nextState(id) }
        // Every change stops the mouse manipulation.
        function stopMouseControl() { mouseControl.stop() }
        // A group's change makes its group the current one.
        function takeGroupName(name) {
            if (root.stateGroupName !== name)
                root.stateGroupName = name
        }
    }

    QtObject {
        id: d

        property var createdMediaNodes: []
        // Target of the changes of a state without a track: setting its
        // animationState poses nothing.
        property QtObject noTrack: QtObject {
            property vector2d animationState: Qt.vector2d(0, 0)
        }
        // The sub-groups' document, resolved here: a script resolves a
        // relative URL against its own location.
        readonly property url groupUrl: Qt.resolvedUrl("KsStateGroup.qml")
        property Component groupComponent: null
        // Sub-groups and whether the studio's own group got lists from the
        // last building; the next one empties those it leaves out.
        property var builtGroups: []
        property string mediaKey
        // State records by id (NodeRecords.js, findState).
        property var stateIndex: null
        // Set while the group building selects the groups' states: the node
        // states take only the last of those changes, once, at its end.
        property bool building: false
        property var pendingUpdate: null
        // The change whose updateState a group publishes
        // (studioLink.publishChange): the node states have it already.
        property var published: null
        // Node states waiting for their deferred afterAnimation.
        property var deferredNodeStates: []
        // The groups whose change runs (studioLink.groupRunning).
        property var runningGroups: []
        // What the last load or write of the control file left (see
        // ControlFile.js, controlUnchanged): whether a record has changed
        // since, the loadedSignature set then, whether that is the text of
        // the data, and the text of the members other than the states.
        property bool controlChanged: false
        property string controlSignature
        property bool signatureIsText: false
        property string controlParts
        property int loads: 0
        // Set while the studio announces its own lists (a building, a
        // refresh of icons), which change no stored data by themselves.
        property bool quiet: false
        // The icons still to render in steps, and what follows the last.
        property var iconQueue: []
        property var iconFinish: null
        property bool iconsChanged: false
        property var iconHolds: []
        // Icon files being written on the host's worker: the state of each
        // request, their number, and whether the steps end with the last.
        property var iconWrites: ({})
        property int iconWritesPending: 0
        property bool iconsEnding: false
        property bool iconSavesFollowed: false
        property bool created: false
        // Set when the control file gave warnings: it is kept as
        // "control.json.bak" before a save replaces it.
        property bool controlFileFaulty: false
        // The signature of the control data being written in the background;
        // it becomes loadedSignature only once the writer reports success.
        property string pendingSignature: ""
        // Counts the loads of control data, so that the outcome of a write
        // asked for before a load does not touch the loaded data's signature.
        property int controlLoads: 0
        // Cleared as the studio goes: a background write that reports back
        // later must not touch a document that is no more (looking up any
        // of its names would reach a context the engine has released).
        property var lifetime: ({ alive: true })
        // Whether the current node is not a camera: worked out when the
        // selection changes and when the node states are made anew.
        property var ptzDisable: false

        // Width over height of the mixer's output; 16/9 without one.
        function mixerAspect() {
            if (typeof mixer === "undefined" || !mixer)
                return 16 / 9
            var size = mixer.outputSize
            if (!size || !(size.width > 0) || !(size.height > 0))
                return 16 / 9
            return size.width / size.height
        }

        // What the scan needs of the studio besides the scene.
        function scanOptions() {
            return { cameraNode: root.cameraNode, autoNamePrefix: root.autoNamePrefix }
        }

        // A scan of the whole scene plays its looping tracks.
        function scanned(result) {
            if (result.finished)
                root.animations.model = result.info.animations
            return result.info
        }

        // The host's media nodes reach the studio through its link.
        function linkMediaNodes() {
            for (var i = 0; i < root.mediaNodes.length; ++i) {
                var node = root.mediaNodes[i]
                if (node && "_link" in node && node._link !== studioLink)
                    node._link = studioLink
            }
        }

        function instantiated(instantiator) {
            var result = []
            for (var i = 0; i < instantiator.count; ++i)
                result.push(instantiator.objectAt(i))
            return result
        }
    }

    Component.onDestruction: d.lifetime.alive = false
    Component.onCompleted: {
        if (controls === undefined)
            controls = states.length === 0 && transitions.length === 0 ? "auto" : ""
        d.linkMediaNodes()
    }
    onMediaNodesChanged: d.linkMediaNodes()
    onMouseChanged: Mouse.mouseReport()
    // Changes of the studio's own group bring the joystick's node home:
    // gliding with a transition, at once without.
    onStateChanged: joystickController.restoreNodeState(stateChangedWithTransition)
    onSelectedNodeChanged: d.ptzDisable = Mouse.ptzDisable()
    onNodeStatesChanged: d.ptzDisable = Mouse.ptzDisable()
    onUpdateState: {
        if (!d.published || d.published.id !== name)
            _updateNodeStates(name, enableTransitions)
    }
    // The initial value of sceneControls is announced while the studio is
    // created; controlModel keeps its derived value until the first real
    // assignment. A list announced from outside may have been changed in
    // place.
    onSceneControlsChanged: {
        if (!d.quiet)
            d.controlChanged = true
        if (d.created)
            controlModel = Building.controlsOf(sceneControls)
    }
    onInfoChanged: {
        if (!d.quiet)
            d.controlChanged = true
    }

    Scene {
        id: studioScene
        source: root.sceneSource
        categories: root.categories

        function findNode(nodeName) {
            var node = studioScene.nodes.find(nodeName)
            if (!node && studioScene.nodes.count > 0)
                console.warn("Can't find a scene node '%1'".arg(nodeName))
            return node ? node : undefined
        }

        function getChildrenNames(nodeName) {
            var node = findNode(nodeName)
            var names = []
            for (var i = 0; node && i < node.children.length; ++i)
                names.push(node.children[i].name)
            return names
        }
    }

    OffscreenItem {
        id: iconItem
        height: 200
        width: 200 * root.outputAspect

        SceneView {
            id: iconView
            // Shown only for the moment of an icon grab.
            visible: false
            anchors.fill: parent
            scene: studioScene
            render: studioScene.render ? studioScene.render : ""
            camera: root.cameraNode && root.cameraNode.camera ? root.cameraNode.camera : null
            antialiasing: root.antialiasing
        }
    }

    OffscreenItem {
        id: sceneItem
        height: 1080
        width: 1080 * root.outputAspect

        SceneView {
            id: sceneView
            anchors.fill: parent
            scene: studioScene
            render: studioScene.render ? studioScene.render : ""
            camera: root.cameraNode && root.cameraNode.camera ? root.cameraNode.camera : null
            antialiasing: root.antialiasing
        }
    }

    JoystickNodeController {
        id: joystickController
    }

    // Keeps the running flag of the group that changes for the change's
    // duration, whichever node states move; each that moves animates itself.
    PauseAnimation {
        id: poseClock
        property QtObject group: null
        onRunningChanged: {
            if (group)
                group.setStateRunning(running)
        }
    }

    Timer {
        id: iconSteps
        interval: 1
        repeat: true
        onTriggered: Icons.renderNextIcon()
    }

    Timer {
        id: deferredPoses
        interval: 0
        onTriggered: Records.runDeferred()
    }

    // Smooths mouse manipulation of the current node; every state change
    // stops it.
    QtObject {
        id: mouseControl
        property bool running: false
        property var node: null
        property var type: "rot"
        property var value: ({})

        function start() {
            running = true
        }

        function stop() {
            running = false
        }

        function set(node, type, dx, dy, m) { Mouse.set(node, type, dx, dy, m) }
        function correct(delta) { return Mouse.correct(delta) }
        function modify() { Mouse.modify() }
    }

    // One State per state record. Entering it puts the record's track at the
    // record's time point. (Instances, not an Instantiator: a set can have
    // thousands of states.)
    Utils.Instances {
        id: stateObjects
        key: function (model) { return Building.stateKey(model) }
        reuse: function (object, model) { return Building.sameState(object, model) }

        delegate: Component {
            State {
                property var modelData
                property string group: modelData.group ? modelData.group : ""
                name: modelData.id

                QtQuickStateChangesList {
                    PropertyChanges {
                        target: modelData.track ? modelData.track.controller : d.noTrack
                        explicit: true
                        animationState: modelData.track ? Qt.vector2d(modelData.track.index, modelData.time)
                                                        : Qt.vector2d(-1, 0)
                    }
                }
            }
        }
    }

    // One Transition per transition record, playing the record's track.
    Utils.Instances {
        id: transitionObjects
        key: function (record) { return Building.transitionKey(record) }
        reuse: function (object, record) { return Building.sameTransition(object, record) }

        delegate: Component {
            Transition {
                property var modelData
                from: modelData.from
                to: modelData.to
                reversible: !modelData.noreversible

                // With an id the animation exists from the start; without one
                // Qt creates a transition's animations only when it first runs,
                // and the group could not read their durations before.
                NodeAnimation {
                    id: trackAnimation
                    track: modelData.track ? modelData.track : null
                }
            }
        }
    }

    // The looping tracks, playing for as long as their entry says so.
    Instantiator {
        id: loopAnimations
        model: []

        NodeAnimation {
            track: modelData.track
            running: !!modelData.loop
            loops: modelData.loop ? Animation.Infinite : 1
        }
    }

    Instantiator {
        id: mediaObjects
        model: []
        onObjectAdded: d.createdMediaNodes = d.instantiated(mediaObjects)
        onObjectRemoved: d.createdMediaNodes = d.instantiated(mediaObjects)

        MediaNode {
            name: modelData
            nodeName: modelData
            _link: studioLink
        }
    }

    // One node state per node entry, in order; the first is the camera's.
    Utils.Instances {
        id: nodeStateObjects
        model: root.nodes
        // Runs once every property of the studio has its initial value.
        Component.onCompleted: d.created = true

        delegate: Component {
            NodeState {
                id: nodeState
                property var modelData
                node: modelData.node
                local: !!modelData.local
                kinoset: root
                Component.onCompleted: root.nodeStates.push(nodeState)
            }
        }
    }
}
