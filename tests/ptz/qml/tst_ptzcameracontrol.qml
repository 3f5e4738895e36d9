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

    Component {
        id: senderComponent
        FreeDSender {}
    }

    Component {
        id: listenerComponent
        PTZCamera {
            property var seen: []
            onPtzUpdated: seen.push([panPosition, tiltPosition, zoomRatio, focus, cameraId])
        }
    }

    function test_reportsFromQml() {
        var sender = createTemporaryObject(senderComponent, testCase, { cameraId: 7 })
        var port = sender.freePort()
        verify(port > 0)
        var tracker = createTemporaryObject(listenerComponent, testCase)
        tracker.connection.address = ":" + port
        verify(tracker.listening)
        sender.address = "127.0.0.1:" + port

        verify(sender.send(30, -12.5, 16384, 2048))
        tryCompare(tracker, "reportCount", 1)
        compare(tracker.seen, [[30, -12.5, 16384, 2048, 7]])

        // Camera 9, pan 45, zoom 8192, its checksum one too high.
        ignoreWarning(new RegExp("^FreeD tracker: dropped a datagram of 29 bytes from 127\\.0\\.0\\.1:\\d+ \\(wrong checksum\\)"))
        verify(sender.sendDatagram("D1 09 168000 000000 000000 000000 000000 000000 002000 000000 0000 B1"))
        tryCompare(tracker, "droppedChecksumCount", 1)
        compare(tracker.reportCount, 1)
        compare(tracker.panPosition, 30)
        compare(sender.sentCount, 2)
    }

    function test_senderRefusesBadAddress() {
        var sender = createTemporaryObject(senderComponent, testCase)
        ignoreWarning("FreeD sender: port '70000' of address ':70000' is out of range (1 to 65535)")
        sender.address = ":70000"
        compare(sender.errorString, "FreeD sender: port '70000' of address ':70000' is out of range (1 to 65535)")
        compare(sender.send(0, 0, 0), false)
        compare(sender.sentCount, 0)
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
