import QtQuick 2.11
import Scene3D 1.0
import Joysticks 1.0

// A NodeController flown with a game controller: the left stick moves the
// node forward and sideways along its heading, the triggers up and down, the
// right stick turns it (rZ) and pitches it (rX); while button 0 is held the
// forward stick pitches instead; button 1 brings the node home at once.
NodeController {
    id: root

    property Joystick joystick: null
    property real deadZone: 10
    property real linearSensitivity: 100
    property real angularSensitivity: 50
    property real linearSensitivityK: 1
    property real angularSensitivityK: 1
    readonly property QtObject d: QtObject {
        readonly property bool pitchButtonPressed: d.button(0)
        readonly property bool resetButtonPressed: d.button(1)
        readonly property real yawAngle: root.node
            ? Scene3DUtils.quaternionToEulerAngles(root.node.rotation).y * Math.PI / 180 : 0
        readonly property real forwardSpeed: pitchButtonPressed ? 0 : valueToLinearSpeed(-d.axis("y"))
        readonly property real sideSpeed: valueToLinearSpeed(d.axis("x"))
        readonly property real upSpeed: valueToLinearSpeed(d.axis("z"))
        readonly property vector3d forwardVector: Qt.vector3d(Math.sin(yawAngle), 0, Math.cos(yawAngle))
        readonly property vector3d sideVector: forwardVector.crossProduct(Qt.vector3d(0, -1, 0)).normalized()
        readonly property vector3d forwardVelocity: forwardVector.times(forwardSpeed)
        readonly property vector3d sideVelocity: sideVector.times(sideSpeed)
        readonly property vector3d upVelocity: Qt.vector3d(0, -upSpeed, 0)
        readonly property real pitchSpeed: d.axisActive("rX") ? valueToLinearSpeed(-d.axis("rX"))
                                          : pitchButtonPressed ? valueToLinearSpeed(-d.axis("y")) : 0
        readonly property real yawSpeed: valueToAngularSpeed(d.axis("rZ"))

        function valueToLinearSpeed(value) {
            return Math.abs(value) < root.deadZone / 100 ? 0 : value * root.linearSensitivity * root.linearSensitivityK
        }

        function valueToAngularSpeed(value) {
            return Math.abs(value) < root.deadZone / 100 ? 0 : value * root.angularSensitivity * root.angularSensitivityK
        }

        // 0, false while there is no joystick.
        function axis(name) {
            return root.joystick && root.joystick[name] ? root.joystick[name].value : 0
        }

        function axisActive(name) {
            return !!root.joystick && !!root.joystick[name] && root.joystick[name].active
        }

        function button(index) {
            return !!root.joystick && !!root.joystick.buttons[index] && root.joystick.buttons[index].state
        }

        onResetButtonPressedChanged: {
            if (resetButtonPressed)
                root.restoreNodeState(false)
        }
    }

    linearVelocity: d.forwardVelocity.plus(d.sideVelocity).plus(d.upVelocity)
    angularVelocity: Qt.vector3d(d.pitchSpeed, d.yawSpeed, 0)
}
