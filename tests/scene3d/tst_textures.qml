import QtQuick 2.0
import QtTest 1.1
import Scene3D 1.0

TestCase {
    id: testCase
    name: "Textures"

    readonly property string fixtures: sourceDir + "/tests/scene3d/fixtures/"

    Component {
        id: sceneComponent
        Scene {}
    }

    Component {
        id: itemTextureComponent
        QtQuickItemTexture {}
    }

    Item { id: picture; width: 16; height: 16 }

    function test_whiteTexture() {
        var first = Resources.whiteTexture
        verify(first)
        verify(first.valid)
        // One texture that every material shares: each read gives the same
        // object. compare() would also pass for an equal copy, so identity
        // is checked with ===.
        verify(Resources.whiteTexture === first, "the same texture on every read")
    }

    function test_imageFile() {
        var texture = Resources.getTexture("file://" + fixtures + "checker.png")
        verify(texture)
        tryCompare(texture, "loading", false, 5000)
        verify(texture.valid)
        compare(Resources.getTexture("file://" + fixtures + "checker.png"), texture)
    }

    function test_badUrls_data() {
        return [
            { tag: "missing file", url: "file://" + fixtures + "no-such-image.png", warning: /not found/ },
            { tag: "not an image", url: fixtures + "animated.gltf", warning: /can't read image/ },
            { tag: "empty", url: "", warning: /no image file given/ },
        ]
    }

    function test_badUrls(data) {
        ignoreWarning(data.warning)
        var texture = Resources.getTexture(data.url)
        verify(texture)
        tryCompare(texture, "loading", false, 5000)
        compare(texture.valid, false)
    }

    function test_itemTexture() {
        var texture = createTemporaryObject(itemTextureComponent, testCase,
                                            { source: picture, addressModeU: Texture.Clamp, addressModeV: Texture.Clamp })
        compare(texture.source, picture)
        compare(texture.addressModeU, Texture.Clamp)
        compare(texture.addressModeV, Texture.Clamp)
        compare(Resources.whiteTexture.addressModeU, Texture.Repeat)
    }

    function test_sceneTexturesAndSwapping() {
        ignoreWarning(/can't read texture 'missing.png'/)
        var scene = createTemporaryObject(sceneComponent, testCase, { source: fixtures + "textured.gltf" })
        tryCompare(scene, "status", Scene.Ready, 5000, scene.message)
        var screen = scene.nodes.find("Screen_Left").model.material
        compare(screen.name, "Screen")
        verify(screen.diffuseTexture.valid)
        var lost = scene.nodes.find("Broken").model.material
        verify(lost.diffuseTexture)
        compare(lost.diffuseTexture.valid, false)
        compare(screen.opacityTexture, null)

        var own = screen.diffuseTexture
        var live = createTemporaryObject(itemTextureComponent, testCase, { source: picture })
        screen.diffuseTexture = live
        screen.opacityTexture = Resources.whiteTexture
        compare(screen.diffuseTexture, live)
        compare(screen.opacityTexture, Resources.whiteTexture)
        screen.diffuseTexture = own
        screen.opacityTexture = null
        compare(screen.diffuseTexture, own)
        compare(screen.opacityTexture, null)
    }
}
