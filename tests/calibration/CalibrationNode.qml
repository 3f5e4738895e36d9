import QtQuick 2.11
import PTZCameraControl 1.0

// The members of a media node that the calibration component uses, with a
// record of the saves and pushes it makes; the component is loaded in this
// document's scope, where `root`, `contentItem` and `sceneItem` resolve.
Item {
    id: root

    property var ptzControl: PTZControl {}
    property real ptzPan: 0
    property real ptzTilt: 0
    property real ptzZ: 0
    property real ptzFocus: 0
    property bool ptzAutoFocus: false
    property var ptzTable: getDefaultTable()
    property bool ptzLoaded: false
    property url ptzUrl
    property url projectDir
    property bool isRunningFovCalibration: false
    property bool isZoomPointCalibrated: false
    property real fovCalibrationProgress: 0
    property real fovCalibrationPerPointProgress: 0
    property var fovCalibrationStatus: ""
    property var saves: []
    property int pushes: 0
    property bool loadCalibration: true
    property Item contentItem: null
    property Item sceneItem: null
    readonly property alias calibration: loader.item

    signal fovCalibrationCompleted()

    function getDefaultTable(z0, z1) {
        var a = z0 === undefined || z0 === null ? 0 : z0
        var b = z1 === undefined || z1 === null ? 16384 : z1
        var table = []
        for (var i = 0; i < 8; ++i) {
            var t = i / 7
            table.push([a + (b - a) * t, 46.00 + (1.90 - 46.00) * (1 - (1 - t) * (1 - t))])
        }
        return table
    }

    function save(url) {
        if (url)
            ptzUrl = url
        saves = saves.concat([String(ptzUrl)])
    }

    function ptzPush() {
        pushes += 1
    }

    Loader {
        id: loader
        active: root.loadCalibration
        source: "qrc:/Kinoset/qml/scene/FreeDCalibration.qml"
    }
}
