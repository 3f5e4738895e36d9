import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import Kinoset 1.0

// The studio's media nodes on the example set.
TestCase {
    id: testCase
    name: "StudioMediaNodes"
    when: windowShown

    readonly property url exampleScene: "file://" + sourceDir + "/examples/studio/studio.gltf"

    Component {
        id: studioComponent
        Kinoset { controls: "auto" }
    }

    // The host declares a media node of its own for one of the names.
    Component {
        id: hostStudio
        Kinoset {
            property alias hostNode: hostNode
            controls: "auto"
            mediaNodes: [hostNode]
            MediaNode { id: hostNode; nodeName: "Screen_Left" }
        }
    }

    // A media node of the host's, made where no studio's names resolve.
    Component {
        id: outsideNode
        MediaNode { nodeName: "Screen_Left" }
    }

    function loaded(component, properties) {
        var props = properties ? properties : {}
        props.sceneSource = exampleScene
        var studio = createTemporaryObject(component, testCase, props)
        tryCompare(studio, "status", Scene.Ready)
        studio.loadSettings({})
        return studio
    }

    function test_scannedMediaNodes() {
        var studio = loaded(studioComponent)
        var nodes = studio._mediaNodes
        compare(nodes.length, 2)
        compare(nodes.map(function (n) { return n.name }), ["Screen_Left", "monitor1"])
        compare(nodes.map(function (n) { return n.nodeName }), ["Screen_Left", "monitor1"])
        compare(nodes[0].node, studio.scene.nodes.find("Screen_Left"))
        compare(nodes[1].node, studio.scene.nodes.find("monitor1"))
        // Each has the studio's scene picture and a transform of its own.
        compare(nodes[0].sceneItem, studio.sceneViewItem)
        verify(nodes[0].transformSettings !== nodes[1].transformSettings)
    }

    function test_hostMediaNodeStandsForItsName() {
        ignoreWarning("Can't find a scene node 'wall'")
        var studio = loaded(hostStudio, { medias: "Screen_Left,monitor1,wall" })
        compare(studio.mediaInstances.model, ["monitor1", "wall"])
        compare(studio._mediaNodes, [studio.hostNode])
        compare(studio.hostNode.node, studio.scene.nodes.find("Screen_Left"))
    }

    // A media node that a studio lists reaches the studio and its scene
    // through the studio's link, also when it was made outside the studio.
    function test_listedMediaNodeTakesTheStudiosLink() {
        var node = createTemporaryObject(outsideNode, testCase)
        compare(node.node, null)
        compare(node.sceneItem, null)
        var studio = loaded(studioComponent)
        studio.mediaNodes = [node]
        compare(studio._mediaNodes, [node])
        compare(node.node, studio.scene.nodes.find("Screen_Left"))
        compare(node.sceneItem, studio.sceneViewItem)
    }

    function test_hostMediaNodesAlone() {
        var studio = loaded(hostStudio)
        compare(studio.mediaInstances.model, [])
        compare(studio._mediaNodes, [studio.hostNode])
    }
}
