import QtQuick 2.11
import QtQuickUtils 1.0
import HostInputs 1.0
import VideoTracking 1.0

// The simulated camera head as an input: its picture (a textured sphere
// through a zoom lens) is the input's video, the velocities that the
// input's camera control is given drive it, and it reports its pose over
// FreeD to `address` (":port" for this machine), 50 times a second.
Input {
    id: root

    property alias head: head
    property alias address: head.address

    visualContent.width: head.frameSize.width
    visualContent.height: head.frameSize.height
    visualContent.source: head
    picture: OffscreenItem {
        width: head.frameSize.width
        height: head.frameSize.height
        SimulatedHeadView { head: head; anchors.fill: parent }
    }

    property SimulatedHead _head: SimulatedHead {
        id: head
        frameSize: Qt.size(640, 360)
        // Each frame, also while still (a video's frame time keeps counting).
        onFrameChanged: {
            root.visualContent.frameCount += 1
            root.visualContent.frameTime = Math.round(root.visualContent.frameCount * 1000 / frameRate)
        }
    }

    // The calibration commands the input's control; the head follows it.
    property list<QtObject> _bindings: [
        Binding { target: head.ptzControl; property: "panVelocity"; value: root.ptzControl.panVelocity },
        Binding { target: head.ptzControl; property: "tiltVelocity"; value: root.ptzControl.tiltVelocity },
        Binding { target: head.ptzControl; property: "zoomVelocity"; value: root.ptzControl.zoomVelocity },
        Binding { target: head.ptzControl.limits; property: "minPanAngle"; value: root.ptzControl.limits.minPanAngle },
        Binding { target: head.ptzControl.limits; property: "maxPanAngle"; value: root.ptzControl.limits.maxPanAngle },
        Binding { target: head.ptzControl.limits; property: "maxTiltAngle"; value: root.ptzControl.limits.maxTiltAngle },
        Binding { target: head.ptzControl.limits; property: "minZoomValue"; value: root.ptzControl.limits.minZoomValue },
        Binding { target: head.ptzControl.limits; property: "maxZoomValue"; value: root.ptzControl.limits.maxZoomValue }
    ]
}
