import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import Serialization 1.0
import PTZCameraControl 1.0

// The host program's tracking (host/app/qml): --track routes and the
// project's tracker settings put on the example set's media surfaces, the
// studio's camera following reports from loopback, the settings kept when
// the surface's input changes and saved with the project, and the tracking
// panel's state.
TestCase {
    id: testCase
    name: "HostTracking"
    when: windowShown
    visible: true
    width: 400
    height: 300

    // The studio writes icons beside the scene: a copy of the example set.
    readonly property string setDir: buildDir + "/tests/tracking-pipeline/set"
    readonly property url exampleScene: "file://" + setDir + "/studio.gltf"
    property var setViewComponent: null
    property var panelComponent: null

    Component {
        id: senderComponent
        FreeDSender {}
    }

    function initTestCase() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        setViewComponent = Qt.createComponent("file://" + sourceDir + "/host/app/qml/SetView.qml")
        compare(setViewComponent.status, Component.Ready, setViewComponent.errorString())
        panelComponent = Qt.createComponent("file://" + sourceDir + "/host/app/qml/TrackingPanel.qml")
        compare(panelComponent.status, Component.Ready, panelComponent.errorString())
    }

    function createSetView(settings, routes, tracks) {
        var view = createTemporaryObject(setViewComponent, testCase, {
            width: 320, height: 180, sceneSource: exampleScene, settings: settings || {},
            inputRoutes: routes || [], trackRoutes: tracks || [] })
        tryCompare(view, "loaded", true, 20000)
        return view
    }

    function yaw(node) {
        return Scene3DUtils.quaternionToEulerAngles(node.rotation).y
    }

    // `kinoset-host --track PORT`: the first surface, without an input of
    // its own, follows the sender through the studio's camera.
    function test_cameraFollowsReports() {
        var sender = createTemporaryObject(senderComponent, testCase)
        var port = sender.freePort()
        sender.address = "127.0.0.1:" + port
        var view = createSetView({}, [], [{ surface: "", port: port, delay: 40 }])
        var media = view.inputs.mediaNode("Screen_Left")
        verify(media.trackerEnabled)
        compare(media.ptzCount, 2)
        var camera = view.studio.scene.defaultCamera
        verify(camera)
        var panel = createTemporaryObject(panelComponent, testCase, {
            tracking: view.inputs.tracking, inputs: view.inputs, revision: 1, width: 300 })
        // Reports keep coming until the camera has turned to them.
        tryVerify(function () {
            sender.send(17, 0, 8192, 0)
            return Math.abs(yaw(camera.node) - 17) < 1e-3
        }, 10000, "the camera does not follow the reports")
        fuzzyCompare(camera.fov, 13.15, 1e-3)
        verify(media.activeFreed)
        var row = findChild(panel, "trackingRow_Screen_Left")
        verify(row)
        compare(String(findChild(row, "lamp").color), "#30d050")
        tryVerify(function () { return /^Screen_Left :\d+  [1-9]\d*\/s, 0 dropped$/.test(findChild(row, "state").text) },
                  5000, findChild(row, "state").text)
    }

    Timer {
        id: steadySender
        property var sender: null
        property int sent: 0
        interval: 20
        repeat: true
        onTriggered: {
            sender.send(sent % 90, 0, 8192, 0)
            ++sent
        }
    }

    // A head that reports 50 times a second is shown as about 50/s: every
    // report counts once. Each count of the panel (once a second) is held
    // against the reports sent within the same second, so that a loaded
    // machine, whose timers slip, still gives the same answer.
    function test_reportRate() {
        var sender = createTemporaryObject(senderComponent, testCase)
        var port = sender.freePort()
        sender.address = "127.0.0.1:" + port
        var view = createSetView({}, [], [{ surface: "", port: port }])
        var media = view.inputs.mediaNode("Screen_Left")
        var panel = createTemporaryObject(panelComponent, testCase, {
            tracking: view.inputs.tracking, inputs: view.inputs, revision: 1, width: 300 })
        var row = findChild(panel, "trackingRow_Screen_Left")
        steadySender.sender = sender
        steadySender.sent = 0
        steadySender.start()
        var pushes = media.cntPush
        // At each count: the reports sent so far, the rate shown.
        var ticks = []
        row.lastReportsChanged.connect(function () {
            ticks.push({ sent: steadySender.sent, shown: findChild(row, "state").text })
        })
        tryVerify(function () { return ticks.length >= 3 }, 10000)
        steadySender.stop()
        verify(media.cntPush - pushes >= 40, "reports applied: " + (media.cntPush - pushes))
        var last = ticks[ticks.length - 1]
        var sent = last.sent - ticks[ticks.length - 2].sent
        var shown = /  (\d+)\/s, 0 dropped$/.exec(last.shown)
        verify(shown, last.shown)
        verify(sent >= 20, "reports sent in the last second: " + sent)
        verify(Math.abs(Number(shown[1]) - sent) <= 2, last.shown + " for " + sent + " reports sent in that second")
    }

    // The project's tracker settings come back on their surface, stay with
    // it when its input changes, and are saved again.
    function test_projectSettings() {
        var settings = { inputs: { monitor1: { source: "pattern", tracker: {
            enabled: true, port: 40999, delay: 60, parallax: 0.5, offset: { x: 2, y: -1 }, calibration: "" } } } }
        var view = createSetView(settings)
        var media = view.inputs.mediaNode("monitor1")
        compare(media.userData.input.name, "pattern")
        compare(media.ptzCount, 3)
        compare(media.ptzParallax, 0.5)
        compare(media.ptzOffset, Qt.vector2d(2, -1))
        verify(media.trackerEnabled)
        view.inputs.setRoute("monitor1", "none")
        compare(media.userData.input.name, "camera")
        compare(media.ptzCount, 3)
        verify(media.trackerEnabled)
        var saved = JSON.parse(view.settingsText()).inputs
        compare(saved.monitor1.source, undefined)
        compare(saved.monitor1.tracker, { enabled: true, port: 40999, calibration: "", delay: 60, parallax: 0.5,
                                          offset: { x: 2, y: -1 } })
        // The other surfaces are not tracked.
        verify(!view.inputs.mediaNode("Screen_Left").trackerEnabled)
    }

    function test_unknownSurface() {
        var view = createTemporaryObject(setViewComponent, testCase, {
            width: 320, height: 180, sceneSource: exampleScene, settings: {},
            trackRoutes: [{ surface: "wall", port: 40998 }] })
        var spy = createTemporaryObject(spyComponent, testCase, { target: view })
        tryCompare(view, "loaded", true, 20000)
        tryCompare(spy, "count", 1)
        compare(spy.signalArguments[0][0],
                "--track: the scene has no media surface \"wall\" (its media surfaces: Screen_Left, monitor1)")
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "failed" }
    }
}
