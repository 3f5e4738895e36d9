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
}
