import QtQuick 2.11
import VideoTracking 1.0
import Serialization 1.0

// The automatic lens calibration of a media node: it drives the camera head
// through the input's PTZ control, hands the tracker's reports and grayscale
// pictures to the host's calibrator, answers the calibrator's requests to
// move the camera, and puts the measured fields of view into the node's
// zoom table. Loaded by the media node, in its document's scope: `root` is
// the media node, `contentItem` and `sceneItem` its pictures, `p` the host's
// debug print.
Item {
    id: calibration

    property real basePanVelocity: 0.3
    property real baseTiltVelocity: 0.3
    property real minPanVelocity: 0.01
    property real minTiltVelocity: 0.01
    property real targetPanVelocity: 0
    property real targetTiltVelocity: 0
    property real targetZoomVelocity: 0
    property var targetPan: null
    property var targetTilt: null
    property var targetZoom: null
    property var ptzCalibConfig: cd.freshConfig(root.ptzTable)
    // Whether the host's calibrator is usable; the media node copies it.
    readonly property bool calibratorEnabled: fovCalibrator.enabled

    visible: false

    function setPan(pan, maxVelocity) {
        var speed = cd.given(maxVelocity) ? Math.min(Math.abs(maxVelocity), 1.0)
                                          : cd.zoomSpeed(minPanVelocity, basePanVelocity)
        targetPanVelocity = pan < root.ptzPan ? -speed : speed
        if (root.ptzControl)
            root.ptzControl.panVelocity = targetPanVelocity
    }

    function stopPan() {
        if (root.ptzControl)
            root.ptzControl.panVelocity = 0
        targetPanVelocity = 0
        targetPan = null
    }

    function setTilt(tilt, maxVelocity) {
        var speed = cd.given(maxVelocity) ? Math.min(Math.abs(maxVelocity), 1.0)
                                          : cd.zoomSpeed(minTiltVelocity, baseTiltVelocity)
        targetTiltVelocity = tilt < root.ptzTilt ? -speed : speed
        if (root.ptzControl)
            root.ptzControl.tiltVelocity = targetTiltVelocity
    }

    function stopTilt() {
        if (root.ptzControl)
            root.ptzControl.tiltVelocity = 0
        targetTiltVelocity = 0
        targetTilt = null
    }

    // The speed shrinks with the remaining distance, down to a floor; it is
    // capped at the speed for the whole zoom range, so a target outside the
    // range does not make the zoom race.
    function setZoom(zoom) {
        var distance = Math.abs(zoom - root.ptzZ)
        var speed = Math.max(0.04 * Math.sqrt(isFinite(distance) ? distance : 0), 0.05)
        speed = Math.min(speed, cd.zoomSpeedCap())
        targetZoomVelocity = zoom < root.ptzZ ? -speed : speed
        if (root.ptzControl)
            root.ptzControl.zoomVelocity = targetZoomVelocity
    }

    function stopZoom() {
        if (root.ptzControl)
            root.ptzControl.zoomVelocity = 0
        targetZoomVelocity = 0
        targetZoom = null
    }

    QtObject {
        id: cd

        // The calibration file to write once the calibration completes,
        // when the tracker settings name none yet; and the table as it was
        // when the calibration started, which a stopped or failed one puts
        // back. Nothing is written before the calibration completes.
        property string pendingFile: ""
        property var tableBefore: null
        property bool keepConfig: false

        // The record follows the zoom table (through its binding) until a
        // rule changes it.
        property bool configChanged: false

        function given(value) {
            return value !== null && value !== undefined
        }

        function zoomEnds(table) {
            return table && table.length > 0 ? [table[0][0], table[table.length - 1][0]] : [0, 0]
        }

        function freshConfig(table) {
            return { version: 2, fov: [], pan_range: [0.0, 0.0], tilt_range: [0.0, 0.0],
                     zoom_range: zoomEnds(table), intrinsics: [], resolution: [1920, 1080] }
        }

        // Assigning the record ends its binding to the table: from the first
        // change of a rule on, it keeps what the rules put in.
        function announce() {
            configChanged = true
            calibration.ptzCalibConfig = calibration.ptzCalibConfig
        }

        // Pan or tilt speed at the present zoom: the base speed at the wide
        // end of the zoom range, the minimum at the narrow end, linear in
        // between; kept within the two (a zoom outside the range, or a range
        // of no width, gives no speed beyond them).
        function zoomSpeed(minimum, base) {
            var range = calibration.ptzCalibConfig.zoom_range
            var width = range[1] - range[0]
            var speed = width !== 0 ? minimum + (base - minimum) * (range[1] - root.ptzZ) / width : base
            if (!isFinite(speed))
                speed = base
            return Math.max(Math.min(minimum, base), Math.min(Math.max(minimum, base), speed))
        }

        function zoomSpeedCap() {
            var range = calibration.ptzCalibConfig.zoom_range
            var width = Math.abs(range[1] - range[0])
            return Math.max(0.04 * Math.sqrt(isFinite(width) ? width : 16384), 0.05)
        }

        // Follows one axis's report: a target not yet reached in the
        // direction of travel keeps the axis moving, anything else stops it.
        function follow(velocity, target, position, again, stop) {
            if (velocity === 0)
                return
            if (given(target) && ((velocity < 0 && target < position) || (velocity > 0 && target > position)))
                again()
            else
                stop()
        }

        function start() {
            fovCalibrator.flushProgress()
            tableBefore = JSON.parse(JSON.stringify(root.ptzTable))
            pendingFile = ""
            // The file is named (which starts the record afresh) only once
            // there is something to write to it.
            if ((!root.ptzUrl || String(root.ptzUrl) === "") && root.projectDir && String(root.projectDir) !== "") {
                pendingFile = String(root.projectDir) + "free-D camera.calibration"
                reset()
            }
            p("start fov calibration")
            var config = calibration.ptzCalibConfig
            if (config.tilt_range[1] - config.tilt_range[0] < 1.0 || config.pan_range[1] - config.pan_range[0] < 1.0) {
                fovCalibrator.setPointsCount(root.ptzTable.length)
                fovCalibrator.findCameraLimits()
            } else {
                startAlgorithm()
            }
        }

        function startAlgorithm() {
            var config = calibration.ptzCalibConfig
            var ends = zoomEnds(root.ptzTable)
            fovCalibrator.startAlgorithm(root.ptzTable, Qt.vector2d(ends[0], ends[1]),
                                         Qt.vector2d(config.pan_range[0], config.pan_range[1]),
                                         Qt.vector2d(config.tilt_range[0], config.tilt_range[1]))
        }

        // Stopping leaves the head standing, so that a real head never runs
        // on to its end stop.
        function stop() {
            p("stop fov calibration")
            // Stopped or given up before it completed: the table is as it was.
            if (tableBefore) {
                root.ptzTable = tableBefore
                tableBefore = null
                pulseLoaded()
            }
            fovCalibrator.stopAlgorithm()
            calibration.stopPan()
            calibration.stopTilt()
            calibration.stopZoom()
        }

        function reset() {
            calibration.basePanVelocity = 0.3
            calibration.baseTiltVelocity = 0.3
            calibration.minPanVelocity = 0.01
            calibration.minTiltVelocity = 0.01
            var config = calibration.ptzCalibConfig
            config.fov = []
            config.pan_range = [0.0, 0.0]
            config.tilt_range = [0.0, 0.0]
            config.zoom_range = zoomEnds(root.ptzTable)
            config.intrinsics = []
            config.resolution = [1920, 1080]
            announce()
            root.isZoomPointCalibrated = false
            calibration.stopPan()
            calibration.stopTilt()
            calibration.stopZoom()
        }

        // A report the calibrator gives must be a positive finite number.
        function positive(value, what) {
            if (typeof value === "number" && isFinite(value) && value > 0)
                return true
            console.warn("FreeDCalibration: ignored a " + what + " of " + value)
            return false
        }

        function nearestPoint(table, zoom) {
            var best = 0
            var bestDistance = 1000000
            for (var i = 0; i < table.length; ++i) {
                var distance = Math.abs(table[i][0] - zoom)
                if (distance < bestDistance) {
                    bestDistance = distance
                    best = i
                }
            }
            return best
        }

        function pulseLoaded() {
            root.ptzPush()
            root.ptzLoaded = false
            root.ptzLoaded = true
        }
    }

    Connections {
        target: root
        onPtzPanChanged: {
            fovCalibrator.setFreeDPanAngle(root.ptzPan)
            cd.follow(calibration.targetPanVelocity, calibration.targetPan, root.ptzPan,
                      function () { calibration.setPan(calibration.targetPan, calibration.targetPanVelocity) },
                      calibration.stopPan)
        }
        onPtzTiltChanged: {
            fovCalibrator.setFreeDTiltAngle(root.ptzTilt)
            cd.follow(calibration.targetTiltVelocity, calibration.targetTilt, root.ptzTilt,
                      function () { calibration.setTilt(calibration.targetTilt, calibration.targetTiltVelocity) },
                      calibration.stopTilt)
        }
        onPtzZChanged: {
            fovCalibrator.setFreeDZoom(root.ptzZ)
            cd.follow(calibration.targetZoomVelocity, calibration.targetZoom, root.ptzZ,
                      function () { calibration.setZoom(calibration.targetZoom) }, calibration.stopZoom)
        }
        onPtzFocusChanged: fovCalibrator.focusChanged()
        onPtzAutoFocusChanged: p("Auto focus changed: ", root.ptzAutoFocus)
        onIsRunningFovCalibrationChanged: {
            if (root.isRunningFovCalibration)
                cd.start()
            else
                cd.stop()
        }
        onPtzUrlChanged: if (!cd.keepConfig) cd.reset()
    }

    TrackingVideoCapture {
        id: trackingVideoCapture
        objectName: "trackingVideoCapture"
        onUpdateImageRequested: {
            var item = type === 0 ? contentItem : sceneItem
            if (!item || typeof item.grabToImageGrayscale !== "function") {
                p("Item is unavailable")
                return
            }
            trackingVideoCapture.updateImage(item.grabToImageGrayscale())
        }
    }

    FOVCalibrator {
        id: fovCalibrator
        objectName: "fovCalibrator"
        videoCapture: trackingVideoCapture

        property Connections fovCalibratorConn: Connections {
            target: fovCalibrator.enabled ? fovCalibrator : null

            onCameraLimitsFound: {
                if (!root.isRunningFovCalibration) {
                    p("onCameraLimitsFound, stop")
                    fovCalibrator.onCalibrationCompleted()
                    return
                }
                var control = root.ptzControl
                if (control && control.limits) {
                    control.limits.minPanAngle = limits.minPan
                    control.limits.maxPanAngle = limits.maxPan
                    control.limits.maxTiltAngle = limits.maxTilt
                    control.limits.minZoomValue = limits.minZoom
                    control.limits.maxZoomValue = limits.maxZoom
                }
                var config = calibration.ptzCalibConfig
                config.pan_range = [limits.minPan, limits.maxPan]
                config.tilt_range = [limits.minTilt, limits.maxTilt]
                config.zoom_range = [limits.minZoom, limits.maxZoom]
                cd.announce()
                var ends = cd.zoomEnds(root.ptzTable)
                if (ends[0] !== limits.minZoom || ends[1] !== limits.maxZoom) {
                    p("Set new default table")
                    root.ptzTable = root.getDefaultTable(limits.minZoom, limits.maxZoom)
                    cd.pulseLoaded()
                }
                fovCalibrator.setPointsCount(root.ptzTable.length)
                fovCalibrator.incrementProgressStage()
                cd.startAlgorithm()
            }
            onPanPositionRequested: {
                calibration.targetPan = angle
                if (calibration.targetPanVelocity <= 0)
                    calibration.setPan(angle)
                else
                    calibration.setPan(angle, calibration.targetPanVelocity)
            }
            onTiltPositionRequested: {
                calibration.targetTilt = angle
                if (calibration.targetTiltVelocity <= 0)
                    calibration.setTilt(angle)
                else
                    calibration.setTilt(angle, calibration.targetTiltVelocity)
            }
            onZoomPositionRequested: {
                calibration.targetZoom = zoom
                calibration.setZoom(zoom)
            }
            onStopCameraMovementRequested: {
                calibration.stopPan()
                calibration.stopTilt()
                calibration.stopZoom()
            }
            onPanVelocityRequested: calibration.targetPanVelocity = velocity
            onTiltVelocityRequested: calibration.targetTiltVelocity = velocity
            onMinRotationVelocityFound: {
                if (cd.positive(estMinPanVelocity, "minimum pan speed"))
                    calibration.minPanVelocity = Math.max(estMinPanVelocity, 0.005)
                if (cd.positive(estMinTiltVelocity, "minimum tilt speed"))
                    calibration.minTiltVelocity = Math.max(estMinTiltVelocity, 0.005)
            }
            onRotationPrecisionFound: {
                if (cd.positive(panPrecision, "pan precision"))
                    calibration.basePanVelocity = Math.min(0.1 / panPrecision, 1.0)
                if (cd.positive(tiltPrecision, "tilt precision"))
                    calibration.baseTiltVelocity = Math.min(0.1 / tiltPrecision, 1.0)
            }
            onCalibrationProgressChanged: root.fovCalibrationProgress = totalProgress
            onCalibrationPerPointProgressChanged: root.fovCalibrationPerPointProgress = perPointProgress
            onCalibrationStatusRequested: root.fovCalibrationStatus = status
            onZoomPointCalibrated: {
                var table = root.ptzTable
                if (!table) {
                    p("!!! NO TABLE !!!")
                    return
                }
                table[cd.nearestPoint(table, zoom)] = [zoom, fov]
                root.ptzTable = table
                cd.pulseLoaded()
                var config = calibration.ptzCalibConfig
                config.fov.push([zoom, fov])
                config.intrinsics.push({ zoom: zoom, k1: k1, k2: k2, p1: p1, p2: p2, rms: rms })
                cd.announce()
                root.isZoomPointCalibrated = true
            }
            onVideoResolutionChanged: {
                calibration.ptzCalibConfig.resolution = [resolution.x, resolution.y]
                cd.announce()
            }
            // The calibrator gave up (and stopped the head): shown as stopped.
            onCalibrationFailed: {
                console.warn("FreeDCalibration: " + reason)
                root.isRunningFovCalibration = false
            }
            onCalibrationCompleted: {
                cd.tableBefore = null
                root.isRunningFovCalibration = false
                if ((!root.ptzUrl || String(root.ptzUrl) === "") && cd.pendingFile !== "") {
                    // Naming the file starts the record afresh: the measured
                    // one is kept here.
                    cd.keepConfig = true
                    root.save(cd.pendingFile)
                    cd.keepConfig = false
                } else if (!root.ptzUrl || String(root.ptzUrl) === "") {
                    console.error("FreeDCalibration: the calibration is complete, but there is no calibration file "
                                  + "to save it to; the measured points stay in the table until the project is saved")
                } else {
                    root.save(root.ptzUrl)
                }
                cd.pendingFile = ""
                // Once saved, so that the host can say where.
                root.fovCalibrationCompleted()
                p(Serialization.writeToJsonString(calibration.ptzCalibConfig))
            }
        }
    }

    // A calibration asked for while this component was still loading starts
    // now.
    Component.onCompleted: {
        if (root.isRunningFovCalibration)
            cd.start()
    }

    // Unloaded while a calibration runs: the head stops.
    Component.onDestruction: {
        if (root.ptzControl) {
            root.ptzControl.panVelocity = 0
            root.ptzControl.tiltVelocity = 0
            root.ptzControl.zoomVelocity = 0
        }
    }
}
