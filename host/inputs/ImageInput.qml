import QtQuick 2.11
import QtQuickUtils 1.0
import Serialization 1.0

// An image file as an input (a still: its frame time stays 0). Until the
// file has been read, and when it cannot be, the input has no picture size.
Input {
    id: root

    property url source
    // Only a regular file is read: a FIFO or a device would block the
    // reader for ever, and the program with it when it ends.
    readonly property string readProblem: String(source) !== "" ? Serialization.readProblem(String(source)) : ""

    visualContent.width: image.status === Image.Ready ? image.sourceSize.width : 0
    visualContent.height: image.status === Image.Ready ? image.sourceSize.height : 0
    visualContent.source: image
    errorString: readProblem !== "" ? "cannot read the image " + source + ": " + readProblem
                 : image.status === Image.Error ? "cannot read the image " + source : ""

    picture: OffscreenItem {
        width: image.status === Image.Ready ? image.sourceSize.width : 1
        height: image.status === Image.Ready ? image.sourceSize.height : 1

        Image {
            id: image
            source: root.readProblem === "" ? root.source : ""
            asynchronous: true
            cache: false
            anchors.fill: parent
        }
    }
}
