import QtQuick 2.11

// Selects one state of the studio or of one of its groups, and shows whether
// that state is current, whether a transition to it is available or playing,
// and the transition's progress. The studio is the ambient name `kinoset`
// (the enclosing panel's property, or a name of the declaring document).
ImageButton {
    id: root

    property int index: -1
    property string stateGroup: ""
    property string state: ""

    readonly property QtObject object: d.findObject(d.studio, stateGroup)
    readonly property bool clickable: !d.studio || !d.studio.enableTransitions
        || (!!object && object.stateChangeEnabled && (object.disabledStates || []).indexOf(state) < 0)
    readonly property bool isPlaying: !!object && state !== "" && object.state === state
        && object.hasRunningTransition
    readonly property var stateNames: object && object.stateNames ? object.stateNames : []
    readonly property bool isToggle: stateNames.length === 2

    dimmed: !clickable && !dimmingDelay.running
    dimmedGroup: !!d.studio && stateGroup !== "" && stateGroup !== d.studio.stateGroupName
        && d.keyCount(d.studio.stateGroups) > 1
    highlighted: (state !== "" && !!object && object.state === state) || isToggle

    overlay: Item {
        anchors.fill: parent
        StateIcon {
            object: root.object
            state: root.state
            isPlaying: root.isPlaying
        }
        ProgressIndicator {
            value: root.isPlaying ? root.object.transitionProgress : 0
        }
    }

    onClickableChanged: {
        if (!clickable && d.studio && d.studio.stateGroups)
            dimmingDelay.start()
    }

    onClicked: {
        if (!object)
            return
        if (clickable || clickWindow.running)
            object.setState(state, clickable ? d.transitionFlag() : false)
        clickWindow.start()
    }

    QtObject {
        id: d

        // null where nothing provides the ambient name.
        readonly property QtObject studio: typeof kinoset !== "undefined" ? kinoset : null

        function findObject(studio, group) {
            if (!studio)
                return null
            if (group === "")
                return studio
            if (studio[group])
                return studio[group]
            if (studio.stateGroups && studio.stateGroups[group])
                return studio.stateGroups[group]
            return null
        }


        function keyCount(record) {
            return record ? Object.keys(record).length : 0
        }

        function transitionFlag() {
            return root.object.enableTransitions !== undefined ? root.object.enableTransitions : true
        }
    }

    // Neither timer is extended by a later start: start() on a running
    // Timer does nothing.
    Timer {
        id: dimmingDelay
        objectName: "dimmingDelay"
        interval: 300
    }

    Timer {
        id: clickWindow
        objectName: "clickWindow"
        interval: 300
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: {
            if (root.object)
                root.object.setState(root.state, false)
        }
    }
}
