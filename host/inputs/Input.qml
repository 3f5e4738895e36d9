import QtQuick 2.11
import QtQuickUtils 1.0

// One input of the mixer. `picture` is an OffscreenItem that holds the
// input's current frame; every InputView of the input shows it, so one
// source feeds any number of surfaces. The sources (TestPatternInput,
// ImageInput, VideoInput) fill in the picture and the visual content.
QtObject {
    id: root

    property string name
    property bool enabled: true
    property VisualContent visualContent: VisualContent {}
    property AspectSettings aspectSettings: AspectSettings {}
    property CameraControl ptzControl: CameraControl {}
    property Item picture: null
    // The source could not deliver (a file that does not exist or decode).
    property string errorString
}
