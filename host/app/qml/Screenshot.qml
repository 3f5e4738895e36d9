import QtQuick 2.11
import QtQuickUtils 1.0

// The off-screen picture of --screenshot: the same set view as the window,
// filling the picture whatever its aspect.
OffscreenItem {
    id: root

    property url sceneSource
    property var settings
    property string stateId
    property var inputRoutes
    property var trackRoutes
    readonly property alias setView: setView
    // What the scan found, and the states shown one by one for the contact
    // sheet.
    readonly property alias scanReport: scanReport

    color: "black"

    SetView {
        id: setView
        anchors.fill: parent
        sceneSource: root.sceneSource
        settings: root.settings
        stateId: root.stateId
        inputRoutes: root.inputRoutes
        trackRoutes: root.trackRoutes
        aspect: root.height > 0 ? root.width / root.height : 16 / 9
    }

    ScanReport {
        id: scanReport
        studio: setView.studio
        inputs: setView.inputs
    }
}
