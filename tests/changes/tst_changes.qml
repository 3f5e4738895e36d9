import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0
import Scene3D 1.0
import Serialization 1.0
import "../scan/GltfWriter.js" as Gltf
import "../scan/StudioFixture.js" as Fixture

TestCase {
    id: testCase
    name: "StateChanges"
    when: windowShown

    // A group node without a model over three panes with materials of their
    // own, one pane sharing its material with the frame, and a poster.
    property string sceneUrl: Fixture.sceneUrl(Serialization, buildDir, "changes", Gltf.text({ nodes: [
        { name: "Cam", translation: [0, 1, 0], camera: { yfov: 40 } },
        { name: "Windows", translation: [0, 0, 5], children: [
            { name: "Pane1", mesh: { material: "Glass1" } },
            { name: "Pane2", mesh: { material: "Glass2" } },
            { name: "Pane3", mesh: { material: "Frame" } } ] },
        { name: "Frame", translation: [2, 0, 5], mesh: { material: "Frame" } },
        { name: "Poster", translation: [-2, 0, 5], mesh: { material: "Paper" } } ] }))

    Component {
        id: studioComponent
        NightStudio { sceneSource: testCase.sceneUrl }
    }

    function open(properties) {
        var studio = createTemporaryObject(studioComponent, testCase, properties || {})
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.setState("Day", false)
        return studio
    }

    function material(studio, node) {
        return studio.scene.nodes.find(node).model.uniqueMaterials[0]
    }

    function test_opacityOnTheSubtree() {
        var studio = open()
        compare(studio.dim.materials.length, 3)
        compare(studio.dim.changes.length, 3)
        var panes = ["Pane1", "Pane2", "Pane3"].map(function (n) { return material(studio, n) })
        material(studio, "Pane2").opacity = 0.8
        studio.setState("Night", false)
        for (var i = 0; i < panes.length; ++i)
            compare(panes[i].opacity, 0.5)
        compare(material(studio, "Poster").opacity, 1)
        studio.setState("Day", false)
        compare(panes[0].opacity, 1)
        fuzzyCompare(panes[1].opacity, 0.8, 1e-6)
        compare(panes[2].opacity, 1)
    }

    function test_textureOnAMesh() {
        var studio = open()
        var paper = studio.scene.nodes.find("Poster").model.materials[0]
        var own = paper.diffuseTexture
        studio.setState("Night", false)
        verify(paper.diffuseTexture !== own)
        verify(String(paper.diffuseTexture.url).indexOf("testcard.png") >= 0, paper.diffuseTexture.url)
        studio.setState("Day", false)
        verify(paper.diffuseTexture === own)
    }

    function test_nothingToChange_data() {
        return [
            { tag: "no such node", windows: "Nowhere", mesh: 0 },
            { tag: "mesh index beyond the materials", windows: "Windows", mesh: 3 },
            { tag: "negative mesh index", windows: "Windows", mesh: -1 },
        ]
    }

    function test_nothingToChange(data) {
        if (data.windows === "Nowhere")
            ignoreWarning("Can't find a scene node 'Nowhere'")
        var studio = open({ windows: data.windows, posterMesh: data.mesh })
        var paper = studio.scene.nodes.find("Poster").model.materials[0]
        var own = paper.diffuseTexture
        studio.setState("Night", false)
        if (data.windows === "Nowhere")
            compare(studio.dim.changes.length, 0)
        if (data.mesh !== 0)
            verify(paper.diffuseTexture === own)
    }

    function test_followsTheNode() {
        var studio = open()
        studio.windows = "Frame"
        compare(studio.dim.materials.length, 1)
        compare(studio.dim.changes.length, 1)
        studio.setState("Night", false)
        compare(material(studio, "Frame").opacity, 0.5)
        compare(material(studio, "Pane1").opacity, 1)
    }
}
