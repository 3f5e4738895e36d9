import QtQuick 2.11

// Switches a group between two states, showing the icon of the state the
// group is in. The studio is the ambient name `kinoset`.
ImageButton {
    id: root

    property int index: -1
    property string stateGroup: ""
    property string state1: ""
    property string state2: ""
    property url iconSource1
    property url iconSource2

    readonly property QtObject object: !d.studio ? null
        : stateGroup === "" ? d.studio : (d.studio[stateGroup] || null)
    readonly property bool isPlaying: !!object && state1 !== "" && state2 !== ""
        && (object.state === state1 || object.state === state2) && object.hasRunningTransition
    readonly property bool isSecondState: !!object && state2 !== "" && object.state === state2
    readonly property string nextState: isSecondState ? state1 : state2

    iconSource: isSecondState ? iconSource2 : iconSource1
    enabled: !!object && object.stateChangeEnabled && (object.disabledStates || []).indexOf(nextState) < 0

    overlay: Item {
        anchors.fill: parent
        StateIcon {
            object: root.object
            state: root.nextState
            isPlaying: root.isPlaying
        }
        ProgressIndicator {
            value: root.object && root.isPlaying ? root.object.transitionProgress : 0
        }
    }

    onClicked: {
        if (object)
            object.setState(nextState, true)
    }

    QtObject {
        id: d
        readonly property QtObject studio: typeof kinoset !== "undefined" ? kinoset : null
    }
}
