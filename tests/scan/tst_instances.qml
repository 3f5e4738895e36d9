import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0
import "qrc:/Kinoset/qml/scene/utils" as Utils

// The studio's maker of its State and Transition objects: one object per
// element of the model, made and destroyed as the model is set.
TestCase {
    id: testCase
    name: "Instances"

    property int destroyedCount: 0

    Component {
        id: itemComponent

        QtObject {
            property var modelData
            Component.onDestruction: testCase.destroyedCount += 1
        }
    }

    Component {
        id: instancesComponent

        Utils.Instances {
            delegate: itemComponent
        }
    }

    SignalSpy { id: added; signalName: "objectAdded" }
    SignalSpy { id: removed; signalName: "objectRemoved" }

    function made(instances) {
        var values = []
        for (var i = 0; i < instances.count; ++i)
            values.push(instances.objectAt(i).modelData)
        return values
    }

    function test_model_data() {
        return [
            { tag: "list", model: ["a", "b", "c"], values: ["a", "b", "c"] },
            { tag: "records", model: [{ id: 1 }, { id: 2 }], values: [{ id: 1 }, { id: 2 }] },
            { tag: "number", model: 3, values: [0, 1, 2] },
            { tag: "empty list", model: [], values: [] },
            { tag: "no model", model: undefined, values: [] }
        ]
    }

    // count and objectAt follow as soon as the model is set.
    function test_model(data) {
        var instances = createTemporaryObject(instancesComponent, testCase)
        added.target = instances
        added.clear()
        instances.model = data.model
        compare(instances.count, data.values.length)
        compare(made(instances), data.values)
        compare(added.count, data.values.length)
        compare(instances.objectAt(data.values.length), null)
        compare(instances.objectAt(-1), null)
    }

    // A new model replaces every object made before: each is announced as
    // removed and destroyed.
    function test_newModelReplacesObjects() {
        var instances = createTemporaryObject(instancesComponent, testCase, { model: ["a", "b"] })
        compare(made(instances), ["a", "b"])
        var first = instances.objectAt(0)
        removed.target = instances
        removed.clear()
        destroyedCount = 0
        instances.model = ["c"]
        compare(removed.count, 2)
        compare(removed.signalArguments[0][1], first)
        compare(made(instances), ["c"])
        verify(instances.objectAt(0) !== first)
        tryCompare(testCase, "destroyedCount", 2)
        instances.model = []
        compare(instances.count, 0)
        tryCompare(testCase, "destroyedCount", 3)
    }

    Component {
        id: keyedComponent

        Utils.Instances {
            delegate: itemComponent
            key: function (element) { return element.name }
            reuse: function (object, element) { return object.modelData.value === element.value }
        }
    }

    // With a key and a test, an object made before serves an element it
    // was made for; the others are made anew or destroyed. Two equal
    // elements get an object each.
    function test_keyedModelKeepsObjects() {
        var instances = createTemporaryObject(keyedComponent, testCase, {
            model: [{ name: "a", value: 1 }, { name: "b", value: 2 }, { name: "c", value: 3 }]
        })
        var a = instances.objectAt(0), b = instances.objectAt(1), c = instances.objectAt(2)
        added.target = instances
        added.clear()
        removed.target = instances
        removed.clear()
        destroyedCount = 0
        instances.model = [{ name: "c", value: 3 }, { name: "a", value: 1 }, { name: "b", value: 5 },
                           { name: "a", value: 1 }]
        compare(instances.count, 4)
        compare(instances.objectAt(0), c)
        compare(instances.objectAt(1), a)
        verify(instances.objectAt(2) !== b, "a changed value makes a new object")
        compare(instances.objectAt(2).modelData.value, 5)
        verify(instances.objectAt(3) !== a, "the second equal element gets an object of its own")
        compare(added.count, 2)
        compare([added.signalArguments[0][0], added.signalArguments[1][0]], [2, 3])
        compare(removed.count, 1)
        compare(removed.signalArguments[0][1], b)
        tryCompare(testCase, "destroyedCount", 1)

        // A new delegate makes every object anew.
        instances.delegate = null
        compare(instances.count, 0)
        tryCompare(testCase, "destroyedCount", 5)
    }

    // The objects go with the maker.
    function test_objectsGoWithTheMaker() {
        var instances = instancesComponent.createObject(testCase, { model: 4 })
        compare(instances.count, 4)
        destroyedCount = 0
        instances.destroy()
        tryCompare(testCase, "destroyedCount", 4)
    }
}
