import QtQuick 2.11
import QtTest 1.2
import QtQuickUtils 1.0
import VideoTracking 1.0

// The module as a document uses it: tables and ranges passed as script
// values, pictures from an off-screen item's grey-level grab, and the
// simulated head's picture shown by its view.
TestCase {
    id: testCase
    name: "VideoTracking"
    when: windowShown
    visible: true
    width: 320
    height: 200

    Component {
        id: calibratorComponent
        FOVCalibrator {
            settleTime: 40
            videoCapture: TrackingVideoCapture {}
        }
    }

    Component {
        id: grabbedComponent
        OffscreenItem {
            width: 64; height: 48
            Rectangle { anchors.fill: parent; color: "#808080" }
        }
    }

    Component {
        id: headComponent
        SimulatedHead { frameSize: Qt.size(160, 90) }
    }

    Component {
        id: viewComponent
        SimulatedHeadView {}
    }

    SignalSpy { id: zoomSpy; signalName: "zoomPositionRequested" }
    SignalSpy { id: countSpy; signalName: "pointsCountChanged" }
    SignalSpy { id: requestSpy; signalName: "updateImageRequested" }

    function test_startWithScriptValues() {
        var calibrator = createTemporaryObject(calibratorComponent, testCase)
        verify(calibrator.enabled)
        zoomSpy.target = calibrator
        zoomSpy.clear()
        calibrator.setFreeDPanAngle(5)
        calibrator.setFreeDTiltAngle(0)
        calibrator.setFreeDZoom(700)
        calibrator.flushProgress()
        calibrator.startAlgorithm([[100, 40], [450, 20], [800, 5]], Qt.vector2d(100, 800),
                                  Qt.vector2d(-90, 90), Qt.vector2d(-20, 20))
        verify(calibrator.running)
        compare(calibrator.pointsCount, 3)
        zoomSpy.wait(2000)
        compare(zoomSpy.signalArguments[0][0], 100)
        calibrator.stopAlgorithm()
        verify(!calibrator.running)
        compare(calibrator.status, "Calibration stopped")
    }

    function test_grayscaleGrab() {
        var calibrator = createTemporaryObject(calibratorComponent, testCase)
        var capture = calibrator.videoCapture
        var item = createTemporaryObject(grabbedComponent, testCase)
        requestSpy.target = capture
        requestSpy.clear()
        capture.requestImage(0)
        compare(requestSpy.count, 1)
        compare(requestSpy.signalArguments[0][0], TrackingVideoCapture.InputImage)
        capture.updateImage(item.grabToImageGrayscale())
        compare(capture.imageCount, 1)
        compare(capture.resolution, Qt.size(64, 48))
    }

    function test_simulatedHeadPicture() {
        var head = createTemporaryObject(headComponent, testCase)
        var capture = createTemporaryObject(calibratorComponent, testCase).videoCapture
        capture.updateImage(head.grabToImageGrayscale())
        compare(capture.resolution, Qt.size(160, 90))
        // The frame time counts frames while the head stands still.
        var frame = head.frameTime
        tryVerify(function() { return head.frameTime > frame + 2 })
        // Narrower at the long end of its zoom; not the default table's ends.
        compare(head.fieldOfView(0).toFixed(3), "40.000")
        compare(head.fieldOfView(16384).toFixed(3), "2.085")
        var view = createTemporaryObject(viewComponent, testCase, { head: head })
        compare(view.implicitWidth, 160)
        compare(view.implicitHeight, 90)
    }
}
