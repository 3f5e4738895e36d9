import QtQuick 2.11
import QtTest 1.2
import QtQuickUtils 1.0

// Pictures that kinoset-host wrote with inputs on the example set's
// screens (tests/media/CMakeLists.txt), 960 x 540: the wall screen
// Screen_Left at the left, the monitor monitor1 at the right.
TestCase {
    id: testCase
    name: "HostInputPictures"
    when: windowShown

    // On the wall screen: its top left and top right corners (the white
    // and the red mark of both the pattern and the test card), a point low
    // at the right (the pattern's dark band; the test card's light grey
    // ramp); the middle of the monitor.
    readonly property point topLeft: Qt.point(123, 147)
    readonly property point topRight: Qt.point(336, 147)
    readonly property point lowRight: Qt.point(320, 255)
    readonly property point monitor: Qt.point(870, 265)

    Component {
        id: pictureComponent
        OffscreenItem {
            property alias source: image.source
            readonly property bool ready: image.status === Image.Ready
            width: 960
            height: 540
            Image { id: image; cache: false }
        }
    }

    function near(actual, expected) {
        return Math.abs(actual.r - expected.r) <= 0.12 && Math.abs(actual.g - expected.g) <= 0.12
            && Math.abs(actual.b - expected.b) <= 0.12
    }

    // The lit monitor's blue is not full blue.
    function isBlue(c) {
        return c.b > 0.6 && c.r < 0.15 && c.g < 0.15
    }

    function text(c) {
        return "(" + c.r.toFixed(2) + ", " + c.g.toFixed(2) + ", " + c.b.toFixed(2) + ")"
    }

    readonly property var red: Qt.rgba(1, 0, 0, 1)
    readonly property var white: Qt.rgba(1, 1, 1, 1)
    readonly property var blue: Qt.rgba(0, 0, 1, 1)
    readonly property var dark: Qt.rgba(0.13, 0.13, 0.13, 1)

    // Colours at the points, or "light" for anything brighter than 0.5 and
    // "notBlue" for anything but blue (the test card on the monitor).
    function test_picture_data() {
        return [
            { tag: "pattern and image", file: "inputs.png",
              expected: [[topLeft, white], [topRight, red], [lowRight, dark], [monitor, blue]] },
            { tag: "project's mirrored pattern", file: "mirrored.png",
              expected: [[topLeft, red], [topRight, white], [lowRight, dark], [monitor, "notBlue"]] },
            { tag: "saved project", file: "saved.png",
              expected: [[topRight, red], [lowRight, dark], [monitor, blue]] },
            { tag: "reopened without the pattern", file: "reopened.png",
              expected: [[topRight, red], [lowRight, "light"], [monitor, blue]] }
        ]
    }

    function test_picture(data) {
        var picture = createTemporaryObject(pictureComponent, testCase,
                                            { source: "file://" + buildDir + "/tests/media/" + data.file })
        tryCompare(picture, "ready", true)
        var grabbed = picture.grabToImage()
        for (var i = 0; i < data.expected.length; ++i) {
            var point = data.expected[i][0]
            var want = data.expected[i][1]
            var got = ImageUtils.pixelColor(grabbed, point.x, point.y)
            var message = data.file + " at " + point.x + ", " + point.y + ": " + text(got)
            if (want === "light")
                verify(got.r > 0.5 && got.g > 0.5 && got.b > 0.5, message)
            else if (want === "notBlue")
                verify(!isBlue(got), message)
            else if (want === blue)
                verify(isBlue(got), message + ", not blue")
            else
                verify(near(got, want), message + ", not " + text(want))
        }
    }
}
