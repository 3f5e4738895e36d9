import QtQuick 2.0
import Scene3D 1.0
import Kinoset 1.0

// An authored virtual set: the example studio scene, with the states and
// transitions written here instead of derived from the scene. The studio only
// switches them; it builds no controls and writes no control file.
//
// Each state poses the camera (and the door) by moving a track's controller
// to a time point; each transition plays the track between two of them.
Kinoset {
    id: studio

    readonly property bool ready: status === Scene.Ready
    readonly property var doorNode: ready ? __kinosetScene.findNode("Door") : null
    readonly property var lightBars: ready ? __kinosetScene.findNode("LightBars") : null
    // Tracks of the scene's camera: '1_to_2' (wide to left) and '2_to_3'
    // (left to right).
    readonly property var wideToLeft: cameraNode ? cameraNode.animationTracks[0] : null
    readonly property var leftToRight: cameraNode ? cameraNode.animationTracks[1] : null
    // Door track 'Open_to_Shut': open at its start, shut at its end.
    readonly property var doorTrack: doorNode ? doorNode.animationTracks[0] : null
    property alias skinGroup: skins

    sceneSource: Qt.resolvedUrl("../studio/studio.gltf")
    skinStateGroup: skins
    disabledStates: ["Backstage"]

    // Once the tracks exist, time the transitions and pose the current state.
    onReadyChanged: {
        if (!ready)
            return
        initAnimation()
        setState(state, 0)
    }
    onStateRunning: function(run, stateName) {
        p("state running " + run + " " + stateName)
    }

    // Takes the states' changes while the scene is not loaded yet.
    QtObject {
        id: notLoaded
        property vector2d animationState
        property bool enabled: true
    }

    states: [
        State {
            name: "Wide"
            PropertyChanges {
                target: studio.wideToLeft ? studio.wideToLeft.controller : notLoaded
                animationState: Qt.vector2d(0, 0)
            }
        },
        State {
            name: "Left"
            PropertyChanges {
                target: studio.wideToLeft ? studio.wideToLeft.controller : notLoaded
                animationState: Qt.vector2d(0, studio.wideToLeft ? studio.wideToLeft.duration : 0)
            }
        },
        State {
            name: "Right"
            PropertyChanges {
                target: studio.leftToRight ? studio.leftToRight.controller : notLoaded
                animationState: Qt.vector2d(1, studio.leftToRight ? studio.leftToRight.duration : 0)
            }
            QtQuickStateChangesList {
                PropertyChanges {
                    target: studio.doorTrack ? studio.doorTrack.controller : notLoaded
                    animationState: Qt.vector2d(0, 0)
                }
            }
        },
        State {
            name: "Backstage"
        }
    ]

    // The animations carry ids: Qt creates a transition's animations without
    // one only when the transition first runs, too late to time it.
    transitions: [
        Transition {
            from: "Wide"
            to: "Left"
            reversible: true
            NodeAnimation { id: wideToLeftAnimation; track: studio.wideToLeft }
        },
        Transition {
            from: "Left"
            to: "Right"
            NodeAnimation { id: leftToRightAnimation; track: studio.leftToRight }
            NodeAnimation { id: doorAnimation; track: studio.doorTrack }
        }
    ]

    KsStateGroup {
        id: skins
        states: [
            State { name: "Day" },
            State {
                name: "Night"
                PropertyChanges { target: studio.lightBars ? studio.lightBars : notLoaded; enabled: false }
                // The window's glass goes dim and the left screen shows the
                // night poster.
                NodeOpacityChange { nodeName: "GlassPanel"; opacity: 0.3 }
                NodeTextureChange {
                    nodeName: "Screen_Left"
                    meshIndex: 0
                    textureSource: Qt.resolvedUrl("night-poster.png")
                }
            }
        ]
    }
}
