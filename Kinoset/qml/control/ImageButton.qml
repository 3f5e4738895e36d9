import QtQuick 2.11
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import MixerGuiControls 1.0
import Serialization 1.0

// A button that shows an image, with layers for dimming, a label, an overlay,
// hover and highlight. Its size factor `__layoutScale` is an ambient name:
// the enclosing panel or property editor provides it.
Button {
    id: root

    property bool highlighted: false
    property bool dimmed: false
    property bool dimmedGroup: false
    property Item overlay: null
    property var label: ""
    property var minWidth: 0
    property var minHeight: 0
    property var useImageSize: 1
    // The picture shown: none for a file that is no regular file (a FIFO,
    // a device), whose reader would block for ever or read without end.
    readonly property url _shownSource: d.readable(iconSource) ? iconSource : ""

    implicitWidth: (d.imageWidth * useImageSize || minWidth) * d.layoutScale
    implicitHeight: (d.imageHeight * useImageSize || minHeight) * d.layoutScale

    QtObject {
        id: d
        // 1 where no enclosing panel or editor provides the factor.
        readonly property real layoutScale: typeof __layoutScale !== "undefined" ? __layoutScale : 1
        // The natural size of the image of `iconSource`, read through an
        // image that is never drawn (the style's image is scaled).
        readonly property real imageWidth: probe.status === Image.Ready ? probe.sourceSize.width : 0
        readonly property real imageHeight: probe.status === Image.Ready ? probe.sourceSize.height : 0

        // Asked of the host's file services where they can tell
        // (readProblem); a missing file is left to the image to report.
        function readable(url) {
            var text = String(url)
            if (text.indexOf("file:") !== 0 || typeof Serialization.readProblem !== "function")
                return true
            var problem = Serialization.readProblem(text.replace(/\?\d+$/, ""))
            if (problem !== "not a regular file")
                return true
            console.warn("Kinoset: not showing the picture " + text + ": " + problem)
            return false
        }
    }

    Image {
        id: probe
        visible: false
        source: root._shownSource
        asynchronous: false
    }

    style: ButtonStyle {
        label: Item {}
        background: Item {
            OutputBackground {
                anchors.fill: parent

                Image {
                    anchors.fill: parent
                    source: control._shownSource
                    mipmap: true
                }
                Rectangle {
                    anchors.fill: parent
                    visible: control.dimmed
                    color: "black"
                    opacity: 0.6
                    radius: 2
                }
                Rectangle {
                    anchors.fill: parent
                    visible: control.dimmedGroup
                    color: "gray"
                    opacity: 0.3
                    radius: 2
                }
                Text {
                    anchors.fill: parent
                    anchors.margins: 2
                    anchors.leftMargin: 20
                    visible: control.label !== ""
                    text: control.label
                    color: "gray"
                    style: Text.Sunken
                    styleColor: "white"
                }
                Item {
                    id: overlayHolder
                    anchors.fill: parent
                    // The overlay is re-parented here so that it is drawn in
                    // the background's layer order, under hover and highlight.
                    property Item overlay: control.overlay
                    onOverlayChanged: d2.adopt()
                    Component.onCompleted: d2.adopt()
                    QtObject {
                        id: d2
                        function adopt() {
                            if (overlayHolder.overlay)
                                overlayHolder.overlay.parent = overlayHolder
                        }
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: control.hovered
                color: "gray"
                opacity: 0.1
                radius: 2
            }
            Rectangle {
                anchors.fill: parent
                visible: control.highlighted
                color: "transparent"
                border.color: Qt.rgba(0.9, 0.9, 0.1, 1)
                border.width: control.dimmedGroup ? 1 : 2
                radius: 2
                opacity: 0.7
            }
        }
    }
}
