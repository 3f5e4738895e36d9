import QtQuick 2.11
import MixerGuiControls 1.0

// The progress bar along a button's bottom edge, one pixel below it, shown
// only while a transition makes progress.
ProgressBar {
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.bottomMargin: -1
    colorType: "preset"
    visible: value > 0
}
