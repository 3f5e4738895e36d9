import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0
import "../../host/app/qml"

// The scan's report (--states-json) of the talk show once its states have
// been edited and saved, and the set opened again from its control file:
// every transition's group is that of its track, and no track is reported
// as unused, as on the unedited set.
TestCase {
    id: testCase
    name: "ScanReportEdited"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/scanreport"

    Component { id: reportComponent; ScanReport {} }

    function openWindow() {
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/talkshow.gltf", width: 1280, height: 720 })
        window.show()
        window.requestActivate()
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        return window
    }

    function unusedTracks(studio) {
        var report = createTemporaryObject(reportComponent, testCase, { studio: studio }).report()
        return report.unused.filter(function (u) { return u.kind === "track" }).map(function (u) { return u.reason })
    }

    function test_afterAnEdit() {
        var files = ["talkshow.gltf", "talkshow.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/talkshow/" + files[i], setDir + "/" + files[i]))
        var window = openWindow()
        var studio = window.setView.studio
        compare(unusedTracks(studio), [])
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        studio.setCurrentState("Host")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        keyClick(Qt.Key_F2)
        tryVerify(function () { return window.controlPanel.nameField.activeFocus })
        keySequence("ctrl+a")
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Return)
        compare(studio.getState("Host").name, "a")
        JSON.parse(window.setView.settingsText())
        var file = setDir + "/talkshow.gltf.data/control.json"
        tryVerify(function () { return Serialization.isFileExists(file) }, 5000, "the control file is written")
        window.destroy()

        window = openWindow()
        studio = window.setView.studio
        compare(studio.getState("Host").name, "a", "the set opens from its control file")
        compare(unusedTracks(studio), [])
        var report = createTemporaryObject(reportComponent, testCase, { studio: studio }).report()
        var hostToGuest = report.transitions.filter(function (t) { return t.from === "Host" && t.to === "Guest" })[0]
        compare(hostToGuest.group, "Camera")
    }
}
