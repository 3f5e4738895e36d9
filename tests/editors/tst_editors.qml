import QtQuick 2.11
import QtQuick.Window 2.11
import QtTest 1.2
import Kinoset 1.0

TestCase {
    id: testCase
    name: "Editors"
    when: windowShown
    visible: true
    width: 600
    height: 400

    readonly property string icons: "file://" + sourceDir + "/tests/editors/icons"

    QtObject {
        id: setObject
        property string kinoset: "Studio"
    }

    QtObject {
        id: studio
        property var skins: ["Day", "Night"]
        property string skin: "Day"
        property var asked: []
        function setSkin(name) { asked = asked.concat([name]) }
    }

    QtObject {
        id: transformSettings
        property vector2d offset: Qt.vector2d(0, 0)
        property real scale: 100
        property real rotation: 0
    }

    Component { id: nameComponent; KinosetNameProperty { width: 120; height: 20; object: setObject; property: "kinoset" } }
    Component { id: skinComponent; KinosetSkinNameProperty { width: 120; height: 20; object: studio } }
    Component { id: transformComponent; TransformSettingsEditor { width: 300; object: transformSettings } }
    Component { id: spyComponent; SignalSpy {} }

    function init() {
        setObject.kinoset = "Studio"
        studio.skin = "Day"
        studio.asked = []
        studio.skins = ["Day", "Night"]
        transformSettings.offset = Qt.vector2d(0, 0)
        transformSettings.scale = 100
        transformSettings.rotation = 0
    }

    function buttons(editor, name) {
        var found = []
        var frame = findChild(editor, "popupFrame")
        function walk(item) {
            for (var i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === name)
                    found.push(item.children[i])
                walk(item.children[i])
            }
        }
        walk(frame)
        return found
    }

    // Warnings of pictures that are not there are expected: only the URLs
    // matter here.
    function test_iconUrls_data() {
        return [
            { tag: "directory with a separator", dir: "file:///sets/", expect: "file:///sets/Studio/icon.bmp" },
            { tag: "directory without one", dir: "file:///sets", expect: "file:///setsStudio/icon.bmp" },
            { tag: "directory with a separator", dir: "file:///sets/", expect: "file:///sets/Studio/icon.bmp" },
            { tag: "directory without one", dir: "file:///sets", expect: "file:///setsStudio/icon.bmp" },
        ]
    }

    function test_iconUrls(data) {
        var editor = createTemporaryObject(nameComponent, testCase, { values: ["Studio"], kinosetsDirectory: data.dir })
        compare(String(buttons(editor, "nameButton")[0].iconSource), data.expect)
    }

    function test_skinIconUrls_data() {
        return [
            { tag: "directory", dir: "icons", expect: "/tests/editors/icons/Night.bmp" },
            { tag: "none", dir: "", expect: "" },
        ]
    }

    function test_skinIconUrls(data) {
        var editor = createTemporaryObject(skinComponent, testCase, { iconsDirectory: data.dir === "icons" ? icons : data.dir })
        var url = String(buttons(editor, "skinButton")[1].iconSource)
        if (data.expect === "")
            compare(url, "")
        else
            compare(url, "file://" + sourceDir + data.expect)
    }

    function test_chooseAName() {
        var editor = createTemporaryObject(nameComponent, testCase,
                                           { values: ["Studio", "News", "Sport"], kinosetsDirectory: icons + "/" })
        var modified = createTemporaryObject(spyComponent, testCase, { target: editor, signalName: "propertyModified" })
        var link = findChild(editor, "link")
        compare(link.text, "Studio")
        mouseClick(link)
        var popup = findChild(editor, "popup")
        verify(popup.shown)
        var list = buttons(editor, "nameButton")
        compare(list.map(function (b) { return b.highlighted }), [true, false, false])
        tryCompare(list[1], "implicitWidth", 32)          // the icon's natural size
        mouseClick(list[0])                                 // the name it shows: nothing written
        verify(!popup.shown)
        compare(modified.count, 0)
        mouseClick(link)
        mouseClick(buttons(editor, "nameButton")[2])
        compare(setObject.kinoset, "Sport")
        compare(modified.count, 1)
        verify(!popup.shown)
    }

    function test_threeColumnsOfSeven() {
        var editor = createTemporaryObject(nameComponent, testCase,
                                           { values: ["a", "b", "c", "d", "e", "f", "g"], columns: 3, kinosetsDirectory: icons + "/" })
        mouseClick(findChild(editor, "link"))
        var list = buttons(editor, "nameButton")
        tryVerify(function () { return list[6].implicitWidth === 32 })
        var rows = {}
        for (var i = 0; i < list.length; ++i)
            rows[Math.round(list[i].parent.y)] = (rows[Math.round(list[i].parent.y)] || 0) + 1
        var counts = Object.keys(rows).sort(function (a, b) { return a - b }).map(function (k) { return rows[k] })
        compare(counts, [3, 3, 1])
    }

    function test_clickOutsideCloses() {
        var editor = createTemporaryObject(nameComponent, testCase, { values: ["Studio"], kinosetsDirectory: icons + "/" })
        mouseClick(findChild(editor, "link"))
        var popup = findChild(editor, "popup")
        verify(popup.shown)
        mouseClick(testCase, 590, 390)
        verify(!popup.shown)
    }

    function test_chooseASkin() {
        var editor = createTemporaryObject(skinComponent, testCase, { iconsDirectory: icons })
        var modified = createTemporaryObject(spyComponent, testCase, { target: editor, signalName: "propertyModified" })
        var link = findChild(editor, "link")
        compare(link.text, "Day")
        mouseClick(link)
        var list = buttons(editor, "skinButton")
        compare(list.map(function (b) { return b.highlighted }), [true, false])
        mouseClick(list[1])
        compare(studio.asked, ["Night"])
        compare(modified.count, 1)
        compare(link.text, "Day")       // until the studio's skin changes
        studio.skin = "Night"
        compare(link.text, "Night")
    }

    function test_noSkins() {
        studio.skins = []
        var editor = createTemporaryObject(skinComponent, testCase)
        verify(!editor.enabled)
        mouseClick(findChild(editor, "link"))
        verify(!findChild(editor, "popup").shown)
    }

    function test_rowRanges_data() {
        return [
            { tag: "offset", row: "offsetRow", field: "xField", step: 5, min: -9999, max: 9999, suffix: "" },
            { tag: "scale", row: "scaleRow", field: "field", step: 1, min: 0, max: 1000, suffix: " %", decimals: 1 },
            { tag: "rotation", row: "rotationRow", field: "field", step: 1, min: 0, max: 360, suffix: "\u00B0", decimals: 0 },
        ]
    }

    function test_rowRanges(data) {
        var editor = createTemporaryObject(transformComponent, testCase)
        verify(!editor.collapsible)
        var field = findChild(findChild(editor, data.row), data.field)
        compare(field.stepSize, data.step)
        compare(field.minimumValue, data.min)
        compare(field.maximumValue, data.max)
        compare(field.suffix, data.suffix)
        if (data.decimals !== undefined)
            compare(field.decimals, data.decimals)
    }

    function test_typeWheelAndDrag() {
        var editor = createTemporaryObject(transformComponent, testCase)
        var modified = createTemporaryObject(spyComponent, testCase, { target: editor, signalName: "propertyModified" })
        testCase.Window.window.requestActivate()
        tryVerify(function () { return testCase.Window.window.active }, 5000)

        var scale = findChild(findChild(editor, "scaleRow"), "field")
        mouseClick(scale, 10, scale.height / 2)
        tryVerify(function () { return scale.activeFocus })
        keySequence("ctrl+a")
        keyClick(Qt.Key_1)
        keyClick(Qt.Key_5)
        keyClick(Qt.Key_0)
        keyClick(Qt.Key_Return)
        compare(transformSettings.scale, 150)
        compare(modified.count, 1)

        var rotation = findChild(findChild(editor, "rotationRow"), "field")
        mouseWheel(rotation, 10, rotation.height / 2, 0, 120)
        compare(transformSettings.rotation, 1)
        compare(modified.count, 2)

        var x = findChild(findChild(editor, "offsetRow"), "xField")
        mousePress(x, 5, x.height / 2)
        mouseMove(x, 13, x.height / 2)
        mouseMove(x, 17, x.height / 2)
        mouseRelease(x, 17, x.height / 2)
        compare(transformSettings.offset, Qt.vector2d(15, 0))      // 12 pixels: three steps of 5
        verify(modified.count >= 3)
        transformSettings.offset = Qt.vector2d(40, -20)
        compare(x.value, 40)                               // the rows follow the object
    }
}
