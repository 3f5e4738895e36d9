import QtQuick 2.11

// The marks in a button's top-left corner: a transition to `state` is
// available (amber) or playing (green), or the button is disabled.
Item {
    id: root

    property QtObject object: null
    property string state: ""
    property bool isPlaying: false

    anchors.fill: parent

    Image {
        objectName: "transitionMark"
        source: root.isPlaying ? "icons/playing_transition.png" : "icons/transition.png"
        visible: root.isPlaying || (root.enabled && !!root.object && !!root.object.hasTransitionToState
                                    && root.object.hasTransitionToState[root.state] === true)
    }

    Image {
        objectName: "disabledMark"
        source: "icons/disabled.png"
        visible: !root.enabled && !root.isPlaying
    }
}
