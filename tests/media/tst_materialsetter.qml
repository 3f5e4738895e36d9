import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import Kinoset 1.0
import "qrc:/Kinoset/qml/scene" as Scene

// Material setters on the media scene's materials: the textures they put
// in, and the textures the materials get back.
TestCase {
    id: testCase
    name: "MediaNodeMaterialSetter"
    when: windowShown

    Component { id: setComponent; MediaSet {} }
    Component { id: textureComponent; Texture {} }
    Component { id: setterComponent; Scene.MediaNodeMaterialSetter {} }

    property var set: null
    property var content: null
    property var mask: null

    function init() {
        set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        content = createTemporaryObject(textureComponent, testCase)
        mask = createTemporaryObject(textureComponent, testCase)
    }

    function setterOn(material, properties) {
        var props = { contentTexture: content, maskTexture: mask, material: material }
        for (var key in properties)
            props[key] = properties[key]
        return createTemporaryObject(setterComponent, testCase, props)
    }

    // Panel has a diffuse texture of its own; it is given an opacity texture
    // of its own too.
    function test_textures_data() {
        return [
            { tag: "no content, no mask", useContent: false, useMask: false, diffuse: "own", opacity: "own" },
            { tag: "content", useContent: true, useMask: false, diffuse: "content", opacity: "white" },
            { tag: "mask only", useContent: false, useMask: true, diffuse: "own", opacity: "mask" },
            { tag: "content and mask", useContent: true, useMask: true, diffuse: "content", opacity: "mask" }
        ]
    }

    function test_textures(data) {
        var material = set.material("Panel")
        var ownDiffuse = material.diffuseTexture
        verify(ownDiffuse !== null)
        var ownOpacity = createTemporaryObject(textureComponent, testCase)
        material.opacityTexture = ownOpacity
        var expected = { own: null, content: content, mask: mask, white: Resources.whiteTexture }

        var setter = setterOn(material, { useContent: data.useContent, useMask: data.useMask })
        compare(setter.prevMaterial, material)
        compare(setter.defaultDiffuseTexture, ownDiffuse)
        compare(setter.defaultOpacityTexture, ownOpacity)
        compare(material.diffuseTexture, data.diffuse === "own" ? ownDiffuse : expected[data.diffuse])
        compare(material.opacityTexture, data.opacity === "own" ? ownOpacity : expected[data.opacity])

        // Back to neither: the own textures.
        setter.useContent = false
        setter.useMask = false
        compare(material.diffuseTexture, ownDiffuse)
        compare(material.opacityTexture, ownOpacity)
        // And released: still the own ones.
        setter.useContent = true
        setter.destroy()
        tryCompare(material, "diffuseTexture", ownDiffuse)
        compare(material.opacityTexture, ownOpacity)
    }

    // Screen has neither texture of its own: the nulls come back when the
    // content goes, not the last picture.
    function test_noOwnTextureComesBack() {
        var material = set.material("Screen")
        compare(material.diffuseTexture, null)
        var setter = setterOn(material, { useContent: true })
        compare(material.diffuseTexture, content)
        compare(material.opacityTexture, Resources.whiteTexture)
        setter.useContent = false
        compare(material.diffuseTexture, null)
        compare(material.opacityTexture, null)
        setter.useMask = true
        compare(material.opacityTexture, mask)
        setter.useMask = false
        compare(material.opacityTexture, null)
    }

    // Content wanted before there is a content texture: nothing is written
    // over the own texture yet.
    function test_noContentTextureYet() {
        var material = set.material("Panel")
        var ownDiffuse = material.diffuseTexture
        var setter = setterOn(material, { useContent: true, contentTexture: null })
        compare(material.diffuseTexture, ownDiffuse)
        setter.contentTexture = content
        compare(material.diffuseTexture, content)
    }

    function test_switchMaterials() {
        var screen = set.material("Screen")
        var panel = set.material("Panel")
        var panelOwn = panel.diffuseTexture
        var setter = setterOn(screen, { useContent: true })
        compare(screen.diffuseTexture, content)
        setter.material = panel
        // Screen gets its null textures back before Panel's are taken.
        compare(screen.diffuseTexture, null)
        compare(screen.opacityTexture, null)
        compare(setter.prevMaterial, panel)
        compare(setter.defaultDiffuseTexture, panelOwn)
        compare(panel.diffuseTexture, content)
        compare(panel.opacityTexture, Resources.whiteTexture)
        setter.material = null
        compare(panel.diffuseTexture, panelOwn)
        compare(panel.opacityTexture, null)
        compare(setter.prevMaterial, null)
        compare(setter.defaultDiffuseTexture, null)
    }

    // A second setter takes what the first put there as the material's own;
    // whichever goes first, the material ends with its real own textures and
    // never with a texture of a setter that has gone.
    function test_twoSetters_data() {
        return [
            { tag: "last taken released first", firstGoesFirst: false },
            { tag: "first taken released first", firstGoesFirst: true }
        ]
    }

    function test_twoSetters(data) {
        var material = set.material("Panel")
        var own = material.diffuseTexture
        var other = createTemporaryObject(textureComponent, testCase)
        var first = setterOn(material, { useContent: true })
        var second = setterOn(material, { useContent: true, contentTexture: other })
        compare(second.defaultDiffuseTexture, content)
        compare(material.diffuseTexture, other)
        if (data.firstGoesFirst) {
            first.destroy()
            // The second keeps showing its picture...
            tryCompare(second, "defaultDiffuseTexture", own)
            compare(material.diffuseTexture, other)
            compare(material.opacityTexture, Resources.whiteTexture)
            // ...and its own look is now the material's.
            second.useContent = false
            compare(material.diffuseTexture, own)
            compare(material.opacityTexture, null)
            second.destroy()
        } else {
            second.destroy()
            tryCompare(material, "diffuseTexture", content)
            first.destroy()
        }
        tryCompare(material, "diffuseTexture", own)
        compare(material.opacityTexture, null)
    }

    // A texture that someone else put into the material after the setter
    // stays when the setter goes.
    function test_othersTextureStays() {
        var material = set.material("Screen")
        var setter = setterOn(material, { useContent: true })
        var other = createTemporaryObject(textureComponent, testCase)
        material.diffuseTexture = other
        setter.destroy()
        tryCompare(material, "opacityTexture", null)
        compare(material.diffuseTexture, other)
    }
}
