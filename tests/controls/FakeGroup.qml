import QtQuick 2.11

// A state group as the buttons see it, with every member they read and a
// record of the setState calls they make. Used as the studio too (the
// studio is a group with a few members more).
QtObject {
    property string state: ""
    property var stateNames: []
    property bool stateChangeEnabled: true
    property var disabledStates: []
    property bool hasRunningTransition: false
    property real transitionProgress: 0
    property var hasTransitionToState: ({})
    property var calls: []

    // Studio members.
    property bool enableTransitions: true
    property var stateGroups: null
    property string stateGroupName: ""
    property QtObject skinStateGroup: null
    property var controlModel: []
    property real outputAspect: 16 / 9
    property var moves: []

    function setState(value, transition) {
        var list = calls
        list.push({ state: value, transition: transition })
        calls = list
    }

    function moveState(from, to) {
        var list = moves
        list.push([from, to])
        moves = list
    }
}
