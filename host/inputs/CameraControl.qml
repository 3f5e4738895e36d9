import QtQuick 2.11

// The input's control of its real camera head. Off unless the host turns
// it on; velocities are signed, 0 stops.
QtObject {
    property bool enabled: false
    property real panVelocity: 0
    property real tiltVelocity: 0
    property real zoomVelocity: 0
    property QtObject limits: QtObject {
        property real minPanAngle: -170
        property real maxPanAngle: 170
        property real maxTiltAngle: 90
        property real minZoomValue: 0
        property real maxZoomValue: 16384
    }
}
