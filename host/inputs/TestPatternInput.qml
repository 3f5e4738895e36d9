import QtQuick 2.11
import QtQuickUtils 1.0

// A moving test pattern: colour bars, a white mark at the top left and a
// red one at the top right (a flipped picture shows at once), a block that
// sweeps across, and a running clock with the frame counter, so a frozen
// picture is seen at once. `frameRate` frames a second; visualContent's
// frameTime is the time of the current frame in ms since the input started.
// The pattern is drawn once a frame into the input's picture, which every
// view and surface that shows it samples.
Input {
    id: root

    property int pictureWidth: 1920
    property int pictureHeight: 1080
    property real frameRate: 25
    property bool running: true
    // The frame shown: its number.
    readonly property int frame: d.frame

    visualContent.width: pictureWidth
    visualContent.height: pictureHeight
    visualContent.frameTime: Math.round(d.frame * 1000 / frameRate)
    visualContent.frameCount: d.frame
    visualContent.source: root

    picture: OffscreenItem {
        width: Math.max(1, root.pictureWidth)
        height: Math.max(1, root.pictureHeight)

        Item {
            id: pattern
            width: root.pictureWidth
            height: root.pictureHeight

            readonly property real unit: height / 1080

            Row {
                Repeater {
                    model: ["#bfbfbf", "#bfbf00", "#00bfbf", "#00bf00", "#bf00bf", "#bf0000", "#0000bf", "#101010"]
                    Rectangle {
                        width: pattern.width / 8
                        height: pattern.height * 0.62
                        color: modelData
                    }
                }
            }

            Rectangle {
                y: pattern.height * 0.62
                width: pattern.width
                height: pattern.height * 0.38
                color: "#202020"
            }

            // The sweeping block: a full pass every four seconds.
            Rectangle {
                readonly property real pass: Math.max(1, Math.round(4 * root.frameRate))
                x: (pattern.width - width) * ((d.frame % pass) / pass)
                y: pattern.height * 0.62
                width: pattern.width / 16
                height: pattern.height * 0.06
                color: "white"
            }

            Rectangle { width: 80 * pattern.unit; height: 80 * pattern.unit; color: "white" }
            Rectangle { x: pattern.width - width; width: 80 * pattern.unit; height: 80 * pattern.unit; color: "red" }

            Text {
                y: pattern.height * 0.70
                width: pattern.width
                horizontalAlignment: Text.AlignHCenter
                color: "white"
                font.pixelSize: 110 * pattern.unit
                font.family: "monospace"
                text: d.clock
            }

            Text {
                y: pattern.height * 0.86
                width: pattern.width
                horizontalAlignment: Text.AlignHCenter
                color: "#c0c0c0"
                font.pixelSize: 48 * pattern.unit
                text: (root.name ? root.name + "   " : "") + "frame " + d.frame
            }
        }
    }

    property QtObject _d: QtObject {
        id: d
        property int frame: 0
        // Hours:minutes:seconds:frames of the input's running time.
        readonly property string clock: {
            var rate = Math.max(1, Math.round(root.frameRate))
            var seconds = Math.floor(frame / rate)
            return two(Math.floor(seconds / 3600)) + ":" + two(Math.floor(seconds / 60) % 60) + ":"
                + two(seconds % 60) + ":" + two(frame % rate)
        }

        function two(n) {
            return n < 10 ? "0" + n : String(n)
        }
    }

    property Timer _clock: Timer {
        interval: 1000 / Math.max(1, root.frameRate)
        repeat: true
        running: root.running && root.enabled
        onTriggered: d.frame += 1
    }
}
