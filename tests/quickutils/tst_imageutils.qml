import QtQuick 2.11
import QtTest 1.2
import QtQuickUtils 1.0

TestCase {
    id: testCase
    name: "ImageUtils"
    when: windowShown
    width: 100
    height: 100
    // A TestCase is hidden by default; the fixtures are drawn inside it.
    visible: true

    Component {
        id: pictureComponent
        OffscreenItem {
            width: 64
            height: 32
            Rectangle { width: 32; height: 32; color: "red" }
            Rectangle { x: 32; width: 32; height: 32; color: "blue" }
        }
    }

    Component {
        id: imageComponent
        Image { cache: false }
    }

    function outPath(name) {
        return buildDir + "/tst_imageutils_" + name
    }

    function test_save_data() {
        return [
            { tag: "bmp", file: "icon.bmp" },
            { tag: "png", file: "icon.png" },
            { tag: "file url", file: "url.bmp", url: true },
            { tag: "refresh suffix", file: "suffix.bmp", suffix: "?4" },
        ]
    }

    function test_save(data) {
        var picture = createTemporaryObject(pictureComponent, testCase)
        var path = outPath(data.file)
        verify(ImageUtils.saveImage((data.url ? "file://" + path : path) + (data.suffix || ""), picture.grabToImage()))
        compare(ImageUtils.lastError, "")
        var image = createTemporaryObject(imageComponent, testCase, { source: "file://" + path })
        tryCompare(image, "status", Image.Ready)
        compare(image.sourceSize, Qt.size(64, 32))
        waitForRendering(image)
        var shown = grabImage(image)
        verify(shown.pixel(10, 10).r > 0.95 && shown.pixel(10, 10).b < 0.05)
        verify(shown.pixel(50, 10).b > 0.95 && shown.pixel(50, 10).r < 0.05)
    }

    function test_bmpIsRealBmp() {
        var picture = createTemporaryObject(pictureComponent, testCase)
        var path = outPath("magic.bmp")
        verify(ImageUtils.saveImage(path, picture.grabToImage()))
        ignoreWarning(/XMLHttpRequest: Using GET on a local file/)
        var request = new XMLHttpRequest()
        request.open("GET", "file://" + path, false)
        request.send()
        compare(request.responseText.substring(0, 2), "BM")
    }

    function test_failures_data() {
        return [
            { tag: "missing directory", file: "no-such-dir/icon.bmp", text: "does not exist" },
            { tag: "unknown format", file: "icon.nosuchformat", text: "unknown image format" },
            { tag: "no image", file: "none.bmp", noImage: true, text: "no image" },
        ]
    }

    function test_failures(data) {
        var picture = createTemporaryObject(pictureComponent, testCase)
        var path = outPath(data.file)
        ignoreWarning(new RegExp("ImageUtils.saveImage: .*" + data.text))
        verify(!ImageUtils.saveImage(path, data.noImage ? "not an image" : picture.grabToImage()))
        verify(ImageUtils.lastError.indexOf(data.text) >= 0, ImageUtils.lastError)
        ignoreWarning(new RegExp("Cannot open: file://" + path))
        var image = createTemporaryObject(imageComponent, testCase, { source: "file://" + path })
        tryCompare(image, "status", Image.Error)
    }
}
