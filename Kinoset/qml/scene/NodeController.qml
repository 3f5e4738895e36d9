import QtQuick 2.11
import Scene3D 1.0

// Flies a node at a linear and an angular velocity, integrated against the
// measured time every 5 ms, and brings it back to the pose saved when it was
// given the node, at once or over `restoreAnimationDuration` with a sine
// easing.
QtObject {
    id: root

    property bool enabled: true
    property Node node: null
    property vector3d linearVelocity: Qt.vector3d(0, 0, 0)
    property vector3d angularVelocity: Qt.vector3d(0, 0, 0)
    property real restoreAnimationDuration: 1000
    readonly property QtObject nodeState: QtObject {
        property vector3d position: Qt.vector3d(0, 0, 0)
        property quaternion rotation: Qt.quaternion(1, 0, 0, 0)
    }
    readonly property NumberAnimation restoreAnimation: NumberAnimation {
        property real t: 0
        property vector3d startPosition: Qt.vector3d(0, 0, 0)
        property vector3d finishPosition: Qt.vector3d(0, 0, 0)
        property quaternion startRotation: Qt.quaternion(1, 0, 0, 0)
        property quaternion finishRotation: Qt.quaternion(1, 0, 0, 0)

        target: root.restoreAnimation
        property: "t"
        from: 0
        to: 1
        duration: root.restoreAnimationDuration
        easing.type: Easing.InOutSine

        onTChanged: {
            if (!root.node)
                return
            root.node.position = Scene3DUtils.interpolatePosition(startPosition, finishPosition, t)
            root.node.rotation = Scene3DUtils.interpolateRotation(startRotation, finishRotation, t)
        }
    }
    readonly property Timer _timer: Timer {
        property real prevTime: -1

        interval: 5
        repeat: true
        running: true
        onTriggered: {
            var now = Date.now()
            var elapsed = prevTime < 0 ? 0 : (now - prevTime) / 1000
            if (root.node && root.enabled && elapsed > 0) {
                root.node.position = Scene3DUtils.addPosition(root.node.position, root.linearVelocity, elapsed)
                root.node.rotation = Scene3DUtils.rotateCamera(root.node.rotation, root.angularVelocity, elapsed)
            }
            prevTime = now
        }
    }

    function saveNodeState() {
        if (!node)
            return
        nodeState.position = node.position
        nodeState.rotation = node.rotation
    }

    function restoreNodeState(withAnimation) {
        if (!node)
            return
        if (!withAnimation) {
            restoreAnimation.stop()
            node.position = nodeState.position
            node.rotation = nodeState.rotation
            return
        }
        if (restoreAnimation.running)
            return
        restoreAnimation.startPosition = node.position
        restoreAnimation.startRotation = node.rotation
        restoreAnimation.finishPosition = nodeState.position
        restoreAnimation.finishRotation = nodeState.rotation
        restoreAnimation.start()
    }

    onNodeChanged: {
        restoreAnimation.stop()
        saveNodeState()
    }
}
