import QtQuick 2.11
import QtTest 1.2

// Pictures that kinoset-host --screenshot wrote before this suite runs
// (see CMakeLists.txt).
TestCase {
    id: testCase
    name: "Screenshot"
    when: windowShown
    // A TestCase is hidden by default; the pictures are drawn inside it.
    visible: true
    width: 480
    height: 270

    Component {
        id: imageComponent
        Image { cache: false }
    }

    function load(name) {
        var image = createTemporaryObject(imageComponent, testCase,
                                          { source: "file://" + buildDir + "/tests/app/" + name })
        tryCompare(image, "status", Image.Ready)
        waitForRendering(image)
        return image
    }

    function near(a, b) {
        return Math.abs(a.r - b.r) < 0.05 && Math.abs(a.g - b.g) < 0.05 && Math.abs(a.b - b.b) < 0.05
    }

    function test_exampleIsNotBlank() {
        var image = load("example.png")
        compare(image.sourceSize, Qt.size(480, 270))
        var picture = grabImage(image)
        var colours = {}
        var count = 0
        for (var y = 5; y < 270; y += 20) {
            for (var x = 5; x < 480; x += 20) {
                var key = picture.pixel(x, y).toString()
                if (!colours[key]) {
                    colours[key] = true
                    ++count
                }
            }
        }
        // A rendered studio has many colours; an empty or failed picture one.
        verify(count >= 10, count + " colours")
    }

    function test_fixtureThroughItsCamera() {
        var picture = grabImage(load("quads.png"))
        // The quads fixture: red left of the centre, green right, white in
        // the middle, the grey screen below (the picture is the right way up).
        verify(near(picture.pixel(31, 100), Qt.rgba(1, 0, 0, 1)), picture.pixel(31, 100))
        verify(near(picture.pixel(169, 100), Qt.rgba(0, 1, 0, 1)), picture.pixel(169, 100))
        verify(near(picture.pixel(100, 100), Qt.rgba(1, 1, 1, 1)), picture.pixel(100, 100))
        verify(picture.pixel(100, 172).b < 0.9 && picture.pixel(100, 172).r > 0.2)
        verify(near(picture.pixel(100, 20), Qt.rgba(0, 0, 0, 1)), picture.pixel(100, 20))
    }
}
