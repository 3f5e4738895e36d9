import QtQml 2.2

// Makes one object of `delegate` per element of `model` (a list, or a number
// of objects), handing each its element as its `modelData` (the delegate
// declares that property), the way an Instantiator does, but for models of
// any size: Qt's Instantiator looks every object it makes up among all those
// it has made before, so that its time per object grows with the model
// (the studio's 2,500 State objects took 65 ms, 20,000 took 2.9 s).
// Setting the model destroys the objects made before and makes the new ones
// at once; `count` and `objectAt` follow as soon as the setter returns.
//
// With `key` and `reuse` set, an object made before stands for an element of
// the new model instead of a new one: key(element) sorts the elements (an
// object keeps the key of the element it was made for), and reuse(object,
// element) says whether the object, as it was made, serves the element. A
// kept object keeps its modelData. So a model that changes in one element
// makes one object.
Object {
    id: root

    property Component delegate: null
    property var model: []
    property var key: null
    property var reuse: null
    readonly property int count: d.objects.length

    signal objectAdded(int index, QtObject object)
    signal objectRemoved(int index, QtObject object)

    function objectAt(index) {
        return index >= 0 && index < d.objects.length ? d.objects[index] : null
    }

    onModelChanged: d.regenerate()
    onDelegateChanged: {
        // Objects of another delegate serve no element.
        d.destroyAll()
        d.regenerate()
    }
    Component.onCompleted: {
        d.completed = true
        d.regenerate()
    }

    QtObject {
        id: d

        property var objects: []
        // The key of each object's element, in the order of objects.
        property var keys: []
        property bool completed: false

        function elements() {
            var model = root.model
            if (typeof model === "number")
                return { count: Math.max(0, Math.floor(model)), at: function (i) { return i } }
            var length = model && typeof model.length === "number" ? model.length : 0
            return { count: length, at: function (i) { return model[i] } }
        }

        // Object is this folder's type here, not the script's global.
        function has(map, k) {
            return ({}).hasOwnProperty.call(map, k)
        }

        function keyed() {
            return typeof root.key === "function" && typeof root.reuse === "function"
        }

        function destroyAll() {
            var old = objects
            objects = []
            keys = []
            for (var i = 0; i < old.length; ++i) {
                root.objectRemoved(i, old[i])
                if (old[i])
                    old[i].destroy()
            }
        }

        // The places of the old objects by key, each list in order.
        function placesByKey() {
            var places = {}
            for (var i = 0; i < objects.length; ++i) {
                var k = keys[i]
                if (!objects[i] || k === undefined)
                    continue
                if (!has(places, k))
                    places[k] = []
                places[k].push(i)
            }
            return places
        }

        // The first old object under k that is not taken yet and serves
        // element, or -1.
        function take(places, taken, k, element) {
            if (!has(places, k))
                return -1
            var list = places[k]
            for (var i = 0; i < list.length; ++i) {
                var at = list[i]
                if (!taken[at] && root.reuse(objects[at], element)) {
                    taken[at] = true
                    return at
                }
            }
            return -1
        }

        function regenerate() {
            if (!completed)
                return
            var list = elements()
            var reusing = keyed() && !!root.delegate
            var places = reusing ? placesByKey() : {}
            var taken = []
            var made = []
            var madeKeys = []
            var created = []
            for (var j = 0; j < list.count; ++j) {
                var element = list.at(j)
                var k = reusing ? String(root.key(element)) : undefined
                var at = reusing ? take(places, taken, k, element) : -1
                if (at >= 0) {
                    made.push(objects[at])
                } else if (root.delegate) {
                    var object = root.delegate.createObject(root, { modelData: element })
                    if (!object)
                        console.error(root.delegate.errorString())
                    made.push(object)
                    created.push(j)
                } else {
                    continue
                }
                madeKeys.push(k)
            }
            var old = objects
            objects = made
            keys = madeKeys
            for (var i = 0; i < old.length; ++i) {
                if (taken[i])
                    continue
                root.objectRemoved(i, old[i])
                if (old[i])
                    old[i].destroy()
            }
            for (var c = 0; c < created.length; ++c)
                root.objectAdded(created[c], made[created[c]])
        }
    }
}
