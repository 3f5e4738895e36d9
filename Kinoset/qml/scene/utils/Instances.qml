import QtQml 2.2

// Makes one object of `delegate` per element of `model` (a list, or a number
// of objects), handing each its element as its `modelData` (the delegate
// declares that property), the way an Instantiator does, but for models of
// any size: Qt's Instantiator looks every object it makes up among all those
// it has made before, so that its time per object grows with the model
// (the studio's 2,500 State objects took 65 ms, 20,000 took 2.9 s).
// Setting the model destroys the objects made before and makes the new ones
// at once; `count` and `objectAt` follow as soon as the setter returns.
Object {
    id: root

    property Component delegate: null
    property var model: []
    readonly property int count: d.objects.length

    signal objectAdded(int index, QtObject object)
    signal objectRemoved(int index, QtObject object)

    function objectAt(index) {
        return index >= 0 && index < d.objects.length ? d.objects[index] : null
    }

    onModelChanged: d.regenerate()
    onDelegateChanged: d.regenerate()
    Component.onCompleted: {
        d.completed = true
        d.regenerate()
    }

    property QtObject _d: QtObject {
        id: d

        property var objects: []
        property bool completed: false

        function elements() {
            var model = root.model
            if (typeof model === "number")
                return { count: Math.max(0, Math.floor(model)), at: function (i) { return i } }
            var length = model && typeof model.length === "number" ? model.length : 0
            return { count: length, at: function (i) { return model[i] } }
        }

        function regenerate() {
            if (!completed)
                return
            var old = objects
            for (var i = 0; i < old.length; ++i) {
                root.objectRemoved(i, old[i])
                if (old[i])
                    old[i].destroy()
            }
            var made = []
            var list = elements()
            if (root.delegate && list.count > 0) {
                for (var j = 0; j < list.count; ++j) {
                    var object = root.delegate.createObject(root, { modelData: list.at(j) })
                    if (!object)
                        console.error(root.delegate.errorString())
                    made.push(object)
                }
            }
            objects = made
            for (var k = 0; k < made.length; ++k)
                root.objectAdded(k, made[k])
        }
    }
}
