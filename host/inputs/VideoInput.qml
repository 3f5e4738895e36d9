import QtQuick 2.11
import QtMultimedia 5.9
import QtQuickUtils 1.0
import Serialization 1.0
import HostInputs.Decoding 1.0

// A video file as an input, through Qt Multimedia: it plays without sound
// and loops. visualContent's frameTime is the playback position of the
// current frame in ms, taken as the player reports it (about once a frame).
Input {
    id: root

    property url source
    property real frameRate: 25
    // Threads of the video's decoder (0: one per core). Taken when the file
    // is opened: a change restarts nothing that plays.
    property int decoderThreads: 4
    readonly property alias player: player
    // Only a regular file is played: a FIFO or a device would block the
    // player for ever, and the program with it when it ends.
    readonly property string readProblem: String(source) !== "" ? Serialization.readProblem(String(source)) : ""

    visualContent.width: player.metaData.resolution ? player.metaData.resolution.width : output.sourceRect.width
    visualContent.height: player.metaData.resolution ? player.metaData.resolution.height : output.sourceRect.height
    visualContent.frameTime: player.position
    visualContent.source: player
    errorString: readProblem !== "" ? "cannot play " + source + ": " + readProblem
                 : player.error !== MediaPlayer.NoError ? "cannot play " + source + ": " + player.errorString : ""

    picture: OffscreenItem {
        width: Math.max(1, root.visualContent.width)
        height: Math.max(1, root.visualContent.height)

        VideoOutput {
            id: output
            anchors.fill: parent
            source: player
            fillMode: VideoOutput.Stretch
        }
    }

    property MediaPlayer _player: MediaPlayer {
        id: player
        // The thread count is registered before the player opens the file.
        source: root.readProblem === "" ? VideoDecoding.withThreads(root.source, root.decoderThreads) : ""
        autoPlay: true
        muted: true
        loops: MediaPlayer.Infinite
        notifyInterval: Math.max(10, Math.round(1000 / Math.max(1, root.frameRate)))
        onPositionChanged: root.visualContent.frameCount += 1
    }
}
