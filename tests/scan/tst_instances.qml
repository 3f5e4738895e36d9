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

    // The objects go with the maker.
    function test_objectsGoWithTheMaker() {
        var instances = instancesComponent.createObject(testCase, { model: 4 })
        compare(instances.count, 4)
        destroyedCount = 0
        instances.destroy()
        tryCompare(testCase, "destroyedCount", 4)
    }
}
