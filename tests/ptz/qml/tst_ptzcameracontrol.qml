import QtQuick 2.11
import QtTest 1.1
import PTZCameraControl 1.0

// The module as documents use it: the tracker configured by its grouped
// connection property, and the head's command side.
TestCase {
    id: testCase
    name: "PTZCameraControl"

    Component {
        id: trackerComponent
        PTZCamera {
            property var settings: ({})
            protocol: PTZCamera.FreeD
            connectionType: PTZCamera.Network
            connection.address: ":" + settings.port
        }
    }

    Component {
        id: controlComponent
        PTZControl {}
    }

    function test_trackerWithoutPortDoesNotListen() {
        ignoreWarning("FreeD tracker: port 'undefined' of address ':undefined' is out of range (1 to 65535); not tracking")
        var tracker = createTemporaryObject(trackerComponent, testCase)
        verify(tracker)
        compare(tracker.protocol, PTZCamera.FreeD)
        compare(tracker.connectionType, PTZCamera.Network)
        compare(tracker.connection.address, ":undefined")
        compare(tracker.listening, false)
        compare(tracker.errorString, "FreeD tracker: port 'undefined' of address ':undefined' is out of range (1 to 65535); not tracking")
        compare(tracker.panPosition, 0)
        compare(tracker.zoomRatio, 0)
        compare(tracker.reportCount, 0)
        compare(tracker.droppedCount, 0)

        // Switching off clears the message.
        tracker.enabled = false
        compare(tracker.errorString, "")
    }

    function test_controlVelocitiesAndLimits() {
        var control = createTemporaryObject(controlComponent, testCase)
        verify(control)
        compare(control.enabled, true)
        compare(control.moving, false)
        control.panVelocity = -0.4
        control.zoomVelocity = 5.12
        compare(control.panVelocity, -0.4)
        compare(control.zoomVelocity, 5.12)
        compare(control.moving, true)
        control.tiltVelocity = NaN
        compare(control.tiltVelocity, 0)

        control.limits.minPanAngle = -120
        control.limits.maxPanAngle = 121.5
        control.limits.maxTiltAngle = 30
        control.limits.minZoomValue = 100
        control.limits.maxZoomValue = 15000
        compare(control.limits.minPanAngle, -120)
        compare(control.limits.maxPanAngle, 121.5)
        compare(control.limits.maxTiltAngle, 30)
        compare(control.limits.minZoomValue, 100)
        compare(control.limits.maxZoomValue, 15000)

        control.stop()
        compare(control.panVelocity, 0)
        compare(control.zoomVelocity, 0)
        compare(control.moving, false)
    }
}
