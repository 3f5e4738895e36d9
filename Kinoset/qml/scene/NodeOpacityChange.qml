import QtQuick 2.11
import Scene3D 1.0

// A state change that gives every material of a node and of its whole
// subtree the opacity `opacity` while its State is active. Declared where
// the studio's scene resolves as `__kinosetScene` (inside a studio).
QtQuickStateChangesList {
    id: root

    property string nodeName
    property real opacity: 1
    // Follows the scene's nodes too: `findNode` reads them.
    property Node node: __kinosetScene.findNode(nodeName) || null
    property var materials: []
    property Instantiator instantiator: Instantiator {
        model: root.materials
        onObjectAdded: d.publish()
        onObjectRemoved: d.publish()

        PropertyChanges {
            target: modelData
            opacity: root.opacity
        }
    }

    // Depth first, a node's own materials before its children's.
    function collectNodeMaterials(node) {
        if (node.model)
            collectModelMaterials(node.model)
        for (var i = 0; i < node.children.length; ++i)
            collectNodeMaterials(node.children[i])
    }

    function collectModelMaterials(model) {
        var list = model.uniqueMaterials
        for (var i = 0; i < list.length; ++i)
            materials.push(list[i])
    }

    property QtObject d: QtObject {
        function publish() {
            var list = []
            for (var i = 0; i < root.instantiator.count; ++i)
                list.push(root.instantiator.objectAt(i))
            root.changes = list
        }
    }

    onNodeChanged: {
        materials = []
        if (node) {
            collectNodeMaterials(node)
            materials = materials
        }
    }
    Component.onCompleted: d.publish()
}
