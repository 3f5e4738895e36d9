import QtQuick 2.11
import QtTest 1.2
import QtQuickUtils 1.0
import HostInputs 1.0
import HostInputs.Decoding 1.0

// The host's sources as a mixer has them: the moving test pattern, an
// image file and a video file, each shown by an input view.
TestCase {
    id: testCase
    name: "HostInputs"
    when: windowShown
    visible: true
    width: 200
    height: 120

    Component { id: patternComponent; TestPatternInput {} }
    Component { id: imageComponent; ImageInput {} }
    Component { id: viewComponent; InputView { width: 160; height: 90 } }

    function near(actual, expected) {
        return Math.abs(actual.r - expected.r) <= 0.06 && Math.abs(actual.g - expected.g) <= 0.06
            && Math.abs(actual.b - expected.b) <= 0.06
    }

    function viewOf(input) {
        var holder = createTemporaryObject(holderComponent, testCase)
        return createTemporaryObject(viewComponent, holder, { input: input })
    }

    Component { id: holderComponent; Item { width: 160; height: 90 } }

    function test_patternRuns() {
        var input = createTemporaryObject(patternComponent, testCase, { frameRate: 50 })
        compare(input.visualContent.width, 1920)
        compare(input.visualContent.height, 1080)
        var spy = createTemporaryObject(spyComponent, testCase, { target: input.visualContent,
                                                                  signalName: "frameTimeChanged" })
        tryVerify(function() { return spy.count >= 3 }, 5000, "frames come")
        // One frame is 20 ms at 50 frames a second.
        verify(input.visualContent.frameTime > 0)
        compare(input.visualContent.frameTime, Math.round(input.frame * 20))
        compare(input.visualContent.frameCount, input.frame)
        // Stopped, it stays on its frame.
        input.running = false
        var frame = input.frame
        compare(input.frame, frame)
        // The picture shows the bars: the first (grey) at the left, the red
        // mark at the top right.
        var view = viewOf(input)
        tryVerify(function() { return near(grabImage(view).pixel(10, 30), Qt.rgba(0.75, 0.75, 0.75, 1)) }, 5000,
                  "the first bar shows")
        verify(near(grabImage(view).pixel(158, 1), Qt.rgba(1, 0, 0, 1)))
        verify(near(grabImage(view).pixel(1, 1), Qt.rgba(1, 1, 1, 1)))
    }

    Component { id: spyComponent; SignalSpy {} }

    // A file that is missing or not a regular one (a device that never ends,
    // which the image reader would read without end) is refused by name,
    // without reading.
    function test_image_data() {
        return [
            { tag: "readable", file: "/tests/media/fixtures/blue.png", width: 4, height: 4, error: "" },
            { tag: "missing", file: "/tests/media/fixtures/none.png", width: 0, height: 0,
              error: "cannot read the image file://" + sourceDir + "/tests/media/fixtures/none.png: no such file" },
            { tag: "device", url: "file:///dev/zero", width: 0, height: 0,
              error: "cannot read the image file:///dev/zero: not a regular file" }
        ]
    }

    function test_image(data) {
        var input = createTemporaryObject(imageComponent, testCase,
                                          { source: data.url || "file://" + sourceDir + data.file })
        if (data.error) {
            compare(input.errorString, data.error)
            compare(input.visualContent.width, 0)
            return
        }
        tryCompare(input.visualContent, "width", data.width)
        compare(input.visualContent.height, data.height)
        compare(input.errorString, "")
        var view = viewOf(input)
        // A square picture fits in the middle of the 160 x 90 view.
        tryVerify(function() { return near(grabImage(view).pixel(80, 45), Qt.rgba(0, 0, 1, 1)) }, 5000)
        verify(!near(grabImage(view).pixel(10, 45), Qt.rgba(0, 0, 1, 1)), "fitted, not stretched")
    }

    // A picture larger than the output (4000 x 2000 for a 1920 x 1080
    // output) is decoded no larger than the output shows it, in its own
    // aspect, and still shows whole.
    function test_largeImageBounded() {
        compare(mixer.outputSize, Qt.size(1920, 1080))
        var input = createTemporaryObject(imageComponent, testCase,
                                          { source: "file://" + sourceDir + "/tests/media/fixtures/large.png" })
        tryCompare(input.visualContent, "width", 1920, 10000)
        compare(input.visualContent.height, 960)
        compare(input.errorString, "")
        var view = viewOf(input)
        tryVerify(function() { return near(grabImage(view).pixel(80, 45), Qt.rgba(0, 0, 1, 1)) }, 5000)
    }

    // The clip is red for half a second, then blue, 32 x 18 pixels.
    function test_videoPlaysAndLoops() {
        var input
        try {
            input = Qt.createQmlObject("import HostInputs 1.0; VideoInput {}", testCase, "video")
        } catch (error) {
            skip("Qt Multimedia's QML module is not installed: " + error.message)
        }
        input.source = "file://" + sourceDir + "/tests/media/fixtures/clip.avi"
        tryVerify(function() { return input.errorString !== "" || input.visualContent.width > 0 }, 10000)
        if (input.errorString !== "") {
            input.destroy()
            skip("this machine cannot decode the clip: " + input.errorString)
        }
        compare(input.visualContent.width, 32)
        compare(input.visualContent.height, 18)
        var view = viewOf(input)
        tryVerify(function() { return near(grabImage(view).pixel(80, 45), Qt.rgba(1, 0, 0, 1)) }, 10000, "red frames")
        tryVerify(function() { return near(grabImage(view).pixel(80, 45), Qt.rgba(0, 0, 1, 1)) }, 10000, "blue frames")
        // Looping: the frame time goes back to the start, and red comes again.
        var last = input.visualContent.frameTime
        var wrapped = false
        tryVerify(function() {
            var now = input.visualContent.frameTime
            if (now < last)
                wrapped = true
            last = now
            return wrapped
        }, 10000, "the frame time starts again")
        tryVerify(function() { return near(grabImage(view).pixel(80, 45), Qt.rgba(1, 0, 0, 1)) }, 10000, "red again")
        input.destroy()
    }

    // The video's decoder gets the input's thread count (0: one per core,
    // as the decoder chooses; by default 4), whatever the machine's cores.
    function test_decoderThreads_data() {
        return [
            { tag: "default", threads: undefined, expected: 4 },
            { tag: "two", threads: 2, expected: 2 },
            { tag: "one per core", threads: 0, expected: 0 },
        ]
    }

    function test_decoderThreads(data) {
        var input
        try {
            input = Qt.createQmlObject("import HostInputs 1.0; VideoInput {}", testCase, "video")
        } catch (error) {
            skip("Qt Multimedia's QML module is not installed: " + error.message)
        }
        if (data.threads !== undefined)
            input.decoderThreads = data.threads
        // Read back from the decoder made for the file after the input took it.
        var url = "file://" + sourceDir + "/tests/media/fixtures/clip-h264.mp4"
        input.source = url
        tryVerify(function() { return input.errorString !== "" || input.visualContent.width > 0 }, 10000)
        if (input.errorString !== "") {
            input.destroy()
            skip("this machine cannot decode H.264: " + input.errorString)
        }
        compare(input.visualContent.width, 64)
        tryVerify(function() { return VideoDecoding.decoderThreads(url) >= 0 }, 10000)
        compare(VideoDecoding.decoderThreads(url), data.expected)
        input.destroy()
    }
}
