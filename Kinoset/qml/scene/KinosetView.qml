import QtQuick 2.11
import Scene3D 1.0
import QtQuickUtils 1.0

// Shows a studio: its scene through its camera at an aspect kept within the
// studio's limits, the selected node outlined while no button is pressed,
// one step of the mouse smoothing per rendered frame, and the node under the
// pointer picked on every tenth hover report. Used as a texture, it hands
// out the rendered scene.
TextureProviderItem {
    id: root

    property QtObject kinoset: null
    property alias sceneView: sceneView
    property alias frameRate: sceneView.frameRate

    // The size at which the view shows the studio unclamped; its height is
    // never changed.
    function getPreferredSize(size) {
        if (!kinoset || !size || !size.height)
            return Qt.size(0, 0)
        var aspect = size.width / size.height
        if (aspect > kinoset.maximumAspect)
            return Qt.size(size.height * kinoset.maximumAspect, size.height)
        if (aspect < kinoset.minimumAspect)
            return Qt.size(size.height * kinoset.minimumAspect, size.height)
        return size
    }

    textureProvider: sceneView

    QtObject {
        id: d

        readonly property real aspect: {
            if (!root.kinoset || root.height === 0)
                return 1.0
            var value = root.width / root.height
            return Math.min(Math.max(value, root.kinoset.minimumAspect), root.kinoset.maximumAspect)
        }

        // Every tenth report without a button pressed picks the node under
        // the pointer.
        function pick() {
            var mouse = sceneView.mouse
            if (!mouse || mouse.buttons || !root.kinoset)
                return
            sceneView.skip += 1
            if (sceneView.skip % 10 !== 0)
                return
            var name = ""
            if (mouse.fx >= 0 && mouse.fx < 1 && mouse.fy >= 0 && mouse.fy < 1) {
                var hits = sceneView.pick(mouse.fx * sceneView.width, mouse.fy * sceneView.height)
                if (hits && hits.length > 0)
                    name = hits[0].node
            }
            root.kinoset.selectedNodeName = name
        }
    }

    PreserveAspectFit {
        aspect: d.aspect

        SceneView {
            id: sceneView

            property var selectedNode: root.kinoset ? root.kinoset.selectedNode : null
            property var mouse: root.kinoset ? root.kinoset.mouse : null
            property var skip: 0

            visible: !!root.kinoset
            scene: root.kinoset ? root.kinoset.scene : null
            render: scene && scene.render ? scene.render : ""
            camera: root.kinoset && root.kinoset.cameraNode ? root.kinoset.cameraNode.camera : null
            antialiasing: root.kinoset ? root.kinoset.antialiasing : true
            debugRenderingEnabled: !!selectedNode && !!mouse && mouse.buttons === 0

            onDebugRendering: {
                if (selectedNode !== scene)
                    debugRenderer.addNode(selectedNode, true)
            }
            onUpdate: {
                if (root.kinoset)
                    root.kinoset.modifyNodeState()
            }
            onMouseChanged: d.pick()
        }
    }
}
