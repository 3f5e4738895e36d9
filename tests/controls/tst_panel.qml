import QtQuick 2.11
import QtTest 1.2
import Kinoset 1.0

// KinosetControl: the grid's measures, the row and column of declared
// content, the size factor search, and reordering by dragging with the mouse.
TestCase {
    id: testCase
    name: "KinosetControl"
    when: windowShown
    visible: true
    width: 900
    height: 900

    Component { id: studioComponent; FakeGroup {} }
    Component { id: panelComponent; KinosetControl {} }
    Component {
        id: contentPanel
        KinosetControl {
            width: 400
            height: 200
            property alias first: first
            ImageButton { id: first; minWidth: 100; minHeight: 50 }
            ImageButton { minWidth: 100; minHeight: 50 }
            QtObject { objectName: "not an item" }
        }
    }

    function controls(n) {
        var list = []
        for (var i = 0; i < n; ++i)
            list.push({ id: String(i + 1), name: "State " + (i + 1), icon: "", group: "" })
        return list
    }

    function makePanel(w, h, n) {
        var studio = createTemporaryObject(studioComponent, testCase, { controlModel: controls(n) })
        return createTemporaryObject(panelComponent, testCase, { kinoset: studio, width: w, height: h })
    }

    function test_grid_data() {
        return [
            { tag: "800x450, 6", w: 800, h: 450, n: 6, columns: 3, rows: 2, cell: 146, cellWidth: 259 },
            { tag: "800x450, 12", w: 800, h: 450, n: 12, columns: 4, rows: 3, cell: 110, cellWidth: 195 },
            { tag: "600x500, 5", w: 600, h: 500, n: 5, columns: 2, rows: 3, cell: 163, cellWidth: 289 },
            { tag: "200x800, 3", w: 200, h: 800, n: 3, columns: 1, rows: 3, cell: 105, cellWidth: 186 },
            { tag: "800x450, 3", w: 800, h: 450, n: 3, columns: 3, rows: 1, cell: 146, cellWidth: 259 },
            { tag: "height 0", w: 800, h: 0, n: 4, columns: 1, rows: 4, cell: 0, cellWidth: 0 },
            { tag: "none", w: 800, h: 450, n: 0, columns: 1, rows: 0, cell: 90 },
        ]
    }

    function test_grid(data) {
        var panel = makePanel(data.w, data.h, data.n)
        compare(panel.count, data.n)
        compare(panel.columns, data.columns)
        compare(panel.rows, data.rows)
        compare(panel.cell, data.cell)
        var grid = findChild(panel, "grid")
        if (data.n === 0 || data.h === 0) {
            if (data.n === 0)
                compare(grid, null)
            return
        }
        verify(grid)
        compare(grid.cellWidth, data.cellWidth)
        compare(grid.width, data.cellWidth * data.columns)
        compare(grid.height, data.cell * data.rows)
        // centred in the panel
        var origin = grid.mapToItem(panel, 0, 0)
        verify(Math.abs(origin.x - (data.w - grid.width) / 2) <= 0.5, origin.x)
        verify(Math.abs(origin.y - (data.h - grid.height) / 2) <= 0.5, origin.y)
    }

    function test_buttonsShowTheRecords() {
        var panel = makePanel(800, 450, 3)
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", 3)
        var button = findChild(grid.itemAtIndex ? grid.itemAtIndex(1) : grid.contentItem.children[1], "stateButton")
        verify(button)
        compare(button.state, "2")
        compare(button.label, "State 2")
        compare(button.stateGroup, "")
        compare(button.useImageSize, 0)
        compare(button.width, grid.cellWidth - 4)
    }

    // A record whose icon is no regular file (a device here, a FIFO alike)
    // shows no picture, with a warning, instead of a reader that never
    // ends; the other records show theirs.
    function test_specialFileIconsAreNotShown() {
        var list = controls(2)
        list[0].icon = "file:///dev/zero"
        list[1].icon = "file://" + sourceDir + "/Kinoset/qml/control/icons/state.bmp"
        ignoreWarning("Kinoset: not showing the picture file:///dev/zero: not a regular file")
        var studio = createTemporaryObject(studioComponent, testCase, { controlModel: list })
        var panel = createTemporaryObject(panelComponent, testCase, { kinoset: studio, width: 800, height: 450 })
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", 2)
        compare(String(findChild(grid.itemAtIndex(0), "stateButton")._shownSource), "")
        compare(String(findChild(grid.itemAtIndex(1), "stateButton")._shownSource), list[1].icon)
    }

    function test_controlsRebuildTheModel() {
        var panel = makePanel(800, 450, 3)
        panel.kinoset.controlModel = controls(5)
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", 5)
    }

    // A republished list changes only the buttons of the states that
    // changed: an added or removed state makes or drops its own button, and
    // the others stay the same objects with their fields; a change of
    // fields, or a swap, sets the rows in place.
    function test_republishKeepsTheOtherButtons_data() {
        var five = controls(5)
        var added = controls(5)
        added.splice(2, 0, { id: "new", name: "New", icon: "", group: "" })
        var removed = controls(5)
        removed.splice(2, 1)
        var renamed = controls(5)
        renamed[3].name = "Renamed"
        var swapped = controls(5)
        swapped[1] = { id: "2b", name: "Other", icon: "", group: "g" }
        return [
            { tag: "added", list: added, kept: [[0, 0], [1, 1], [2, 3], [3, 4], [4, 5]] },
            { tag: "removed", list: removed, kept: [[0, 0], [1, 1], [3, 2], [4, 3]] },
            { tag: "renamed", list: renamed, kept: [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]] },
            { tag: "swapped", list: swapped, kept: [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]] },
            { tag: "same", list: five, kept: [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]] },
        ]
    }

    function test_republishKeepsTheOtherButtons(data) {
        var panel = makePanel(800, 450, 5)
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", 5)
        var before = []
        for (var i = 0; i < 5; ++i) {
            tryVerify(function () { return grid.itemAtIndex(i) !== null })
            before.push(findChild(grid.itemAtIndex(i), "stateButton"))
        }
        panel.kinoset.controlModel = data.list
        tryCompare(grid, "count", data.list.length)
        var buttonAt = function (index) {
            var cell = grid.itemAtIndex(index)
            return cell ? findChild(cell, "stateButton") : null
        }
        for (var k = 0; k < data.kept.length; ++k) {
            var from = data.kept[k][0], to = data.kept[k][1]
            tryVerify(function () { return buttonAt(to) === before[from] }, 2000,
                      "the button of " + from + " is kept at " + to)
        }
        for (var j = 0; j < data.list.length; ++j) {
            var shown = findChild(grid.itemAtIndex(j), "stateButton")
            compare(shown.state, data.list[j].id)
            compare(shown.label, data.list[j].name)
            compare(shown.stateGroup, data.list[j].group)
        }
    }

    function test_contentLayouts_data() {
        return [
            { tag: "no controls: column", controls: 0, orientation: null, vertical: true },
            { tag: "controls and a row", controls: 3, orientation: Qt.Horizontal, vertical: false },
            { tag: "controls and a column", controls: 3, orientation: Qt.Vertical, vertical: true },
        ]
    }

    function test_contentLayouts(data) {
        var studio = createTemporaryObject(studioComponent, testCase, { controlModel: controls(data.controls) })
        var panel = createTemporaryObject(contentPanel, testCase, { kinoset: studio, orientation: data.orientation })
        compare(findChild(panel, "grid"), null)
        var second = panel.content[1]
        tryVerify(function() { return second.x !== panel.first.x || second.y !== panel.first.y })
        if (data.vertical)
            verify(second.y > panel.first.y && second.x === panel.first.x)
        else
            verify(second.x > panel.first.x && second.y === panel.first.y)
    }

    function test_layoutScale_data() {
        return [
            // two 100x50 buttons in a column, 4 px apart, in a 400x200 panel
            { tag: "fits at the first factor", w: 400, h: 200, scale: 1.33 },
            // 104 * s < 100: the first factor below 0.9615 in steps of 0.02
            { tag: "shrinks", w: 400, h: 100, scale: 0.95 },
            { tag: "never fits", w: 10, h: 10, scale: 0.21 },
        ]
    }

    function test_layoutScale(data) {
        var panel = createTemporaryObject(contentPanel, testCase, { width: data.w, height: data.h })
        fuzzyCompare(panel.__layoutScale, data.scale, 0.0001)
        fuzzyCompare(panel.first.implicitWidth, 100 * data.scale, 0.01)
    }

    function test_layoutFollowsTheSize() {
        var panel = createTemporaryObject(contentPanel, testCase, { width: 400, height: 200 })
        fuzzyCompare(panel.__layoutScale, 1.33, 0.0001)
        panel.height = 100
        fuzzyCompare(panel.__layoutScale, 0.95, 0.0001)
    }

    function buttonAt(grid, index) {
        for (var i = 0; i < grid.contentItem.children.length; ++i) {
            var cell = grid.contentItem.children[i]
            if (cell.objectName === "cell" && cell.visualIndex === index)
                return findChild(cell, "stateButton")
        }
        return null
    }

    function stateOrder(grid) {
        var order = []
        for (var i = 0; i < grid.count; ++i)
            order.push(buttonAt(grid, i) ? buttonAt(grid, i).state : "?")
        return order.join(",")
    }

    function dragFirstToThird(panel, grid) {
        tryVerify(function() { return buttonAt(grid, 0) !== null && buttonAt(grid, 2) !== null })
        var source = buttonAt(grid, 0)
        var start = source.mapToItem(testCase, source.width / 2, source.height / 2)
        var target = buttonAt(grid, 2)
        var end = target.mapToItem(testCase, target.width / 2, target.height / 2)
        mousePress(testCase, start.x, start.y)
        var steps = 20
        for (var i = 1; i <= steps; ++i)
            mouseMove(testCase, start.x + (end.x - start.x) * i / steps, start.y + (end.y - start.y) * i / steps)
        return end
    }

    function test_dragReorders() {
        var panel = makePanel(800, 450, 3)
        panel.enableEditing = true
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", 3)
        watchedGrid = grid
        var end = dragFirstToThird(panel, grid)
        tryCompare(testCase, "liveOrder", "2,3,1")
        compare(panel.kinoset.moves.length, 0)     // nothing written while dragging
        mouseRelease(testCase, end.x, end.y)
        tryCompare(panel.kinoset.moves, "length", 1)
        compare(panel.kinoset.moves[0], [0, 2])
        compare(panel.kinoset.calls.length, 0)     // a drag is not a click
    }

    // Controls published while a drag has moved the rows (an icon that
    // comes, another edit) are compared with the rows as they stand: the
    // buttons take the published order.
    function test_republishDuringADragShowsTheControls() {
        var panel = makePanel(800, 450, 3)
        panel.enableEditing = true
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", 3)
        watchedGrid = grid
        var end = dragFirstToThird(panel, grid)
        tryCompare(testCase, "liveOrder", "2,3,1")
        panel.kinoset.controlModel = controls(3)
        tryCompare(testCase, "liveOrder", "1,2,3")
        mouseRelease(testCase, end.x, end.y)
    }

    property string liveOrder: ""
    property QtObject watchedGrid: null

    // tryCompare needs a property: the order of the grid under the drag.
    Timer {
        interval: 16
        repeat: true
        running: testCase.watchedGrid !== null
        onTriggered: testCase.liveOrder = testCase.stateOrder(testCase.watchedGrid)
    }

    function init() {
        watchedGrid = null
        liveOrder = ""
    }

    function test_editingOffTakesClicksOnly() {
        var panel = makePanel(800, 450, 3)
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", 3)
        watchedGrid = grid
        var end = dragFirstToThird(panel, grid)
        mouseRelease(testCase, end.x, end.y)
        tryCompare(testCase, "liveOrder", "1,2,3")
        compare(panel.kinoset.moves.length, 0)
        var button = buttonAt(grid, 1)
        mouseClick(button)
        compare(panel.kinoset.calls.length, 1)
        compare(panel.kinoset.calls[0].state, "2")
    }
}
