import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import VideoTracking 1.0

// The tracking state of each tracked surface: a switch that turns its
// tracking on and off, a lamp that is green while reports keep arriving,
// "Calibrate lens" and "Measure delay" with its confirmation; under them
// the port, reports per second, datagrams dropped, or why the tracker does
// not listen, on as many lines as it takes.
Rectangle {
    id: root

    // The set view's Tracking, and its Inputs for the media nodes.
    property QtObject tracking: null
    property QtObject inputs: null
    // Bumped when the studio's media nodes may have changed.
    property int revision: 0

    implicitHeight: tracking && tracking.surfaces.length > 0 ? column.implicitHeight + 16 : 0
    visible: implicitHeight > 0
    color: "#181a1d"

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        Label {
            text: qsTr("Tracking")
            color: "#d0d0d0"
            font.bold: true
        }

        Repeater {
            model: root.tracking ? root.tracking.surfaces : []

            ColumnLayout {
            objectName: "trackingRow_" + modelData
            // The reports counted at the last second's tick.
            readonly property alias lastReports: row.lastReports
            Layout.fillWidth: true
            spacing: 2

            RowLayout {
                id: row
                readonly property var node: {
                    root.revision
                    return root.inputs ? root.inputs.mediaNode(modelData) : null
                }
                readonly property var tracker: node ? node._tracker : null
                readonly property bool active: !!node && node.activeFreed === true
                // Why the lens cannot be calibrated here; empty when it can.
                // The calibration drives a head and measures a moving picture.
                readonly property string calibrationBlock: {
                    if (!node)
                        return qsTr("no such surface")
                    node.input
                    if (!node.ptzControl)
                        return qsTr("no camera head to drive")
                    if (root.inputs && root.inputs.isStill(modelData))
                        return qsTr("a still picture: the lens is measured on a moving one")
                    if (!node.calibLoader || node.calibLoader.status !== Loader.Ready)
                        return qsTr("no video from the input yet")
                    return ""
                }
                // The end of the last calibration, for the row.
                property string outcome
                property bool completed: false

                function noteStopped() {
                    if (!node || node.isRunningFovCalibration || completed)
                        return
                    outcome = qsTr("calibration stopped; the lens table is as it was")
                    console.info(modelData + ": " + outcome)
                }
                readonly property int reports: tracker ? tracker.reportCount : 0
                property int lastReports: 0
                property int perSecond: 0
                Layout.fillWidth: true

                Timer {
                    interval: 1000
                    repeat: true
                    running: !!row.tracker
                    onTriggered: {
                        row.perSecond = Math.max(0, row.reports - row.lastReports)
                        row.lastReports = row.reports
                    }
                }

                // Tracking on and off for the surface; the project keeps it
                // in the surface's tracker settings.
                CheckBox {
                    objectName: "trackingSwitch"
                    readonly property QtObject settings: root.tracking ? root.tracking.settingsFor(modelData) : null
                    enabled: !!settings && !(row.node && row.node.isRunningFovCalibration) && !delayMeasurement.running
                    checked: !!settings && settings.enabled
                    onClicked: {
                        root.tracking.setEnabled(modelData, checked)
                        checked = Qt.binding(function () { return !!settings && settings.enabled })
                    }
                }
                Label {
                    text: qsTr("Track")
                    color: "#d0d0d0"
                }

                Rectangle {
                    objectName: "lamp"
                    width: 12
                    height: 12
                    radius: 6
                    color: row.active ? "#30d050" : (row.node && row.node.trackerEnabled ? "#606060" : "#402020")
                }

                Button {
                    objectName: "calibrateButton"
                    // The calibration exists while the input has a video and
                    // tracking is on.
                    enabled: (!!row.node && row.node.isRunningFovCalibration)
                             || (row.calibrationBlock === "" && !delayMeasurement.running)
                    text: row.node && row.node.isRunningFovCalibration ? qsTr("Stop") : qsTr("Calibrate lens")
                    tooltip: row.calibrationBlock !== "" ? qsTr("Calibrate lens: %1").arg(row.calibrationBlock)
                                                         : qsTr("Measure the lens: drives the camera head and fills the zoom table")
                    onClicked: {
                        if (!row.node.isRunningFovCalibration) {
                            row.outcome = ""
                            row.completed = false
                        }
                        row.node.isRunningFovCalibration = !row.node.isRunningFovCalibration
                    }
                }

                Connections {
                    target: row.node
                    ignoreUnknownSignals: true
                    function onFovCalibrationCompleted() {
                        row.completed = true
                        var file = String(row.node.ptzUrl).replace(/^file:\/\//, "")
                        row.outcome = file ? qsTr("lens table saved to %1").arg(file)
                                           : qsTr("lens measured; no calibration file to save it to")
                        console.info(modelData + ": " + row.outcome)
                    }
                    // A completion ends the run too, and says so just after.
                    function onIsRunningFovCalibrationChanged() {
                        if (!row.node.isRunningFovCalibration)
                            Qt.callLater(row.noteStopped)
                    }
                }

                // Whether the set is drawn through this camera's lens
                // distortion, once it is measured; kept with the surface's
                // tracker settings.
                CheckBox {
                    id: lensBox
                    objectName: "lensDistortionBox"
                    readonly property var settings: root.tracking ? root.tracking.settingsFor(modelData) : null
                    visible: !!row.node && !!row.node.lensIntrinsics && row.node.lensIntrinsics.length > 0
                    enabled: !!settings
                    Binding { target: lensBox; property: "checked"; value: !lensBox.settings || lensBox.settings.lensDistortion }
                    onClicked: if (settings) settings.lensDistortion = checked
                }
                Label { visible: lensBox.visible; text: qsTr("Lens distortion"); color: "#d0d0d0" }

                // The video delay: the measurement pans the head itself and
                // follows every frame and report; the result waits for the
                // operator's yes before it replaces the delay.
                DelayMeasurement {
                    id: delayMeasurement
                    property real measuredDelay: -1
                    onPanVelocityRequested: if (row.node && row.node.ptzControl) row.node.ptzControl.panVelocity = velocity
                    onMeasured: measuredDelay = delay
                    onFailed: measuredDelay = -1
                    // A row that goes while the head pans leaves it stopped.
                    Component.onDestruction: stop()
                }
                Connections {
                    target: delayMeasurement.running ? row.node : null
                    onPtzPanChanged: delayMeasurement.addPanReport(row.node.ptzPan)
                    onFrameTimeChanged: {
                        if (row.node.contentItem)
                            delayMeasurement.addFrame(row.node.contentItem.grabToImageGrayscale(), row.node.frameTime)
                    }
                }

                Button {
                    objectName: "measureDelayButton"
                    visible: delayMeasurement.measuredDelay < 0
                    enabled: !!row.node && row.node.trackerEnabled && !!row.node.contentItem
                             && !row.node.isRunningFovCalibration
                    text: delayMeasurement.running ? qsTr("Stop") : qsTr("Measure delay")
                    tooltip: qsTr("Pans the camera head and measures how long its video lags its reports")
                    onClicked: delayMeasurement.running ? delayMeasurement.stop() : delayMeasurement.start()
                }
            }

            // The calibration's progress under the buttons. Drawn, not a
            // control: an item that appears lies where the layout has not
            // placed it yet for a frame or two, and a control's mouse area
            // there would take a click meant for "Stop".
            Rectangle {
                objectName: "calibrationProgress"
                readonly property real value: row.node ? Math.max(0, Math.min(1, row.node.fovCalibrationProgress)) : 0
                visible: !!row.node && row.node.isRunningFovCalibration
                Layout.fillWidth: true
                Layout.preferredHeight: 6
                radius: 3
                color: "#30343a"
                Rectangle {
                    width: parent.width * parent.value
                    height: parent.height
                    radius: 3
                    color: "#40a0ff"
                }
            }

                Label {
                    objectName: "state"
                    Layout.fillWidth: true
                    // What the row has to say is shown whole (a tracker's
                    // error is long), under its buttons: on more lines
                    // rather than cut.
                    Layout.preferredWidth: 1
                    wrapMode: Text.Wrap
                    color: "#d0d0d0"
                    text: {
                        var settings = root.tracking ? root.tracking.settingsFor(modelData) : null
                        var head = modelData + " :" + (settings ? settings.port : "")
                        if (!row.node || !row.tracker)
                            return head + "  " + qsTr("no such surface")
                        if (row.tracker.errorString)
                            return head + "  " + row.tracker.errorString
                        if (!row.node.trackerEnabled)
                            return head + "  " + qsTr("off")
                        if (row.node.isRunningFovCalibration && row.node.fovCalibrationStatus)
                            return head + "  " + row.node.fovCalibrationStatus
                        if (delayMeasurement.running || delayMeasurement.status.indexOf("failed") >= 0)
                            return head + "  " + delayMeasurement.status
                        if (row.outcome)
                            return head + "  " + row.outcome
                        // Until then the camera keeps the state's shot.
                        if (row.reports === 0)
                            return head + "  " + qsTr("waiting for reports")
                        return head + "  " + qsTr("%1/s, %2 dropped").arg(row.perSecond).arg(row.tracker.droppedCount)
                    }
                }

            Label {
                objectName: "calibrationNote"
                visible: !(row.node && row.node.isRunningFovCalibration) && row.calibrationBlock !== ""
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                wrapMode: Text.Wrap
                color: "#909090"
                text: qsTr("Calibrate lens: %1").arg(row.calibrationBlock)
            }

            // The measured delay waits for the operator's answer, on a line
            // of its own.
            RowLayout {
                visible: delayMeasurement.measuredDelay >= 0
                Layout.fillWidth: true
                Label {
                    objectName: "delayQuestion"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    wrapMode: Text.Wrap
                    color: "#f0d060"
                    text: {
                        var settings = root.tracking ? root.tracking.settingsFor(modelData) : null
                        return qsTr("Measured delay %1 ms (was %2 ms): use it?")
                            .arg(Math.round(delayMeasurement.measuredDelay)).arg(settings ? settings.delay : 0)
                    }
                }
                Button {
                    objectName: "useDelayButton"
                    text: qsTr("Use it")
                    onClicked: {
                        root.tracking.useDelay(row.node, delayMeasurement.measuredDelay)
                        delayMeasurement.measuredDelay = -1
                    }
                }
                Button {
                    objectName: "keepDelayButton"
                    text: qsTr("Keep")
                    onClicked: delayMeasurement.measuredDelay = -1
                }
            }
            }
        }
    }
}
