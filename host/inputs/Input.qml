import QtQuick 2.11
import QtQuickUtils 1.0

// One input of the mixer. Every InputView of the input makes its picture
// from `viewDelegate`, sized to the picture's place in the view; by default
// that shows `picture`, an OffscreenItem that holds the input's current
// frame, so one source feeds any number of surfaces. A source that can draw
// its frame where it is shown (the test pattern) gives a delegate of its own
// and saves a picture rendered in between. The sources (TestPatternInput,
// ImageInput, VideoInput) fill in the picture and the visual content.
QtObject {
    id: root

    property string name
    property bool enabled: true
    property VisualContent visualContent: VisualContent {}
    property AspectSettings aspectSettings: AspectSettings {}
    property CameraControl ptzControl: CameraControl {}
    property Item picture: null
    property Component viewDelegate: pictureView
    // The source could not deliver (a file that does not exist or decode).
    property string errorString

    property Component _pictureView: Component {
        id: pictureView
        OffscreenItemView { source: root.picture }
    }
}
