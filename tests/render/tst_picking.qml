import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import "Points.js" as Points

TestCase {
    id: testCase
    name: "Picking"
    when: windowShown

    Component {
        id: quads
        QuadsView {}
    }

    function names(hits) {
        var result = []
        for (var i = 0; i < hits.length; ++i)
            result.push(hits[i].node)
        return result
    }

    function test_pick_data() {
        return [
            { tag: "front node first", point: Points.centre, nodes: ["Near", "Back"] },
            { tag: "left quad", point: Points.red, nodes: ["Red", "Back"] },
            { tag: "back alone", point: Points.back, nodes: ["Back"] },
            { tag: "miss", point: Points.above, nodes: [] },
            { tag: "outside the view", point: Qt.point(-50, 100), nodes: [] },
            { tag: "disabled node is not hit", point: Points.centre, disable: "Near", nodes: ["Back"] },
            { tag: "child of disabled node", point: Points.green, disable: "Group", nodes: ["Back"] },
            { tag: "moved node", point: Qt.point(Points.red.x, Points.red.y - 69), move: "Red", nodes: ["Red"] },
        ]
    }

    function test_pick(data) {
        var fixture = createTemporaryObject(quads, testCase)
        tryCompare(fixture, "ready", true)
        if (data.disable)
            fixture.node(data.disable).enabled = false
        if (data.move) {
            var node = fixture.node(data.move)
            node.position = Qt.vector3d(node.position.x, node.position.y + 2, node.position.z)
        }
        var hits = fixture.view.pick(data.point.x, data.point.y)
        compare(names(hits), data.nodes)
        for (var i = 1; i < hits.length; ++i)
            verify(hits[i].distance > hits[i - 1].distance)
    }

    function test_hitRecord() {
        var fixture = createTemporaryObject(quads, testCase)
        tryCompare(fixture, "ready", true)
        var hit = fixture.view.pick(Points.centre.x, Points.centre.y)[0]
        compare(hit.node, "Near")
        compare(hit.material, "NearMaterial")
        fuzzyCompare(hit.distance, 4, 0.01)
        fuzzyCompare(hit.position.x, 0, 0.05)
        fuzzyCompare(hit.position.y, 0, 0.05)
    }

    function test_noScene() {
        var fixture = createTemporaryObject(quads, testCase)
        fixture.view.scene = null
        compare(fixture.view.pick(100, 100), [])
    }
}
