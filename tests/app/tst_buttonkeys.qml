import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The state buttons of the talk show with the keys they show: a two-state
// group's button keeps its place and key whichever state it offers, after
// a state is added or removed, and the order dragged is the order after a
// reopen. Real keys and mouse events.
TestCase {
    id: testCase
    name: "ButtonKeys"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/buttonkeys"

    function copySet() {
        var files = ["talkshow.gltf", "talkshow.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/talkshow/" + files[i], setDir + "/" + files[i]))
    }

    function openWindow(settings) {
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/talkshow.gltf", settings: settings, width: 1280, height: 720 })
        window.show()
        window.requestActivate()
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        return window
    }

    function cells(window) {
        var grid = findChild(window.controlPanel, "grid")
        var list = []
        for (var i = 0; grid && i < grid.contentItem.children.length; ++i) {
            var cell = grid.contentItem.children[i]
            if (cell.objectName === "cell")
                list.push(cell)
        }
        list.sort(function (a, b) { return a.visualIndex - b.visualIndex })
        return list
    }

    // "key:label" of every button, in the grid's order, as shown.
    function keyed(window) {
        return cells(window).map(function (cell) {
            return findChild(cell, "keyLabel").text + ":" + findChild(cell, "stateButton").label
        }).join(" ")
    }

    function pressKey(window, key) {
        keyClick(key)
        tryVerify(function () { return window.setView.transitionRunning }, 5000, "the key starts a transition")
        tryCompare(window.setView, "transitionRunning", false, 10000)
    }

    function test_keysStayWithTheirButtons() {
        copySet()
        var window = openWindow({ state: "Wide" })
        var studio = window.setView.studio
        waitForKeys(window, "1:Open 2:Night 3:Guest 4:Host 5:Wide")
        pressKey(window, Qt.Key_1)                      // the door opens
        compare(studio.stateGroups.Door.state, "Open")
        waitForKeys(window, "1:Closed 2:Night 3:Guest 4:Host 5:Wide")
        pressKey(window, Qt.Key_4)                      // Host
        keyClick(Qt.Key_E, Qt.ControlModifier)
        keyClick(Qt.Key_Insert)
        compare(studio.currentStateId, "Host-1")
        waitForKeys(window, "1:Closed 2:Night 3:Guest 4:Host 5:Host-1 6:Wide")
        pressKey(window, Qt.Key_2)                      // the night sky
        compare(studio.stateGroups.Skin.state, "Night")
        waitForKeys(window, "1:Closed 2:Day 3:Guest 4:Host 5:Host-1 6:Wide")
        keyClick(Qt.Key_5)                              // Host-1, at once (no track)
        tryCompare(studio, "currentStateId", "Host-1")
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Return)
        waitForKeys(window, "1:Closed 2:Day 3:Guest 4:Host 5:Wide")

        // The door's button dragged onto the last one.
        // Cell by cell, as a hand does: each cell makes room before the
        // next is reached.
        var list = cells(window)
        // The places of the cells, wherever their items are on their way.
        var grid = findChild(window.controlPanel, "grid")
        var columns = window.controlPanel.panel.columns
        var centres = list.map(function (cell, k) {
            return grid.mapToItem(null, (k % columns + 0.5) * grid.cellWidth, (Math.floor(k / columns) + 0.5) * grid.cellHeight)
        })
        var dragged = list[0]
        var at = centres[0]
        mousePress(window.contentItem, at.x, at.y)
        for (var k = 1; k < centres.length; ++k) {
            for (var i = 1; i <= 5; ++i)
                mouseMove(window.contentItem, at.x + (centres[k].x - at.x) * i / 5, at.y + (centres[k].y - at.y) * i / 5,
                          10, Qt.LeftButton)
            at = centres[k]
            tryCompare(dragged, "visualIndex", k)
        }
        mouseRelease(window.contentItem, at.x, at.y)
        waitForKeys(window, "1:Day 2:Guest 3:Host 4:Wide 5:Closed")
        // The studio takes the new order once the drag has let go.
        tryVerify(function () { return studio.controlModel[4].group === "Door" }, 5000, "the studio's order")
        pressKey(window, Qt.Key_5)                      // the door, by its new key
        compare(studio.stateGroups.Door.state, "Closed")
        waitForKeys(window, "1:Day 2:Guest 3:Host 4:Wide 5:Open")

        // Saved and opened again: the same buttons in the same places.
        var settings = JSON.parse(window.setView.settingsText())
        var file = String(studio.controlUrl).replace("file://", "")
        tryVerify(function () { return Serialization.isFileExists(file) }, 5000, "the control file is written")
        window.destroy()
        window = openWindow(settings)
        waitForKeys(window, "1:Day 2:Guest 3:Host 4:Wide 5:Open")
    }

    function waitForKeys(window, expected) {
        tryVerify(function () { return keyed(window) === expected }, 5000,
                  "expected " + expected + ", shown " + keyed(window))
    }
}
