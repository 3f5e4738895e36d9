import QtQuick 2.11
import QtTest 1.2
import QtQuick.Window 2.2
import QtQuickUtils 1.0

TestCase {
    id: testCase
    name: "OffscreenItem"
    when: windowShown
    // A TestCase is hidden by default; the fixtures are drawn inside it.
    visible: true
    width: 400
    height: 300

    Component {
        id: twoColours
        OffscreenItem {
            property alias leftColor: left.color
            Rectangle { id: left; width: 40; height: 30; color: "red" }
            Rectangle { x: 40; width: 40; height: 30; color: "blue" }
        }
    }

    Component {
        id: viewComponent
        OffscreenItemView { width: 80; height: 30 }
    }

    function colorAt(image, x, y) {
        return ImageUtils.pixelColor(image, x, y)
    }

    function fuzzyColor(actual, expected, tolerance) {
        var t = tolerance === undefined ? 0.02 : tolerance
        return Math.abs(actual.r - expected.r) <= t && Math.abs(actual.g - expected.g) <= t
            && Math.abs(actual.b - expected.b) <= t && Math.abs(actual.a - expected.a) <= t
    }

    function test_implicitSizeFromChildren() {
        var item = createTemporaryObject(twoColours, testCase)
        compare(item.implicitWidth, 80)
        compare(item.implicitHeight, 30)
        compare(item.width, 80)
        var image = item.grabToImage()
        compare(ImageUtils.imageSize(image), Qt.size(80, 30))
        item.width = 50
        item.height = 20
        compare(ImageUtils.imageSize(item.grabToImage()), Qt.size(50, 20))
        // A fractional size (200 × 16/9 wide) is rounded up to whole pixels.
        item.width = 200 * 16 / 9
        compare(ImageUtils.imageSize(item.grabToImage()), Qt.size(356, 20))
    }

    function test_grabIsSynchronous() {
        var item = createTemporaryObject(twoColours, testCase)
        var image = item.grabToImage()
        verify(fuzzyColor(colorAt(image, 5, 5), Qt.rgba(1, 0, 0, 1)), "left " + colorAt(image, 5, 5))
        verify(fuzzyColor(colorAt(image, 75, 25), Qt.rgba(0, 0, 1, 1)), "right " + colorAt(image, 75, 25))
        // The picture follows a change made just before the grab, without waiting.
        item.leftColor = "lime"
        verify(fuzzyColor(colorAt(item.grabToImage(), 5, 5), Qt.rgba(0, 1, 0, 1)))
    }

    function test_grayscale_data() {
        return [
            { tag: "red", color: "red" },
            { tag: "lime", color: "lime" },
            { tag: "blue", color: "blue" },
            { tag: "white", color: "white" },
            { tag: "grey", color: "#808080" },
        ]
    }

    function test_grayscale(data) {
        var item = createTemporaryObject(twoColours, testCase, { leftColor: data.color })
        var colour = colorAt(item.grabToImage(), 5, 5)
        var grey = item.grabToImageGrayscale()
        verify(ImageUtils.isGrayscale(grey))
        compare(ImageUtils.imageSize(grey), Qt.size(80, 30))
        var level = colorAt(grey, 5, 5)
        compare(level.r, level.g)
        compare(level.g, level.b)
        // Qt's grey level of the colour picture's own pixel (qGray weights).
        var expected = (11 * colour.r + 16 * colour.g + 5 * colour.b) / 32
        fuzzyCompare(level.r, expected, 0.01)
    }

    function test_viewShowsLivePicture() {
        var item = createTemporaryObject(twoColours, testCase)
        var view = createTemporaryObject(viewComponent, testCase, { source: item })
        tryVerify(function() { return fuzzyColor(grabImage(view).pixel(5, 5), Qt.rgba(1, 0, 0, 1)) })
        verify(fuzzyColor(grabImage(view).pixel(75, 25), Qt.rgba(0, 0, 1, 1)))
        item.leftColor = "yellow"
        tryVerify(function() { return fuzzyColor(grabImage(view).pixel(5, 5), Qt.rgba(1, 1, 0, 1)) })
    }

    function test_viewWithoutSourceShowsNothing() {
        var backdrop = createTemporaryObject(backdropComponent, testCase)
        var view = createTemporaryObject(viewComponent, backdrop, { source: null })
        waitForRendering(backdrop)
        verify(fuzzyColor(grabImage(backdrop).pixel(5, 5), Qt.rgba(1, 0, 1, 1)))
    }

    Component {
        id: backdropComponent
        Rectangle { width: 80; height: 30; color: "magenta" }
    }

    Component {
        id: mipmapped
        OffscreenItem {
            mipmap: true
            width: 256
            height: 256
            Rectangle { anchors.fill: parent; color: "cyan" }
        }
    }

    function test_mipmapsShowWhenScaledDown() {
        var item = createTemporaryObject(mipmapped, testCase)
        var view = createTemporaryObject(viewComponent, testCase, { source: item, width: 16, height: 16 })
        tryVerify(function() { return fuzzyColor(grabImage(view).pixel(8, 8), Qt.rgba(0, 1, 1, 1)) })
    }

    Component {
        id: declaredInsideVisibleItem
        Rectangle {
            width: 80
            height: 30
            color: "magenta"
            property alias offscreen: inner
            OffscreenItem {
                id: inner
                width: 80
                height: 30
                Rectangle { anchors.fill: parent; color: "green" }
            }
        }
    }

    function test_neverShownItself() {
        var holder = createTemporaryObject(declaredInsideVisibleItem, testCase)
        waitForRendering(holder)
        verify(fuzzyColor(grabImage(holder).pixel(10, 10), Qt.rgba(1, 0, 1, 1)))
        verify(fuzzyColor(colorAt(holder.offscreen.grabToImage(), 10, 10), Qt.rgba(0, 0.5, 0, 1)))
    }

    // A picture passed on unchanged: a transparent background and a view
    // of another item's picture over the whole item, as a media surface
    // shows an input that needs no transform.
    Component {
        id: passOn
        OffscreenItem {
            id: passItem
            property alias source: inner.source
            property alias innerScale: holder.scale
            property alias innerX: holder.x
            property alias innerOpacity: holder.opacity
            property alias background: back.color
            property alias clipped: holder.clip
            property alias holderWidth: holder.width
            mipmap: true
            width: 80
            height: 30
            Rectangle { id: back; anchors.fill: parent; color: "transparent" }
            Item {
                id: holder
                width: passItem.width
                height: passItem.height
                Item {
                    anchors.fill: parent
                    OffscreenItemView { id: inner; width: 80; height: 30 }
                }
            }
        }
    }

    Component {
        id: grid
        Row {
            property var items: []
            Repeater {
                model: parent.items
                OffscreenItemView { width: 80; height: 30; source: modelData }
            }
        }
    }

    SignalSpy {
        id: swaps
        target: testCase.Window.window
        signalName: "frameSwapped"
    }

    function test_sharedPictureOnFourSurfaces() {
        var picture = createTemporaryObject(twoColours, testCase)
        var surfaces = []
        for (var i = 0; i < 4; ++i)
            surfaces.push(createTemporaryObject(passOn, testCase, { source: picture }))
        var shown = createTemporaryObject(grid, testCase, { items: surfaces })
        tryVerify(function() {
            return surfaces.every(function (s) { return s.sharesSourceTexture })
        })
        var image = grabImage(shown)
        for (i = 0; i < 4; ++i) {
            verify(fuzzyColor(image.pixel(80 * i + 5, 5), Qt.rgba(1, 0, 0, 1)), "surface " + i)
            verify(fuzzyColor(image.pixel(80 * i + 75, 25), Qt.rgba(0, 0, 1, 1)), "surface " + i)
        }
        // One new picture of the source is every surface's next picture:
        // one render of the source, none of the surfaces.
        var renders = picture.frameCount
        var counts = surfaces.map(function (s) { return s.frameCount })
        // The window draws the new picture by itself, asked by the surfaces.
        waitForRendering(shown)
        swaps.clear()
        picture.leftColor = "lime"
        swaps.wait(5000)
        tryVerify(function() { return picture.frameCount > renders })
        for (i = 0; i < 4; ++i) {
            tryVerify(function() { return surfaces[i].frameCount > counts[i] })
            verify(surfaces[i].sharesSourceTexture)
        }
        tryVerify(function() {
            var now = grabImage(shown)
            for (var k = 0; k < 4; ++k) {
                if (!fuzzyColor(now.pixel(80 * k + 5, 5), Qt.rgba(0, 1, 0, 1)))
                    return false
            }
            return true
        })
        // A grab still renders the surface's own picture.
        verify(fuzzyColor(colorAt(surfaces[2].grabToImage(), 5, 5), Qt.rgba(0, 1, 0, 1)))
    }

    // Anything that changes the picture makes the surface render it again;
    // undone, the surface passes the source's picture on again.
    function test_changedPictureIsRendered_data() {
        return [
            { tag: "scaled", change: { innerScale: 0.5 }, expect: Qt.rgba(1, 0, 1, 1) },
            { tag: "mirrored", change: { innerScale: -1 }, expect: Qt.rgba(0, 0, 1, 1) },
            { tag: "moved", change: { innerX: 40 }, expect: Qt.rgba(1, 0, 1, 1) },
            { tag: "faded", change: { innerOpacity: 0.5 }, expect: Qt.rgba(1, 0, 0.5, 1) },
            { tag: "background", change: { background: "magenta" }, expect: Qt.rgba(1, 0, 0, 1) },
            { tag: "clipped", change: { clipped: true, holderWidth: 4 }, at: 10, expect: Qt.rgba(1, 0, 1, 1) },
        ]
    }

    function test_changedPictureIsRendered(data) {
        var picture = createTemporaryObject(twoColours, testCase)
        var surface = createTemporaryObject(passOn, testCase, { source: picture })
        var backdrop = createTemporaryObject(backdropComponent, testCase)
        var view = createTemporaryObject(viewComponent, backdrop, { source: surface })
        tryVerify(function() { return surface.sharesSourceTexture })
        for (var key in data.change)
            surface[key] = data.change[key]
        tryVerify(function() { return !surface.sharesSourceTexture })
        var x = data.at !== undefined ? data.at : 2
        tryVerify(function() { return fuzzyColor(grabImage(backdrop).pixel(x, 2), data.expect, 0.1) },
                  5000, "at " + x + ": " + grabImage(backdrop).pixel(x, 2))
        surface.innerScale = 1
        surface.innerX = 0
        surface.innerOpacity = 1
        surface.background = "transparent"
        surface.clipped = false
        surface.holderWidth = 80
        tryVerify(function() { return surface.sharesSourceTexture })
        tryVerify(function() { return fuzzyColor(grabImage(backdrop).pixel(x, 2), Qt.rgba(1, 0, 0, 1)) })
    }
}
