import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import QtQuickUtils 1.0
import "Points.js" as Points

TestCase {
    id: testCase
    name: "QtQuickItemTexture"
    when: windowShown
    // A TestCase is hidden by default; the on-screen fixture is drawn inside it.
    visible: true
    width: 200
    height: 200

    Component {
        id: quads
        QuadsView {}
    }

    // A live picture: its upper half and lower half in two colours, so that
    // a picture upside down on the surface shows.
    Component {
        id: picture
        OffscreenItem {
            property alias topColor: top.color
            width: 64
            height: 64
            Rectangle { id: top; width: 64; height: 32; color: "lime" }
            Rectangle { y: 32; width: 64; height: 32; color: "magenta" }
        }
    }

    Component {
        id: itemTexture
        QtQuickItemTexture {
            addressModeU: Texture.Clamp
            addressModeV: Texture.Clamp
        }
    }

    Component {
        id: shownView
        SceneView { width: 200; height: 200; antialiasing: true }
    }

    function putPicture(fixture) {
        var source = createTemporaryObject(picture, testCase)
        var texture = createTemporaryObject(itemTexture, testCase, { source: source })
        var material = fixture.material("Screen")
        material.diffuseColor = "white"
        material.diffuseTexture = texture
        return source
    }

    function test_liveItemOnModel() {
        var fixture = createTemporaryObject(quads, testCase)
        tryCompare(fixture, "ready", true)
        var source = putPicture(fixture)
        tryVerify(function() { return Points.near(fixture.pixel(Points.screenTop.x, Points.screenTop.y), Qt.rgba(0, 1, 0, 1)) },
                  5000, "top " + fixture.pixel(Points.screenTop.x, Points.screenTop.y))
        verify(Points.near(fixture.pixel(Points.screenBottom.x, Points.screenBottom.y), Qt.rgba(1, 0, 1, 1)),
               "bottom " + fixture.pixel(Points.screenBottom.x, Points.screenBottom.y))
        // The surface follows the item as it changes.
        source.topColor = "yellow"
        tryVerify(function() { return Points.near(fixture.pixel(Points.screenTop.x, Points.screenTop.y), Qt.rgba(1, 1, 0, 1)) })
    }

    function test_liveItemOnScreen() {
        var fixture = createTemporaryObject(quads, testCase)
        tryCompare(fixture, "ready", true)
        var view = createTemporaryObject(shownView, testCase, { scene: fixture.scene, camera: fixture.scene.defaultCamera })
        var source = putPicture(fixture)
        tryVerify(function() { return Points.near(grabImage(view).pixel(Points.screenTop.x, Points.screenTop.y), Qt.rgba(0, 1, 0, 1)) })
        source.topColor = "cyan"
        tryVerify(function() { return Points.near(grabImage(view).pixel(Points.screenTop.x, Points.screenTop.y), Qt.rgba(0, 1, 1, 1)) })
        verify(Points.near(grabImage(view).pixel(Points.screenBottom.x, Points.screenBottom.y), Qt.rgba(1, 0, 1, 1)))
    }

    function test_withoutSourceShowsMaterialColour() {
        var fixture = createTemporaryObject(quads, testCase)
        tryCompare(fixture, "ready", true)
        var material = fixture.material("Screen")
        material.diffuseColor = "white"
        material.diffuseTexture = createTemporaryObject(itemTexture, testCase)
        verify(Points.near(fixture.pixel(Points.screenTop.x, Points.screenTop.y), Qt.rgba(1, 1, 1, 1)))
    }

    // A live picture with mipmaps allowed: `columns` columns of `tint` and
    // black (by default one texel wide), so that the picture drawn smaller through its
    // mipmap levels shows half the tint, and drawn smaller without them
    // (or through the levels of an older picture) shows something else.
    Component {
        id: stripes
        OffscreenItem {
            property alias tint: effect.tint
            property alias columns: effect.columns
            mipmap: true
            ShaderEffect {
                id: effect
                anchors.fill: parent
                property color tint: "red"
                property real columns: width
                fragmentShader: "varying highp vec2 qt_TexCoord0;
                    uniform lowp vec4 tint;
                    uniform highp float columns;
                    uniform lowp float qt_Opacity;
                    void main() {
                        gl_FragColor = qt_Opacity * (mod(floor(qt_TexCoord0.x * columns), 2.0) < 0.5
                                                     ? tint : vec4(0.0, 0.0, 0.0, 1.0));
                    }"
            }
        }
    }

    function screenColours(grab) {
        var colours = []
        for (var x = 76; x <= 124; x += 12)
            colours.push(grab(x, 172))
        return colours
    }

    function allNear(colours, expected) {
        for (var i = 0; i < colours.length; ++i) {
            if (!Points.near(colours[i], expected, 0.08))
                return false
        }
        return true
    }

    // Screen is about 69 x 35 pixels: a 320 x 160 picture is drawn smaller
    // than it is (through mipmap levels), a 32 x 16 one of four columns
    // larger (the picture itself, sharp).
    function test_mipmapsOnlyWhereDrawnSmaller_data() {
        return [
            { tag: "drawn smaller", width: 320, height: 160, columns: 320, smaller: true },
            { tag: "drawn larger", width: 32, height: 16, columns: 4, smaller: false },
        ]
    }

    function test_mipmapsOnlyWhereDrawnSmaller(data) {
        var fixture = createTemporaryObject(quads, testCase)
        tryCompare(fixture, "ready", true)
        // The same surface twice, in two views (two contexts) at once.
        var view = createTemporaryObject(shownView, testCase, { scene: fixture.scene, camera: fixture.scene.defaultCamera })
        var source = createTemporaryObject(stripes, testCase, { width: data.width, height: data.height,
                                                            columns: data.columns })
        var texture = createTemporaryObject(itemTexture, testCase, { source: source })
        var material = fixture.material("Screen")
        material.diffuseColor = "white"
        material.diffuseTexture = texture
        var grabbed = function(x, y) { return fixture.pixel(x, y) }
        var shown = function(x, y) { return grabImage(view).pixel(x, y) }
        var tints = [Qt.rgba(1, 0, 0, 1), Qt.rgba(0, 1, 0, 1), Qt.rgba(0, 0, 1, 1), Qt.rgba(1, 1, 0, 1)]
        for (var i = 0; i < tints.length; ++i) {
            var tint = tints[i]
            source.tint = tint
            if (data.smaller) {
                // Every pixel half the new tint: the levels of this picture.
                var half = Qt.rgba(tint.r / 2, tint.g / 2, tint.b / 2, 1)
                tryVerify(function() { return allNear(screenColours(shown), half) }, 5000,
                          "shown " + tint + ": " + screenColours(shown))
                tryVerify(function() { return allNear(screenColours(grabbed), half) }, 5000,
                          "grabbed " + tint + ": " + screenColours(grabbed))
            } else {
                // Columns of 17 pixels each, the tint and black.
                var hasTint = function(colours) {
                    return colours.some(function(c) { return Points.near(c, tint, 0.05) })
                }
                var hasBlack = function(colours) {
                    return colours.some(function(c) { return Points.near(c, Qt.rgba(0, 0, 0, 1), 0.05) })
                }
                tryVerify(function() { var c = screenColours(shown); return hasTint(c) && hasBlack(c) }, 5000,
                          "shown " + tint + ": " + screenColours(shown))
                var c = screenColours(grabbed)
                verify(hasTint(c) && hasBlack(c), "grabbed " + tint + ": " + c)
            }
        }
        // Levels only for the picture drawn smaller, at most once a picture
        // although two views draw it frame after frame.
        var made = source.mipmapLevelsMade()
        if (!data.smaller) {
            compare(made, 0)
            return
        }
        verify(made >= tints.length, "levels made " + made)
        verify(made <= source.frameCount, "levels made " + made + " for " + source.frameCount + " pictures")
        var frames = view.frameCount
        tryVerify(function() { return view.frameCount >= frames + 5 })
        fixture.pixel(100, 172)
        compare(source.mipmapLevelsMade(), made)

        // Drawn larger for two pictures, then smaller again: the second
        // has no levels made (nobody asked for those of the one before),
        // and the surface drawn smaller shows the levels of the picture
        // now, not of one that the same texture held before.
        var camera = fixture.scene.defaultCamera
        var fov = camera.fov
        camera.fov = fov / 8
        var drawn = view.frameCount
        tryVerify(function() { return view.frameCount >= drawn + 3 })
        fixture.pixel(100, 172)
        var drawLarger = function(tint) {
            var pictures = source.frameCount
            source.tint = tint
            tryVerify(function() { return source.frameCount > pictures })
            var frames = view.frameCount
            tryVerify(function() { return view.frameCount >= frames + 3 })
            fixture.pixel(100, 172)
        }
        drawLarger(Qt.rgba(1, 0, 1, 1))
        made = source.mipmapLevelsMade()
        drawLarger(Qt.rgba(1, 1, 1, 1))
        compare(source.mipmapLevelsMade(), made, "levels of a picture drawn larger")
        camera.fov = fov
        var grey = Qt.rgba(0.5, 0.5, 0.5, 1)
        tryVerify(function() { return allNear(screenColours(shown), grey) }, 5000,
                  "shown after a while larger: " + screenColours(shown))
        verify(allNear(screenColours(grabbed), grey), "grabbed after a while larger: " + screenColours(grabbed))
    }
}
