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
    readonly property alias status: studioScene.status
    property bool createControls: false
    property bool createFile: true
    property string loadedSignature
    property string autoNamePrefix: qsTr("State") + " "
    readonly property var currentStateId: getCurrentState()
    readonly property var cacheDir: Serialization.applicationDataDirPath + "/Scene3D/DataCache/"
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

    QtObject {
        id: d

        property var createdMediaNodes: []
        // Target of the changes of a state without a track: setting its
        // animationState poses nothing.
        property QtObject noTrack: QtObject {
            property vector2d animationState: Qt.vector2d(0, 0)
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
    }

    Component.onCompleted: {
        if (controls === undefined)
            controls = states.length === 0 && transitions.length === 0 ? "auto" : ""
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

    Instantiator {
        id: mediaObjects
        model: []
        onObjectAdded: d.createdMediaNodes = d.instantiated(mediaObjects)
        onObjectRemoved: d.createdMediaNodes = d.instantiated(mediaObjects)
    }
}
