import QtQuick 2.0
import QtTest 1.2

// A host document that imports the module loads the library, and with it the
// resource tree under qrc:/Kinoset/qml/.
TestCase {
    id: testCase
    name: "Module"

    Component {
        id: hostDocument
        Loader { source: Qt.resolvedUrl("data/HostDocument.qml") }
    }

    function test_importLoadsTheResourceTree() {
        var loader = createTemporaryObject(hostDocument, testCase)
        tryCompare(loader, "status", Loader.Ready)
        var icon = loader.item
        tryCompare(icon, "status", Image.Ready)
        compare(icon.sourceSize.width, 16)
        compare(icon.sourceSize.height, 16)
    }

    function test_documentsResolve_data() {
        return [
            { tag: "transition", url: "qrc:/Kinoset/qml/control/icons/transition.png", width: 16, height: 16 },
            { tag: "playing", url: "qrc:/Kinoset/qml/control/icons/playing_transition.png", width: 16, height: 16 },
            { tag: "disabled", url: "qrc:/Kinoset/qml/control/icons/disabled.png", width: 16, height: 16 },
            { tag: "state", url: "qrc:/Kinoset/qml/control/icons/state.bmp", width: 154, height: 85 },
        ]
    }

    function test_documentsResolve(data) {
        var loader = createTemporaryObject(hostDocument, testCase)
        tryCompare(loader, "status", Loader.Ready)
        var image = createTemporaryQmlObject("import QtQuick 2.0; Image { source: \"" + data.url + "\" }", testCase)
        tryCompare(image, "status", Image.Ready)
        compare(image.sourceSize.width, data.width)
        compare(image.sourceSize.height, data.height)
    }

    function test_documentFromTheTree() {
        var loader = createTemporaryObject(hostDocument, testCase)
        tryCompare(loader, "status", Loader.Ready)
        var component = Qt.createComponent("qrc:/Kinoset/qml/scene/utils/Object.qml")
        compare(component.status, Component.Ready, component.errorString())
        var object = component.createObject(testCase)
        verify(object)
        compare(object._data.length, 0)
        object.destroy()
    }
}
