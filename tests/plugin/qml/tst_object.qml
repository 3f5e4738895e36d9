import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0

TestCase {
    id: testCase
    name: "Object"

    function createObject(body) {
        return Qt.createQmlObject("import QtQuick 2.0; import \"qrc:/Kinoset/qml/scene/utils\"; "
                                  + "Object { " + body + " }", testCase)
    }

    function test_childrenInDeclarationOrder() {
        var object = createObject("QtObject { objectName: \"first\" } "
                                  + "Item { objectName: \"second\" } "
                                  + "Timer { objectName: \"third\" }")
        verify(object)
        compare(object._data.length, 3)
        compare(object._data[0].objectName, "first")
        compare(object._data[1].objectName, "second")
        compare(object._data[2].objectName, "third")
        compare(object.__data.length, 3)
        object.destroy()
    }

    function test_empty() {
        var object = createObject("")
        verify(object)
        compare(object._data.length, 0)
        object.destroy()
    }

    property int destroyedChildren: 0

    function test_childrenLiveAsLongAsTheObject() {
        destroyedChildren = 0
        var object = createObject("QtObject { objectName: \"child\"; "
                                  + "Component.onDestruction: testCase.destroyedChildren++ }")
        gc()
        compare(object._data[0].objectName, "child")
        compare(destroyedChildren, 0)
        object.destroy()
        tryCompare(testCase, "destroyedChildren", 1)
    }
}
