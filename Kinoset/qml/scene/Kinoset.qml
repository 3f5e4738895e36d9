import QtQuick 2.0
import Scene3D 1.0
import Kinoset 1.0
import QtQml 2.2
import QtQuickUtils 1.0
import Serialization 1.0

// The studio: one virtual set. It loads its scene, holds the records of its
// states, transitions and controllable nodes in `info`, and owns everything
// that acts on the scene. It is itself a state group, its own group.
//
// Automatic mode (`controls` not empty) builds states and controls from the
// scene; authored mode (`controls` empty, because the host declared States or
// Transitions on the studio) only switches the host's states.
KsStateGroup {
    id: root

    property url sceneSource
    property string categories
    property string message: studioScene.message
    property real minimumAspect: 5 / 4 / 4
    property real maximumAspect: 16 / 9 * 4
    property real outputAspect: d.mixerAspect()
    property list<QtObject> mediaNodes
    property Node cameraNode: studioScene.defaultCamera ? studioScene.defaultCamera.node : null
    property Node selectedNode: null
    property string selectedNodeName
    property bool enableTransitions: true
    property bool antialiasing: true
    readonly property int status: studioScene.status
    property bool createControls: false
    property bool createFile: true
    property string loadedSignature
    property string autoNamePrefix: qsTr("State") + " "
    readonly property var currentStateId: getCurrentState()
    readonly property var cacheDir: Serialization.applicationDataDirPath + "/Scene3D/DataCache/"
    // Made while controls are created (see d.iconCacheDir).
    readonly property var _iconDir: d.iconCacheDir(toCache(iconDir) + "/", createControls)
    readonly property var dataDir: String(sceneSource) + ".data/"
    readonly property var iconDir: dataDir + "Icons/"
    readonly property var controlUrl: dataDir + "control.json"
    property var info: []
    readonly property Scene scene: studioScene
    readonly property OffscreenItem iconViewItem: iconItem
    readonly property OffscreenItem sceneViewItem: sceneItem
    property var refreshCount: 0
    property var mouse0: null
    property var mouse: null
    property var nodes: []
    property var nodeStates: []
    property var selectStates: []
    // Worked out once, when the studio has been created (see onCompleted).
    property var controls
    property var stateList: []
    property var transitionList: []
    property var medias: ""
    property var controlModel: !controls ? [] : controls === "auto" ? (info.states ? info.states : [])
                                                                    : String(controls).split(",")
    property var sceneControls: []
    property var stateGroupName: ""
    property var stateGroups: null
    readonly property QtObject currentStateGroup: stateGroups && stateGroups.hasOwnProperty(stateGroupName)
                                                  && stateGroups[stateGroupName] ? stateGroups[stateGroupName] : root
    property var animations: loopAnimations
    property var stateInstances: stateObjects
    property var transInstances: transitionObjects
    property var mediaInstances: mediaObjects
    readonly property var _mediaNodes: mediaNodes.length > 0 ? d.listOf(mediaNodes) : d.createdMediaNodes
    property KsStateGroup skinStateGroup: null
    readonly property string skin: skinStateGroup ? skinStateGroup.state : ""
    readonly property var skins: skinStateGroup ? skinStateGroup.stateNames : []
    property alias __kinoset: root
    property alias __kinosetScene: studioScene
    property alias __kinosetEnableTransitions: root.enableTransitions

    kinoset: root

    // Shares its name with the group's running flag, which the base keeps in
    // its private d; groups emit this signal through _emitStateRunning, which
    // runs in this document, where the name means the signal.
    signal stateRunning(bool run, string stateName)

    function getCurrentState() {
        return currentStateGroup.state
    }

    function getState(id) {
        var key = id ? id : getCurrentState()
        var states = info.states
        for (var i = 0; states && i < states.length; ++i) {
            if (states[i].id === key)
                return states[i]
        }
        return null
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

    function _emitStateRunning(run, stateName) {
        root.stateRunning(run, stateName)
    }

    // Scene scan, node states, group building and state selection.
    //
    // The scan reads the node and track names of the loaded scene into `info`;
    // the building turns `info` into node states, State and Transition
    // objects, sub-groups (one per animated node) and the controls.

    // Name tests; the scan hands them node names in lower case and material
    // names as written.
    function isActor(name) {
        return d.contains(name, "actor") || d.contains(name, "video")
    }

    function isMonitor(name) {
        return d.contains(name, "monitor") || d.contains(name, "screen")
    }

    function isItem(name) {
        return d.contains(name, "item") || d.contains(name, "@")
    }

    function isSpec(name) {
        return isActor(name) || isMonitor(name)
    }

    // Walks the subtree of par (default: the whole scene), descendants before
    // the node itself, and adds what it finds to res (default: a new info).
    function getSceneInfo(par, res) {
        if (!par)
            par = studioScene
        if (!res)
            res = d.newSceneInfo()
        var children = par.children
        for (var i = 0; i < children.length; ++i) {
            var node = children[i]
            getSceneInfo(node, res)
            d.scanNode(node, res)
        }
        if (par === studioScene && studioScene.defaultCamera)
            d.finishSceneInfo(res)
        return res
    }

    function loadStates() {
        var noStates = d.count(stateList) === 0 && d.count(states) === 0
        var noTransitions = d.count(transitionList) === 0 && d.count(transitions) === 0
        if (d.count(controls) > 0 || noStates || noTransitions)
            info = getSceneInfo()
    }

    // Adds the default state when there is none and gives every state one
    // node record per node entry, with the node's base pose at that state.
    function updateInfoStates() {
        if (!info || !info.states)
            return
        if (info.states.length === 0)
            info.states.push({ id: "State", name: "State", group: "root" })
        var bases = []
        var nodes = info.nodes
        var neutral = { pos: Qt.vector3d(0, 0, 0), rot: Qt.vector3d(0, 0, 0), scl: Qt.vector3d(1, 1, 1) }
        for (var i = 0; i < info.states.length; ++i) {
            var state = info.states[i]
            if (typeof updateIconUrl === "function")
                updateIconUrl(state)
            // The track poses its nodes at once, so the bases below are read
            // at this state's time point.
            var moved = null
            if (state.track && state.track.controller) {
                state.track.controller.animationState = Qt.vector2d(state.track.index, state.time)
                moved = state.track.controller.node
            }
            if (!state.nodes)
                state.nodes = {}
            for (var j = 0; j < nodes.length; ++j)
                d.prepareStateNode(state, d.baseOf(bases, j, nodes[j].node, moved), neutral)
        }
    }

    // The natural order of node and media names: digit runs compare by value
    // (a run with a leading zero as a decimal fraction), "<" names come last.
    function asort(a, b) {
        if (typeof a === "number" || typeof b === "number") {
            if (isNaN(a))
                return 1
            if (isNaN(b))
                return -1
            return a - b
        }
        a = String(a)
        b = String(b)
        if (a === b)
            return 0
        var lastA = a.charAt(0) === "<"
        var lastB = b.charAt(0) === "<"
        if (lastA !== lastB)
            return lastA ? 1 : -1
        if (!/[0-9]/.test(a) || !/[0-9]/.test(b))
            return a < b ? -1 : 1
        var runsA = a.match(/[0-9]+|[^0-9]+/g)
        var runsB = b.match(/[0-9]+|[^0-9]+/g)
        var n = Math.min(runsA.length, runsB.length)
        for (var i = 0; i < n; ++i) {
            var x = runsA[i]
            var y = runsB[i]
            if (x === y)
                continue
            if (d.isDigits(x) && d.isDigits(y))
                return d.runValue(x) - d.runValue(y)
            return x < y ? -1 : 1
        }
        return (runsA.length - n) - (runsB.length - n)
    }

    // Writes a non-local node state's offsets into every state, so that a
    // pose given to a scanned node holds in all of them.
    function updateNodeState(nodeState) {
        if (!nodeState || nodeState.local || !nodeState.node)
            return
        var name = nodeState.node.name
        p("apply to all states node " + name)
        var list = info.states ? info.states : []
        for (var i = 0; i < list.length; ++i) {
            var record = list[i].nodes ? d.own(list[i].nodes, name) : undefined
            if (!record)
                continue
            record.pos = vector(nodeState.pos)
            record.rot = vector(nodeState.rot)
            record.scl = vector(nodeState.scl)
            record.op = nodeState.op
            if (nodeState.fov !== 0)
                record.fov = nodeState.fov
        }
    }

    function updateNodes() {
        // The instantiator below makes the new node states at once; each
        // appends itself.
        nodeStates = []
        nodes = info && info.nodes ? info.nodes : []
        nodeStates = nodeStates
        selectStates = getSelectStates()
    }

    // The node states grouped by the title of their node names (the text
    // before the first "@"); of each set at most one node stays enabled.
    function getSelectStates() {
        var sets = d.variantSets()
        for (var i = 0; i < sets.length; ++i)
            d.enableOneVariant(sets[i])
        return sets
    }

    // The group building: State and Transition objects from the records,
    // one sub-group per animated node, media nodes and the controls.
    function updateInfo() {
        if (!info.nodes || info.nodes.length === 0) {
            info.states = []
            info.transitions = []
        }
        d.markIrreversible(info.transitions)
        // The instantiator turns its model into plain values, deep: it gets
        // what its State objects use, not the records with all their nodes.
        stateInstances.model = d.stateObjectModel(info.states)
        transInstances.model = info.transitions
        var groups = d.collectGroups()
        if (!stateGroups)
            stateGroups = {}
        d.fillGroups(groups)
        stateGroups = stateGroups
        d.updateMediaModel()
        sceneControls = info.states
    }

    // The load of automatic mode, from the scan to the controls. loadData
    // passes the step that applies the control file's stored nodes, states
    // and transitions, which runs between the scan and the node states.
    function _loadScene(applyStored) {
        loadStates()
        if (applyStored)
            applyStored()
        updateNodes()
        updateInfoStates()
        updateInfo()
    }

    // getState for the node states, which all look up the same id on every
    // change: the last answer holds while it is still the record at its
    // place in the list with that id.
    function _stateRecord(id) {
        var states = info.states
        if (!id || !states)
            return getState(id)
        if (states[d.lastRecordIndex] === d.lastRecord && d.lastRecord && d.lastRecord.id === id)
            return d.lastRecord
        for (var i = 0; i < states.length; ++i) {
            if (states[i].id === id) {
                d.lastRecord = states[i]
                d.lastRecordIndex = i
                return states[i]
            }
        }
        return null
    }

    function setGroupState(state, transition) {
        if (!state)
            return
        var group = d.groupOf(state)
        if (group !== root)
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
        var group = state ? d.groupOf(state) : root
        if (group !== root)
            stateGroupName = state.group
        group.setState(name, 0)
    }

    // The button swap of a two-state group: the button that offered `state`
    // now offers the other state of its group.
    function nextState(state) {
        if (!sceneControls)
            return
        var record = d.findById(sceneControls, state)
        if (!record)
            return
        var group = stateGroups && record.group ? d.own(stateGroups, record.group) : undefined
        if (!group || group.stateNames.length !== 2)
            return
        var otherId = group.stateNames[0] === state ? group.stateNames[1] : group.stateNames[0]
        var other = d.findById(sceneControls, otherId)
        if (!other || !controlModel)
            return
        for (var i = 0; i < controlModel.length; ++i) {
            if (controlModel[i] && controlModel[i].id === state) {
                var list = d.copy(controlModel)
                list[i] = other
                controlModel = list
                return
            }
        }
    }

    function setSkin(value) {
        if (skinStateGroup)
            skinStateGroup.setState(value, true)
    }

    // ---------------------------------------------------------------------
    // State icons and the icon cache
    //
    // A state's icon is rendered into the icon cache (below cacheDir, one
    // flat directory per scene, `_iconDir`) and moved into the scene's icon
    // directory only when the project is saved with the control file in use,
    // so an edit that is not saved never overwrites the scene's own files.

    function getFileName(url) {
        var text = String(url)
        return text.substring(text.lastIndexOf("/") + 1)
    }

    function getFilePath(url) {
        var text = String(url)
        var slash = text.lastIndexOf("/")
        return slash < 0 ? "" : text.substring(0, slash)
    }

    function createDir(url) {
        Serialization.createDirectory(getFilePath(url))
    }

    function isCache(url) {
        return String(url).indexOf(cacheDir) >= 0
    }

    // file:///D:/Sets/news.fbx.data/Icons/Intro.bmp becomes
    // <cacheDir>D~~~Sets~news.fbx.data~Icons/Intro.bmp.
    function toCache(url) {
        if (isCache(url))
            return String(url)
        var path = getFilePath(url).replace("file:///", "")
        path = path.split(":").join("~~").split("/").join("~")
        return cacheDir + path + "/" + getFileName(url)
    }

    // The inverse of toCache for texts without "~" of their own.
    function fromCache(url) {
        var text = String(url).replace(cacheDir, "file:///")
        return text.split("~~").join(":").split("~").join("/")
    }

    // The scene's own icons are recognised as such also when a "~" in the
    // scene's path does not come back from fromCache.
    function isExternalUrl(url) {
        var text = String(url)
        return text.indexOf(iconDir) < 0 && text.indexOf(toCache(iconDir)) !== 0
                && fromCache(text).indexOf(iconDir) < 0
    }

    function updateIconUrl(state) {
        if (!state.icon || !isExternalUrl(state.icon))
            state.icon = iconDir + d.iconFileName(state.name) + ".bmp"
    }

    // Renders what the icon view shows now; the caller has put the scene into
    // the state first.
    function updateIcon(state) {
        p("updateIcon ", state.icon)
        if (!state.icon || isExternalUrl(state.icon))
            return
        iconView.visible = true
        iconView.requestRendering()
        state.icon = toCache(state.icon)
        createDir(state.icon)
        ImageUtils.saveImage(state.icon, iconViewItem.grabToImage())
        iconView.visible = false
        state.dirty = false
    }

    // what: absent or empty renders the icons whose file is missing, "dirty"
    // those whose pose changed, anything else every internal icon.
    function updateIcons(what) {
        var states = info.states
        for (var i = 0; states && i < states.length; ++i) {
            var state = states[i]
            updateIconUrl(state)
            if (!what && Serialization.isFileExists(state.icon)) {
                state.dirty = false
                continue
            }
            if (isExternalUrl(state.icon)) {
                state.dirty = false
                continue
            }
            if (what === "dirty" && !state.dirty)
                continue
            var group = stateGroups && state.group && stateGroups.hasOwnProperty(state.group)
                    ? stateGroups[state.group] : null
            var groupState = group ? group.state : ""
            setCurrentState(state.id)
            state.dirty = false
            updateIcon(state)
            if (groupState)
                group.setState(groupState, 0)
        }
    }

    function refreshIcons() {
        p("refreshIcons")
        var current = getCurrentState()
        updateIcons("all")
        setCurrentState(current)
        refreshCount += 1
        var states = info.states
        for (var i = 0; states && i < states.length; ++i) {
            if (states[i].icon && !isExternalUrl(states[i].icon))
                states[i].icon += "?" + refreshCount
        }
        sceneControls = info.states
    }

    function grabStateIcon() {
        var state = getState()
        if (!state)
            return
        state.icon = ""
        updateIconUrl(state)
        updateIcon(state)
        refreshCount += 1
        state.icon += "?" + refreshCount
        sceneControls = info.states
    }

    // Moves a cached icon to its place in the icon directory and returns the
    // icon's new text.
    function saveCacheState(state) {
        var icon = state.icon
        p("src ", icon + " " + isCache(icon))
        if (!icon || isExternalUrl(icon) || !isCache(icon))
            return icon
        var destination = d.fromIconCache(icon)
        p("dst ", destination)
        createDir(destination)
        if (Serialization.copyFile(icon, destination))
            Serialization.removeFile(icon)
        else
            console.error("Can't copy " + icon + " to " + destination)
        state.icon = destination
        return destination
    }

    // ---------------------------------------------------------------------
    // Control data and settings
    //
    // The control data (render mode, node flags, states with their poses,
    // transitions) belongs to the scene and lives in the control file, or in
    // the settings record when createFile is false; the settings (current
    // state, skin, timings, stereo) belong to the project's settings record.

    function saveData(data) {
        if (!data)
            data = {}
        // Flushes the node states' present poses into the current state.
        updateState(getCurrentState(), false)
        data.render = scene.render
        data.states = []
        data.nodes = []
        for (var i = 0; i < nodeStates.length; ++i) {
            var nodeState = nodeStates[i]
            if (!nodeState || !nodeState.node)
                continue
            nodeState.update()
            var stored = { node: nodeState.node.name, local: nodeState.local }
            if (!nodeState.node.enabled)
                stored.hidden = true
            data.nodes.push(stored)
        }
        var states = info.states
        for (i = 0; states && i < states.length; ++i)
            data.states.push(d.storedState(states[i]))
        var transitions = info.transitions
        if (transitions) {
            data.transitions = []
            for (i = 0; i < transitions.length; ++i) {
                var transition = transitions[i]
                if (transition.track)
                    data.transitions.push({ from: transition.from, to: transition.to,
                                            track: transition.track.name })
            }
        }
        return data
    }

    function loadData(data) {
        var source = createFile ? "Control file " + controlUrl : "Settings record"
        if (!d.isRecord(data)) {
            if (data)
                d.warnControlData(source, "is not a JSON object; the states of the scene are used")
            data = {}
        }
        if (data.render)
            scene.render = String(data.render)
        // The stored data goes on top of a fresh scan, before the node states
        // and groups are built from it.
        _loadScene(function () {
            d.loadNodes(data, source)
            d.loadStoredStates(data, source)
            d.loadTransitions(data, source)
        })
        updateIcons()
        if (createFile)
            loadedSignature = Serialization.writeToJsonString(saveData())
    }

    function saveSettings(data) {
        if (!data)
            data = {}
        data.skin = skin
        data.state = getCurrentState()
        data.animationTime = animationTime
        data.opacityTime = opacityTime
        data.stereoBase = scene.stereoBase
        data.stereoDepth = scene.stereoDepth
        data.groups = {}
        for (var name in stateGroups) {
            var group = stateGroups[name]
            data.groups[name] = { state: group.state, opacityTime: group.opacityTime,
                                  transition_duration: group.transition_duration,
                                  transition_type: group.transition_type }
        }
        if (!createControls)
            return data
        if (!createFile) {
            saveData(data)
            return data
        }
        var record = saveData()
        var signature = Serialization.writeToJsonString(record)
        if (signature !== loadedSignature && d.keepFaultyControlFile()) {
            console.info("save data " + controlUrl)
            Serialization.writeToJsonFileAsync(controlUrl, record, null)
            loadedSignature = signature
        }
        var states = info.states
        for (var i = 0; states && i < states.length; ++i)
            saveCacheState(states[i])
        Serialization.removeFile(_iconDir)
        return data
    }

    function loadSettings(data) {
        if (!d.isRecord(data))
            data = {}
        initialState = data.state ? String(data.state) : ""
        p("initialState=", initialState)
        createControls = String(sceneSource) !== "" && !!controls
        if (createControls)
            loadData(createFile ? d.readControlFile() : data)
        var group = currentStateGroup
        var time = d.setting(data, "animationTime")
        if (time)
            group.animationTime = time
        initAnimation()
        var opacity = d.setting(data, "opacityTime")
        group.opacityTime = opacity !== undefined ? opacity : 300
        d.loadGroupSettings(data, opacity)
        d.restoreCurrentState()
        if (data.skin)
            setSkin(String(data.skin))
        nextState(getCurrentState())
        var stereoBase = d.setting(data, "stereoBase")
        if (stereoBase !== undefined)
            scene.stereoBase = stereoBase
        var stereoDepth = d.setting(data, "stereoDepth")
        if (stereoDepth !== undefined)
            scene.stereoDepth = stereoDepth
    }

    QtObject {
        id: d

        property var createdMediaNodes: []
        // Target of the changes of a state without a track: setting its
        // animationState poses nothing.
        property QtObject noTrack: QtObject {
            property vector2d animationState: Qt.vector2d(0, 0)
        }

        // Restoring each listed group silently made the last of them the
        // current one; the saved current state is current again when its
        // group holds it, so the project saves the same state back.
        function restoreCurrentState() {
            var state = initialState !== "" ? getState(initialState) : null
            if (state && groupOf(state).state === initialState)
                setCurrentState(initialState)
        }

        // Width over height of the mixer's output; 16/9 without one.
        function mixerAspect() {
            if (typeof mixer === "undefined" || !mixer)
                return 16 / 9
            var size = mixer.outputSize
            if (!size || !(size.width > 0) || !(size.height > 0))
                return 16 / 9
            return size.width / size.height
        }

        function listOf(list) {
            var result = []
            for (var i = 0; i < list.length; ++i)
                result.push(list[i])
            return result
        }

        function instantiated(instantiator) {
            var result = []
            for (var i = 0; i < instantiator.count; ++i)
                result.push(instantiator.objectAt(i))
            return result
        }

        // Scan and group building.

        property Component groupComponent: null
        // Sub-groups and whether the studio's own group got lists from the
        // last building; the next one empties those it leaves out.
        property var builtGroups: []
        property string mediaKey
        property var lastRecord: null
        property int lastRecordIndex: -1
        property bool created: false

        function contains(text, part) {
            return String(text).indexOf(part) >= 0
        }

        function count(list) {
            return list && list.length ? list.length : 0
        }

        function own(map, key) {
            return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined
        }

        function copy(list) {
            var result = []
            for (var i = 0; i < list.length; ++i)
                result.push(list[i])
            return result
        }

        function findById(list, id) {
            for (var i = 0; i < list.length; ++i) {
                if (list[i] && list[i].id === id)
                    return list[i]
            }
            return null
        }

        function newSceneInfo() {
            return { medias: [], tracks: {}, states: [], first: null, transitions: [], animations: [],
                     nodes: [], camera: "" }
        }

        function scanNode(node, res) {
            var name = node.name
            var lowered = name.toLowerCase()
            if (lowered.charAt(0) === "!")
                lookAtCamera(node)
            var material = node.model ? node.model.material : null
            if (material && material.name.charAt(0) === "!")
                material.overlay = true
            if (root.isSpec(lowered) || root.isItem(lowered))
                res.nodes.push({ node: node, local: false })
            if (material && (root.isSpec(lowered) || root.isItem(material.name)))
                res.medias.push(name)
            var tracks = node.animationTracks
            for (var i = 0; i < tracks.length; ++i)
                scanTrack(node, tracks[i], res)
        }

        // Turns the node to the camera now and whenever it or the camera
        // moves. A later scan of the same scene connects nothing twice.
        function lookAtCamera(node) {
            node.lookAtCamera()
            if (node.kinosetLooksAtCamera === true)
                return
            node.kinosetLooksAtCamera = true
            node.worldPositionChanged.connect(node.lookAtCamera)
            node.rotationChanged.connect(node.lookAtCamera)
            if (root.cameraNode)
                root.cameraNode.worldPositionChanged.connect(node.lookAtCamera)
        }

        function scanTrack(node, track, res) {
            if (track.name.indexOf("$loop") === 0 || node.name.indexOf("$loop") === 0) {
                res.animations.push({ track: track, loop: true })
                return
            }
            var to = addState(res, node, track, 1)
            var from = track.duration <= 1 ? to : addState(res, node, track, 0)
            res.transitions.push({ from: from, to: to, track: track, group: node.name })
            res.tracks[track.name] = track
        }

        // The state of the end (t = 1) or the start (t = 0) of a track: its
        // id, name and order come from the track's name; an id recorded
        // before (by any node) is shared.
        function addState(res, node, track, t) {
            var name = ""
            var id = ""
            var order
            var trackName = track.name
            if (trackName) {
                var parts = trackName.split("_to_")
                if (parts.length === 2) {
                    id = parts[t].trim()
                    var number = /^[+-]?[0-9]+/.exec(id)
                    if (number) {
                        order = parseInt(number[0], 10)
                        name = root.autoNamePrefix + order
                    } else {
                        name = id
                        order = id
                    }
                } else {
                    var trimmed = trackName.trim()
                    name = t ? trimmed : trimmed + "-0"
                    id = trimmed + (t ? "1" : "0")
                    order = id
                }
            }
            if (!name) {
                name = root.autoNamePrefix + (1 + res.states.length)
                id = name
                order = name
            }
            for (var i = 0; i < res.states.length; ++i) {
                if (String(res.states[i].id) === String(id))
                    return res.states[i].id
            }
            res.states.push({ id: id, name: name, group: node.name === res.first ? "" : node.name,
                              track: track, time: track.duration * t, order: order })
            return id
        }

        function finishSceneInfo(res) {
            var camera = studioScene.defaultCamera.node
            res.size = studioScene.distance / 200000
            res.nodes.sort(function (a, b) { return root.asort(a.node.name, b.node.name) })
            res.nodes.unshift({ node: camera, local: true })
            res.camera = camera.name
            res.states.sort(compareOrder)
            res.medias.sort(function (a, b) { return root.asort(a, b) })
            root.animations.model = res.animations
        }

        // Numbers by value, texts by character codes, a number and a text as
        // numbers. A number and a text that reads as no number do not
        // compare; the number comes first, which keeps the order of the
        // words among themselves whatever the sort compares.
        function compareOrder(a, b) {
            var x = a.order
            var y = b.order
            if (x < y)
                return -1
            if (y < x)
                return 1
            var wordX = typeof x === "string" && isNaN(x)
            var wordY = typeof y === "string" && isNaN(y)
            if (typeof x === "number" && wordY)
                return -1
            if (wordX && typeof y === "number")
                return 1
            return 0
        }

        function isDigits(run) {
            var c = run.charAt(0)
            return c >= "0" && c <= "9"
        }

        // '12' is 12; a run with a leading zero stands behind the decimal
        // point: '007' is 0.007.
        function runValue(run) {
            return run.charAt(0) === "0" ? parseFloat("0." + run) : parseInt(run, 10)
        }

        // The base pose of node entry j, read anew only where the state's
        // track can have moved it (the track's node and its subtree) and for
        // look-at nodes, which turn whenever the camera moves. Records of
        // one node share these copies while its pose stays; record vectors
        // are only ever replaced, never changed in place.
        function baseOf(bases, j, node, moved) {
            var base = bases[j]
            if (!base) {
                base = bases[j] = { name: node.name, ancestors: [], lookAt: node.name.charAt(0) === "!" }
                for (var n = node; n; n = n.parentNode)
                    base.ancestors.push(n)
            } else if (!base.lookAt && !(moved && base.ancestors.indexOf(moved) >= 0)) {
                return base
            }
            var camera = node.camera
            base.local = !!camera
            base.fov0 = camera ? camera.fov : 0
            base.pos0 = node.position.times(1)
            base.rot0 = Scene3DUtils.quaternionToEulerAngles(node.rotation)
            base.scl0 = node.scale.times(1)
            return base
        }

        // New records start from the neutral offsets, shared like the bases
        // (a studio holds one record per state and node entry).
        function prepareStateNode(state, base, neutral) {
            var record = own(state.nodes, base.name)
            if (!record) {
                // A new record is made whole at once, as the lines below
                // complete one that exists.
                state.nodes[base.name] = { local: base.local, pos: neutral.pos, rot: neutral.rot, scl: neutral.scl,
                                           fov: base.fov0, op: 1, pos0: base.pos0, rot0: base.rot0,
                                           scl0: base.scl0, fov0: base.fov0, op0: 1 }
                return
            }
            record.local = base.local
            if (record.fov === 0)
                record.fov = base.fov0
            record.pos0 = base.pos0
            record.rot0 = base.rot0
            record.scl0 = base.scl0
            record.fov0 = base.fov0
            record.op0 = 1
        }

        // Variant sets in order of first appearance of their titles, titles
        // that are plain whole numbers first, in ascending order.
        function variantSets() {
            var byTitle = {}
            var titles = []
            for (var i = 0; i < root.nodeStates.length; ++i) {
                var nodeState = root.nodeStates[i]
                if (!nodeState || !nodeState.node || !nodeState.node.name)
                    continue
                var name = nodeState.node.name
                var at = name.indexOf("@")
                var title = at >= 0 ? name.substring(0, at) : name
                if (title === "" || title === "!")
                    title = name
                var set = own(byTitle, title)
                if (!set) {
                    set = byTitle[title] = []
                    titles.push(title)
                }
                set.push(nodeState)
            }
            var numeric = []
            var others = []
            for (var t = 0; t < titles.length; ++t)
                (/^(0|[1-9][0-9]*)$/.test(titles[t]) ? numeric : others).push(titles[t])
            numeric.sort(function (a, b) { return parseInt(a, 10) - parseInt(b, 10) })
            var sets = []
            var ordered = numeric.concat(others)
            for (var k = 0; k < ordered.length; ++k)
                sets.push(byTitle[ordered[k]])
            return sets
        }

        // Leaves the first enabled variant of a set shown and hides the
        // others, when more than one is enabled. Two node states of one node
        // (a camera whose name also marks it controllable) are one variant.
        function enableOneVariant(set) {
            if (set.length < 2)
                return
            var enabled = []
            for (var i = 0; i < set.length; ++i) {
                if (set[i].node.enabled && enabled.indexOf(set[i].node) < 0)
                    enabled.push(set[i].node)
            }
            if (enabled.length < 2)
                return
            var shown = enabled[0]
            shown.setEnabledRecursive(true)
            for (var j = 0; j < set.length; ++j) {
                if (set[j].node !== shown)
                    set[j].node.setEnabledRecursive(false)
            }
        }

        function stateObjectModel(states) {
            var model = []
            for (var i = 0; i < states.length; ++i) {
                var state = states[i]
                model.push({ id: state.id, group: state.group, track: state.track, time: state.time })
            }
            return model
        }

        // A pair of opposite transitions, or a transition from a state to
        // itself, is not reversible.
        function markIrreversible(list) {
            var pairs = {}
            for (var i = 0; i < list.length; ++i)
                pairs[String(list[i].from) + "\n" + String(list[i].to)] = true
            for (var j = 0; j < list.length; ++j) {
                if (own(pairs, String(list[j].to) + "\n" + String(list[j].from)))
                    list[j].noreversible = true
            }
        }

        // Group name -> { states, transitions }, in order of first appearance.
        function collectGroups() {
            var groups = { names: [], lists: {} }
            function listsOf(name) {
                var lists = own(groups.lists, name)
                if (!lists) {
                    lists = groups.lists[name] = { states: [], transitions: [] }
                    groups.names.push(name)
                }
                return lists
            }
            for (var i = 0; i < root.stateInstances.count; ++i) {
                var state = root.stateInstances.objectAt(i)
                if (state)
                    listsOf(state.group ? state.group : "").states.push(state)
            }
            for (var j = 0; j < root.transInstances.count; ++j) {
                var transition = root.transInstances.objectAt(j)
                var animation = transition && transition.animations.length > 0 ? transition.animations[0] : null
                var track = animation ? animation.track : null
                if (track && track.controller && track.controller.node)
                    listsOf(track.controller.node.name).transitions.push(transition)
            }
            return groups
        }

        function fillGroups(groups) {
            var built = []
            var kept = []
            for (var i = 0; i < groups.names.length; ++i) {
                var name = groups.names[i]
                var lists = groups.lists[name]
                var created = false
                var group = name === "" ? root : own(root.stateGroups, name)
                if (!group) {
                    group = createGroup()
                    if (!group)
                        continue
                    root.stateGroups[name] = group
                    created = true
                }
                var previous = group.state
                group.groupName = name
                group.states = lists.states
                group.transitions = lists.transitions
                group.kinoset = root
                if (created)
                    group.initAnimation()
                group.updateGroupStates()
                built.push(group)
                if (previous !== "" && group.state === "" && group.stateNames.indexOf(previous) >= 0)
                    kept.push({ group: group, name: name, state: previous })
            }
            keepStates(kept)
            // A group left out keeps no State or Transition that this
            // building has replaced.
            for (var j = 0; j < builtGroups.length; ++j) {
                var old = builtGroups[j]
                if (built.indexOf(old) >= 0)
                    continue
                old.states = []
                old.transitions = []
                old.updateGroupStates()
            }
            builtGroups = built
        }

        // A StateGroup leaves its state when its list of states is replaced,
        // so a group that existed before selects its state again, silently.
        // The current group comes last: the node states end up holding its
        // state, and the current group and state name stay as they were.
        function keepStates(kept) {
            if (kept.length === 0)
                return
            var groupName = root.stateGroupName
            var stateName = root.stateName
            kept.sort(function (a, b) { return (a.name === groupName) - (b.name === groupName) })
            for (var i = 0; i < kept.length; ++i)
                kept[i].group.setState(kept[i].state, 0)
            root.stateGroupName = groupName
            root.stateName = stateName
        }

        function createGroup() {
            if (!groupComponent)
                groupComponent = Qt.createComponent("KsStateGroup.qml")
            if (groupComponent.status !== Component.Ready) {
                console.error(groupComponent.errorString())
                return null
            }
            return groupComponent.createObject(root)
        }

        function groupOf(state) {
            var group = root.stateGroups && state.group ? own(root.stateGroups, state.group) : undefined
            return group ? group : root
        }

        // The host's own media nodes stand for their names: two media nodes
        // on one surface would fight over its materials.
        function withoutHostMediaNodes(names) {
            var taken = {}
            for (var i = 0; i < root.mediaNodes.length; ++i) {
                var node = root.mediaNodes[i]
                if (node && node.name)
                    taken[node.name] = true
            }
            return names.filter(function (name) { return !taken.hasOwnProperty(name) })
        }

        // One media node per listed name, per scanned name while the host
        // declares none, or none; made anew only when the names change.
        function updateMediaModel() {
            var names = []
            if (root.medias)
                names = withoutHostMediaNodes(String(root.medias).split(","))
            else if (root.mediaNodes.length === 0 && root.info.medias)
                names = copy(root.info.medias)
            var key = JSON.stringify(names)
            if (key === mediaKey)
                return
            mediaKey = key
            root.mediaInstances.model = names
        }

        function controlsOf(list) {
            var result = []
            for (var i = 0; list && i < list.length; ++i) {
                var record = list[i]
                var group = record && record.group && root.stateGroups ? own(root.stateGroups, record.group)
                                                                        : undefined
                if (group && group.stateNames.length === 2 && record.name === group.stateName)
                    continue
                result.push(record)
            }
            return result
        }

        // Icons, the control data and the settings record. Control data and
        // settings come from files that people edit and copy between
        // machines: a member of the wrong type is skipped with a warning, and
        // a control file that gave warnings is kept as "control.json.bak"
        // before a save replaces it.
        property bool controlFileFaulty: false

        // The icon cache directory of the scene, made while controls are
        // created; worked out again whenever sceneSource or createControls
        // change.
        function iconCacheDir(dir, create) {
            if (create && !Serialization.isFileExists(dir))
                Serialization.createDirectory(dir)
            return dir
        }

        // A state's name as the file-name part of its icon: separators, ":",
        // "~" (a separator in the cache form) and runs of dots become "_", so
        // that no name leads an icon out of the icon directory or the cache.
        function iconFileName(name) {
            var text = name === undefined || name === null ? "" : String(name)
            text = text.replace(/[\/\\:~]/g, "_").replace(/\.\.+/g, "_")
            return text !== "" ? text : "_"
        }

        // The place in the icon directory of an icon in the scene's cache
        // directory, kept apart from fromCache: a "~" in the scene's path
        // would not come back from the cache form, and the icon would be
        // lost with the cache directory.
        function fromIconCache(icon) {
            var dir = toCache(iconDir)
            var text = String(icon)
            return text.indexOf(dir) === 0 ? iconDir + text.substring(dir.length) : fromCache(text)
        }

        function isRecord(value) {
            return value !== null && typeof value === "object" && !Array.isArray(value)
        }

        function isVector(value) {
            return isRecord(value) && typeof value.x === "number" && typeof value.y === "number"
                    && typeof value.z === "number"
        }

        function text(value, fallback) {
            return typeof value === "string" || typeof value === "number" ? String(value) : fallback
        }

        function warnControlData(source, problem) {
            console.warn(source + ": " + problem)
            if (createFile)
                controlFileFaulty = true
        }

        function readControlFile() {
            controlFileFaulty = false
            if (!Serialization.isFileExists(controlUrl))
                return null
            var data = Serialization.readFromJsonFile(controlUrl)
            if (isRecord(data))
                return data
            console.warn("Can't read the control file " + controlUrl + ": it does not hold a JSON object."
                         + " The states of the scene are used; the file is kept as control.json.bak"
                         + " when a save replaces it.")
            controlFileFaulty = true
            return null
        }

        // Before the first write over a control file that could not be read
        // whole, keeps a copy of it beside; false when that copy failed, so
        // that the file is not replaced.
        function keepFaultyControlFile() {
            if (!controlFileFaulty || !Serialization.isFileExists(controlUrl)) {
                controlFileFaulty = false
                return true
            }
            var backup = controlUrl + ".bak"
            if (!Serialization.copyFile(controlUrl, backup)) {
                console.error("Can't keep the control file " + controlUrl + " as " + backup
                              + "; it is not replaced")
                return false
            }
            controlFileFaulty = false
            return true
        }

        // Runs for every pose of every state on each save: the vectors are
        // copied inline rather than through vector().
        function storedState(state) {
            var poses = {}
            var nodes = state.nodes
            for (var key in nodes) {
                var record = nodes[key]
                var p = record.pos, r = record.rot, s = record.scl
                var pose = { pos: Qt.vector3d(p.x, p.y, p.z), rot: Qt.vector3d(r.x, r.y, r.z),
                             scl: Qt.vector3d(s.x, s.y, s.z) }
                if (record.fov)
                    pose.fov = record.fov
                else
                    pose.op = record.op
                poses[key] = pose
            }
            var stored = { id: state.id, name: state.name, group: state.group,
                           track: state.track ? state.track.name : "", time: state.time,
                           order: state.order, nodes: poses }
            if (state.icon && isExternalUrl(state.icon))
                stored.icon = state.icon
            return stored
        }

        function storedList(data, member, source) {
            var list = data[member]
            if (list === undefined || list === null)
                return null
            if (!Array.isArray(list)) {
                warnControlData(source, "'" + member + "' is not a list; skipped")
                return null
            }
            return list
        }

        function trackNamed(name) {
            if (typeof name !== "string" || name === "" || !info.tracks || !info.tracks.hasOwnProperty(name))
                return null
            return info.tracks[name]
        }

        function loadNodes(data, source) {
            var list = storedList(data, "nodes", source)
            if (!list)
                return
            // The first node entry of each name.
            var entries = {}
            var scanned = info.nodes ? info.nodes : []
            for (var j = 0; j < scanned.length; ++j) {
                var name = scanned[j].node ? scanned[j].node.name : undefined
                if (name !== undefined && !entries.hasOwnProperty(name))
                    entries[name] = scanned[j]
            }
            for (var i = 0; i < list.length; ++i) {
                var stored = list[i]
                if (!isRecord(stored) || typeof stored.node !== "string") {
                    warnControlData(source, "a stored node has no node name; skipped")
                    continue
                }
                if (!entries.hasOwnProperty(stored.node))
                    continue
                var entry = entries[stored.node]
                if (typeof stored.local === "boolean")
                    entry.local = stored.local
                if (stored.hidden === true) {
                    entry.node.setEnabledRecursive(false)
                    entry.hidden = true
                } else if (!entry.node.enabled) {
                    entry.node.setEnabledRecursive(true)
                }
            }
        }

        // Runs for every pose of every state in the control file: the text of
        // a warning is made only when it is given.
        function loadPose(stored, id, key, source) {
            if (!isRecord(stored) || !isVector(stored.pos) || !isVector(stored.rot) || !isVector(stored.scl)) {
                warnControlData(source, "state '" + id + "': the pose of '" + key + "' is not a pose with numbers"
                                + " x, y and z in pos, rot and scl; skipped")
                return null
            }
            var p = stored.pos, r = stored.rot, s = stored.scl, op = stored.op, fov = stored.fov
            return { local: false,
                     pos: Qt.vector3d(p.x, p.y, p.z),
                     rot: Qt.vector3d(r.x, r.y, r.z),
                     scl: Qt.vector3d(s.x, s.y, s.z),
                     op: typeof op === "number" ? op : 1,
                     fov: typeof fov === "number" ? fov : 0 }
        }

        function loadState(stored, source) {
            if (!isRecord(stored)) {
                warnControlData(source, "a stored state is not an object; skipped")
                return null
            }
            var id = text(stored.id, "")
            if (id === "") {
                warnControlData(source, "a stored state has no id; skipped")
                return null
            }
            var nodes = {}
            var poses = stored.nodes
            if (isRecord(poses)) {
                for (var key in poses) {
                    var pose = loadPose(poses[key], id, key, source)
                    if (pose)
                        nodes[key] = pose
                }
            } else if (stored.nodes !== undefined && stored.nodes !== null) {
                warnControlData(source, "state '" + id + "': 'nodes' is not an object; skipped")
            }
            var track = trackNamed(stored.track)
            var state = { id: id, name: text(stored.name, id),
                          group: track ? track.controller.node.name : "root", track: track,
                          time: typeof stored.time === "number" ? stored.time : 0,
                          order: text(stored.order, ""), nodes: nodes }
            if (typeof stored.icon === "string" && stored.icon !== "")
                state.icon = stored.icon
            return state
        }

        function loadStoredStates(data, source) {
            var list = storedList(data, "states", source)
            if (!list)
                return
            var states = []
            for (var i = 0; i < list.length; ++i) {
                var state = loadState(list[i], source)
                if (state)
                    states.push(state)
            }
            info.states = states
        }

        function loadTransitions(data, source) {
            var list = storedList(data, "transitions", source)
            if (!list)
                return
            var transitions = []
            for (var i = 0; i < list.length; ++i) {
                var stored = list[i]
                if (!isRecord(stored) || text(stored.from, "") === "" || text(stored.to, "") === "") {
                    warnControlData(source, "a stored transition has no from or to; skipped")
                    continue
                }
                transitions.push({ from: String(stored.from), to: String(stored.to),
                                   track: trackNamed(stored.track) })
            }
            info.transitions = transitions
        }

        // A number of the settings record; undefined when absent or null,
        // and, with a warning, when it is not a number.
        function setting(record, key, where) {
            var value = record[key]
            if (value === undefined || value === null)
                return undefined
            if (typeof value !== "number") {
                console.warn("Settings record: '" + (where ? where + "." : "") + key + "' is not a number; ignored")
                return undefined
            }
            return value
        }

        // opacityTime: the record-level value, already read.
        function loadGroupSettings(data, opacityTime) {
            var groups = data.groups
            if (groups === undefined || groups === null)
                return
            if (!isRecord(groups)) {
                console.warn("Settings record: 'groups' is not an object; ignored")
                return
            }
            var duration = setting(data, "transition_duration")
            var type = setting(data, "transition_type")
            for (var name in groups) {
                if (!stateGroups || !stateGroups.hasOwnProperty(name))
                    continue
                var member = groups[name]
                if (!isRecord(member)) {
                    console.warn("Settings record: 'groups." + name + "' is not an object; ignored")
                    continue
                }
                var group = stateGroups[name]
                if (opacityTime)
                    group.opacityTime = opacityTime
                if (duration)
                    group.transition_duration = duration
                if (type)
                    group.transition_type = type
                var where = "groups." + name
                var value = setting(member, "opacityTime", where)
                if (value)
                    group.opacityTime = value
                value = setting(member, "transition_duration", where)
                if (value)
                    group.transition_duration = value
                value = setting(member, "transition_type", where)
                if (value)
                    group.transition_type = value
                if (member.state)
                    group.setState(String(member.state), 0)
            }
        }
    }

    Component.onCompleted: {
        if (controls === undefined)
            controls = states.length === 0 && transitions.length === 0 ? "auto" : ""
    }
    // The initial value of sceneControls is announced while the studio is
    // created; controlModel keeps its derived value until the first real
    // assignment.
    onSceneControlsChanged: {
        if (d.created)
            controlModel = d.controlsOf(sceneControls)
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
    }

    // One State per state record. Entering it puts the record's track at the
    // record's time point.
    Instantiator {
        id: stateObjects
        model: []

        State {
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

    // One Transition per transition record, playing the record's track.
    Instantiator {
        id: transitionObjects
        model: []

        Transition {
            from: modelData.from
            to: modelData.to
            reversible: !modelData.noreversible

            // With an id the animation exists from the start; without one Qt
            // creates a transition's animations only when it first runs, and
            // the group could not read their durations before.
            NodeAnimation {
                id: trackAnimation
                track: modelData.track ? modelData.track : null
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

    // One media node per media surface name.
    Instantiator {
        id: mediaObjects
        model: []
        onObjectAdded: d.createdMediaNodes = d.instantiated(mediaObjects)
        onObjectRemoved: d.createdMediaNodes = d.instantiated(mediaObjects)

        MediaNode {
            name: modelData
            nodeName: modelData
        }
    }

    // One node state per node entry, in order; the first is the camera's.
    Instantiator {
        id: nodeStateObjects
        model: root.nodes
        // Runs once every property of the studio has its initial value.
        Component.onCompleted: d.created = true

        NodeState {
            id: nodeState
            node: modelData.node
            local: !!modelData.local
            kinoset: root
            Component.onCompleted: root.nodeStates.push(nodeState)
        }
    }
}
