import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0

// ImageButton's size rules and ProgressIndicator's visibility.
TestCase {
    id: testCase
    name: "ImageButton"
    when: windowShown
    visible: true
    width: 400
    height: 300

    property real __layoutScale: 1

    Component { id: buttonComponent; ImageButton {} }

    function test_implicitSize_data() {
        var icon = "qrc:/Kinoset/qml/control/icons/state.bmp"   // 154 x 85
        return [
            { tag: "no image", icon: "", use: 1, scale: 1.5, width: 60, height: 30 },
            { tag: "no image, size 0", icon: "", use: 0, scale: 1, width: 40, height: 20 },
            { tag: "image", icon: icon, use: 1, scale: 1, width: 154, height: 85 },
            { tag: "image scaled", icon: icon, use: 1, scale: 0.5, width: 77, height: 42.5 },
            { tag: "image at half size", icon: icon, use: 0.5, scale: 1, width: 77, height: 42.5 },
            { tag: "image ignored", icon: icon, use: 0, scale: 2, width: 80, height: 40 },
        ]
    }

    function test_implicitSize(data) {
        __layoutScale = data.scale
        var button = createTemporaryObject(buttonComponent, testCase,
                                           { iconSource: data.icon, useImageSize: data.use, minWidth: 40, minHeight: 20 })
        tryCompare(button, "implicitWidth", data.width)
        compare(button.implicitHeight, data.height)
    }

    // A picture file that is no regular file (a device; a FIFO alike) is
    // not read: the button shows none and keeps its minimum size, with a
    // warning that names it.
    function test_specialFileNotShown() {
        __layoutScale = 1
        ignoreWarning("Kinoset: not showing the picture file:///dev/zero: not a regular file")
        var button = createTemporaryObject(buttonComponent, testCase,
                                           { iconSource: "file:///dev/zero", minWidth: 40, minHeight: 20 })
        compare(String(button._shownSource), "")
        compare(button.implicitWidth, 40)
        var regular = "file://" + sourceDir + "/Kinoset/qml/control/icons/state.bmp"
        button.iconSource = regular
        compare(String(button._shownSource), regular)
        tryCompare(button, "implicitWidth", 154)
    }

    function test_progressIndicatorShownAboveZero_data() {
        return [
            { tag: "0", value: 0, visible: false },
            { tag: "0.001", value: 0.001, visible: true },
            { tag: "1", value: 1, visible: true },
        ]
    }

    function test_progressIndicatorShownAboveZero(data) {
        var holder = createTemporaryQmlObject("import QtQuick 2.11; import \"qrc:/Kinoset/qml/control\"; Item { width: 100; height: 50;"
                                              + " property alias bar: bar; ProgressIndicator { id: bar } }", testCase)
        holder.bar.value = data.value
        compare(holder.bar.visible, data.visible)
        compare(holder.bar.width, 100)
        compare(holder.bar.y + holder.bar.height, 51)   // one pixel below the bottom edge
        compare(holder.bar.colorType, "preset")
    }
}
