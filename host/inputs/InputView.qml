import QtQuick 2.11
import QtQuickUtils 1.0

// The host's view of an input: fills the item it is placed in and shows the
// input's picture there as its aspect settings say (fit inside, the default;
// stretched; or cropped to fill).
Item {
    id: root

    property Input input: null

    anchors.fill: parent
    clip: true

    QtObject {
        id: d
        readonly property real w: root.input ? root.input.visualContent.width : 0
        readonly property real h: root.input ? root.input.visualContent.height : 0
        readonly property int mode: root.input && root.input.aspectSettings ? root.input.aspectSettings.fillMode
                                                                           : Image.Stretch
        readonly property real factor: {
            if (w <= 0 || h <= 0 || root.width <= 0 || root.height <= 0)
                return 0
            var fit = Math.min(root.width / w, root.height / h)
            var crop = Math.max(root.width / w, root.height / h)
            return mode === Image.PreserveAspectCrop ? crop : fit
        }
        readonly property bool stretch: mode === Image.Stretch || factor === 0
    }

    Loader {
        sourceComponent: root.input ? root.input.viewDelegate : null
        width: d.stretch ? root.width : d.w * d.factor
        height: d.stretch ? root.height : d.h * d.factor
        x: (root.width - width) / 2
        y: (root.height - height) / 2
    }
}
