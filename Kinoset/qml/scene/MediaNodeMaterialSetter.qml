import QtQuick 2.0
import Scene3D 1.0
import "utils"
import "utils/MaterialHolders.js" as Holders

// Borrows one scene material for a media node: puts the input's picture
// (and the mask, or plain white, as opacity) into it and gives the material
// its own textures back when it lets go of it.
Object {
    id: root

    property Texture contentTexture: null
    property Texture maskTexture: null
    property Material material: null
    property bool useContent: true
    property bool useMask: false
    property Material prevMaterial: null
    property Texture defaultDiffuseTexture: null
    property Texture defaultOpacityTexture: null
    property Texture diffuseTexture: useContent ? contentTexture : defaultDiffuseTexture
    property Texture opacityTexture: useMask ? maskTexture : useContent ? Resources.whiteTexture : defaultOpacityTexture

    QtObject {
        id: d

        // What this setter last put into the held material, to tell whether
        // the material still shows it.
        property Texture shownDiffuse: null
        property Texture shownOpacity: null

        // When the wanted texture is the material's own one it is written
        // even when that is null, so a surface without a texture of its own
        // shows its own look again instead of the last picture of a gone
        // input.
        function writeDiffuse() {
            if (!root.prevMaterial || (root.diffuseTexture === null && root.useContent))
                return
            root.prevMaterial.diffuseTexture = root.diffuseTexture
            shownDiffuse = root.diffuseTexture
        }

        function writeOpacity() {
            if (!root.prevMaterial || (root.opacityTexture === null && (root.useMask || root.useContent)))
                return
            root.prevMaterial.opacityTexture = root.opacityTexture
            shownOpacity = root.opacityTexture
        }

        function release() {
            var held = root.prevMaterial
            if (!held) {
                // The held material is gone with its scene.
                Holders.forget(root)
                return
            }
            var next = Holders.release(held, root)
            if (next.action === "handOver") {
                // Another setter took the material after this one and keeps
                // it: what it took as the material's own is what this one
                // put there, so it gets this one's own textures instead.
                if (next.next.defaultDiffuseTexture === shownDiffuse)
                    next.next.defaultDiffuseTexture = root.defaultDiffuseTexture
                if (next.next.defaultOpacityTexture === shownOpacity)
                    next.next.defaultOpacityTexture = root.defaultOpacityTexture
                return
            }
            // Only what still shows this setter's picture goes back; a texture
            // that someone else put there since stays.
            if (held.diffuseTexture === shownDiffuse)
                held.diffuseTexture = root.defaultDiffuseTexture
            if (held.opacityTexture === shownOpacity)
                held.opacityTexture = root.defaultOpacityTexture
        }

        function take() {
            if (root.material === root.prevMaterial)
                return
            release()
            root.prevMaterial = root.material
            var taken = root.material
            root.defaultDiffuseTexture = taken ? taken.diffuseTexture : null
            root.defaultOpacityTexture = taken ? taken.opacityTexture : null
            shownDiffuse = root.defaultDiffuseTexture
            shownOpacity = root.defaultOpacityTexture
            if (!taken)
                return
            Holders.take(taken, root)
            if (root.diffuseTexture !== null)
                writeDiffuse()
            if (root.opacityTexture !== null)
                writeOpacity()
        }
    }

    onMaterialChanged: d.take()
    onDiffuseTextureChanged: d.writeDiffuse()
    onOpacityTextureChanged: d.writeOpacity()
    Component.onCompleted: d.take()
    Component.onDestruction: {
        d.release()
        prevMaterial = null
    }
}
