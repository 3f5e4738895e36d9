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

    // The picture is decoded at most as large as the output can show it: a
    // huge file costs no more memory than a picture the output's size.
    readonly property size fileSize: readProblem === "" ? ImageUtils.fileImageSize(String(source)) : Qt.size(0, 0)
    readonly property real decodeScale: {
        var output = typeof mixer !== "undefined" && mixer && mixer.outputSize ? mixer.outputSize
                                                                                : Qt.size(1920, 1080)
        var largest = Math.max(fileSize.width, fileSize.height)
        var limit = Math.max(output.width, output.height)
        return largest > limit && limit > 0 ? limit / largest : 1
    }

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

        Binding {
            target: image
            property: "sourceSize"
            when: root.decodeScale < 1
            value: Qt.size(Math.round(root.fileSize.width * root.decodeScale),
                           Math.round(root.fileSize.height * root.decodeScale))
        }
    }
}
