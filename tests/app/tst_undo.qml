import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// What a drag over the picture moves, said before the drag, and undo of the
// operator's edits: poses, the list of states (add, rename, move, remove)
// and grabbed icons, step by step and across a save. Real keys and mouse
// events.
TestCase {
    id: testCase
    name: "Undo"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/undo"

    function openWindow() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: "file://" + setDir + "/studio.gltf", width: 1280, height: 720 })
        window.show()
        window.requestActivate()
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        return window
    }

    // The poses of every state, as the next save would store them.
    function controlText(studio) {
        return Serialization.writeToJsonString(studio.saveData().states.map(function (s) { return [s.id, s.name, s.nodes] }))
    }

    function poseOf(studio, stateId, node) {
        var pose = studio.saveData().states.filter(function (s) { return s.id === stateId })[0].nodes[node]
        return Serialization.writeToJsonString(pose)
    }

    function stateList(studio) {
        return studio.info.states.map(function (s) { return s.id + ":" + s.name }).join(" ")
    }

    function buttonFor(window, stateId) {
        var grid = findChild(window.controlPanel, "grid")
        for (var i = 0; grid && i < grid.contentItem.children.length; ++i) {
            var button = findChild(grid.contentItem.children[i], "stateButton")
            if (button && button.state === stateId)
                return button
        }
        return null
    }

    // The picture the state's button shows now, as the window draws it:
    // its pixels, every third one.
    function buttonPicture(window, stateId) {
        var button = buttonFor(window, stateId)
        verify(button, "the button of " + stateId)
        waitForRendering(window.contentItem)
        var image = grabImage(window.contentItem)
        var at = button.mapToItem(window.contentItem, 0, 0)
        var pixels = []
        for (var y = 4; y < button.height - 4; y += 3) {
            for (var x = 4; x < button.width - 4; x += 3)
                pixels.push(String(image.pixel(at.x + x, at.y + y)))
        }
        return pixels.join(" ")
    }

    Component {
        id: pictureComponent
        Image { z: 10000000; width: 160; height: 90; cache: false; asynchronous: false }
    }

    // The pixels of a picture file, every other one, drawn over the window.
    function filePicture(window, path) {
        var image = createTemporaryObject(pictureComponent, window.contentItem, { source: "file://" + path })
        compare(image.status, Image.Ready, path)
        waitForRendering(window.contentItem)
        var grabbed = grabImage(window.contentItem)
        image.destroy()
        var pixels = []
        for (var y = 0; y < 90; y += 2) {
            for (var x = 0; x < 160; x += 2)
                pixels.push(String(grabbed.pixel(x, y)))
        }
        return pixels.join(" ")
    }

    function rename(window, name) {
        keyClick(Qt.Key_F2)
        var field = window.controlPanel.nameField
        tryVerify(function () { return field.activeFocus })
        keySequence("ctrl+a")
        for (var i = 0; i < name.length; ++i)
            keyClick(name.charAt(i))
        keyClick(Qt.Key_Return)
        tryVerify(function () { return window.setView.activeFocus })
    }

    // Empty space gives the drags to the whole set: the panel says so
    // before the drag, the drag changes the set's pose in every state, and
    // Ctrl+Z takes it back in all of them.
    function test_dragOfTheWholeSetAndItsUndo() {
        var window = openWindow()
        var studio = window.setView.studio
        var view = window.setView.kinosetView
        var label = findChild(window.controlPanel, "nodeLabel")
        mouseClick(view, 2, 2)          // the black ceiling corner: nothing there
        compare(studio.selectedNode, null)
        compare(studio.getCurrentNode().node.name, "@ALL")
        verify(label.text.indexOf("Moves: the whole set, in every state") === 0, label.text)

        var before = controlText(studio)
        var otherBefore = poseOf(studio, "1", "@ALL")
        var nodeState = studio.getCurrentNode()
        var y0 = nodeState.rot.y
        mouseMove(view, 40, 40)         // the drag starts from here
        mousePress(view, 40, 40, Qt.LeftButton)
        for (var i = 1; i <= 10; ++i)
            mouseMove(view, 40 + 5 * i, 40, 0, Qt.LeftButton)
        mouseRelease(view, 90, 40, Qt.LeftButton)
        // The set glides to the drag's target, a tenth of the way a frame.
        var last = null
        tryVerify(function () {
            var now = nodeState.rot.y
            var settled = last !== null && now === last && Math.abs(now - y0) > 5
            last = now
            if (!settled)
                waitForRendering(view, 100)
            return settled
        }, 10000, "the drag turns the set")
        verify(poseOf(studio, "1", "@ALL") !== otherBefore, "the drag reaches another state too")

        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(controlText(studio), before)
        compare(poseOf(studio, "1", "@ALL"), otherBefore)
        tryVerify(function () { return Math.abs(studio.getCurrentNode().rot.y - y0) < 1e-3 }, 5000,
                  "the picture shows the pose as it was")

        // A node of its own is named with its reach.
        studio.selectedNode = studio.cameraNode
        verify(/^Moves: the camera, in this state/.test(label.text), label.text)
    }

    // Add, rename, move (a drag of a button) and remove, each taken back
    // in turn; a save between keeps the steps, and the next save writes
    // the control file as undone.
    function test_undoTheListOfStates() {
        var window = openWindow()
        var studio = window.setView.studio
        var panel = window.controlPanel
        studio.setCurrentState("2")
        var lists = [stateList(studio)]
        keyClick(Qt.Key_E, Qt.ControlModifier)
        keyClick(Qt.Key_Insert)
        compare(studio.currentStateId, "2-1")
        lists.push(stateList(studio))
        rename(window, "wide")
        compare(studio.getState("2-1").name, "wide")
        lists.push(stateList(studio))

        // "State 1"'s button dragged onto the last button.
        var from = null, to = null
        tryVerify(function () {
            from = buttonFor(window, "1")
            to = buttonFor(window, "2-1")
            return from !== null && to !== null
        })
        var start = from.mapToItem(null, from.width / 2, from.height / 2)
        var end = to.mapToItem(null, to.width / 2, to.height / 2)
        mousePress(window.contentItem, start.x, start.y)
        for (var i = 1; i <= 20; ++i)
            mouseMove(window.contentItem, start.x + (end.x - start.x) * i / 20, start.y + (end.y - start.y) * i / 20,
                      10, Qt.LeftButton)
        mouseRelease(window.contentItem, end.x, end.y)
        tryVerify(function () { return stateList(studio) !== lists[2] }, 5000, "the drag moves the state")
        lists.push(stateList(studio))

        // A save between the edits.
        studio.saveSettings({})
        var file = String(studio.controlUrl).replace("file://", "")
        tryVerify(function () { return Serialization.isFileExists(file) }, 5000)

        studio.setCurrentState("2-1")
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Return)
        compare(studio.getState("2-1"), null)
        lists.push(stateList(studio))

        for (var step = lists.length - 2; step >= 0; --step) {
            mouseClick(findChild(panel, "undoButton"))
            compare(stateList(studio), lists[step], "undo back to step " + step)
        }
        verify(!findChild(panel, "undoButton").enabled, "nothing is left to undo")
        studio.saveSettings({})
        tryVerify(function () {
            var saved = JSON.parse(Serialization.readTextFile(file))
            return saved.states.map(function (s) { return s.id + ":" + s.name }).join(" ") === lists[0]
        }, 5000, "the next save writes the states as undone")
    }

    // Clicks that edit nothing (on the picture, on the buttons, on Undo)
    // leave the control data alone: a save writes no control file.
    function test_clicksChangeNothing() {
        var window = openWindow()
        var studio = window.setView.studio
        var view = window.setView.kinosetView
        mouseClick(view, 2, 2)
        mouseClick(view, view.width / 2, view.height / 2)
        mouseClick(findChild(window.controlPanel, "undoButton"))
        mouseClick(view, 2, 2)
        hostMessages.clear()
        studio.saveSettings({})
        // The studio says so when it hands the control file to the writer.
        verify(!hostMessages.entries.some(function (e) { return /^save data /.test(e.text) }), hostMessages.text())
        verify(!Serialization.isFileExists(String(studio.controlUrl).replace("file://", "")), "no control file")
    }

    // A set whose control data is large keeps fewer steps: the history
    // stays under its budget, the newest steps kept.
    function test_historyBudget() {
        var window = openWindow()
        var studio = window.setView.studio
        var history = window.controlPanel.history
        history.budget = Serialization.writeToJsonString(studio.saveData()).length * 2.5
        studio.setCurrentState("3")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        for (var i = 1; i <= 5; ++i)
            rename(window, "b" + i)
        keyClick(Qt.Key_Z, Qt.ControlModifier)     // commits the last rename, undoes it
        compare(studio.getState("3").name, "b4")
        compare(history.count, 1)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(studio.getState("3").name, "b3")
        compare(history.count, 0)
    }

    // Where taking the data costs too much for a press (a large set), the
    // drags between two editing actions make one step; the editing
    // actions still make their own.
    function test_costlyMarksSkipPresses() {
        var window = openWindow()
        var studio = window.setView.studio
        var view = window.setView.kinosetView
        var history = window.controlPanel.history
        verify(history.lastCost >= 0)
        history.pressCostLimit = -1
        studio.setCurrentState("3")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        rename(window, "r1")
        var before = controlText(studio)
        for (var k = 0; k < 2; ++k) {
            mouseMove(view, 40, 40)
            mousePress(view, 40, 40, Qt.RightButton)
            for (var i = 1; i <= 5; ++i)
                mouseMove(view, 40 + 4 * i, 40, 0, Qt.RightButton)
            mouseRelease(view, 60, 40, Qt.RightButton)
            var last = null
            tryVerify(function () {
                var now = controlText(studio)
                var settled = now === last
                last = now
                if (!settled)
                    waitForRendering(view, 100)
                return settled
            }, 10000)
        }
        verify(controlText(studio) !== before, "the drags moved the set")
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(controlText(studio), before, "both drags are one step")
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(studio.getState("3").name, "State 3", "the rename is a step of its own")
    }

    // Twenty-one renames come back one by one.
    function test_twentyStepsAndMore() {
        var window = openWindow()
        var studio = window.setView.studio
        studio.setCurrentState("3")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        for (var i = 1; i <= 21; ++i)
            rename(window, "n" + i)
        compare(studio.getState("3").name, "n21")
        for (var j = 20; j >= 1; --j) {
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(studio.getState("3").name, "n" + j)
        }
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(studio.getState("3").name, "State 3")
    }

    // "Grab icon" takes the state's picture from the view; Ctrl+Z puts the
    // picture it had back on its button, also after a save, and the next
    // save leaves the icon beside the scene as it was. Undoing another
    // edit in between leaves the grabbed picture alone.
    function test_undoOfGrabIcon() {
        var window = openWindow()
        var studio = window.setView.studio
        var id = "1"
        studio.setCurrentState(id)
        // The icons as a saved set has them, beside the scene.
        studio.saveSettings({})
        var iconFile = String(studio.iconDir).replace("file://", "") + studio.getState(id).name + ".bmp"
        tryVerify(function () { return Serialization.isFileExists(iconFile) }, 5000, iconFile)
        var original = setDir + "/original.bmp"
        verify(Serialization.copyFile(iconFile, original))
        // The pattern on the wall screen: the view differs from the icon.
        window.setView.inputs.setRoute("Screen_Left", "pattern")
        var frames = window.setView.inputs.mediaNode("Screen_Left").userData.input.visualContent
        tryVerify(function () { return frames.frameCount > 10 }, 5000, "the pattern runs")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        var before = buttonPicture(window, id)
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(function () { return buttonPicture(window, id) !== before }, 5000, "the grab shows on the button")
        var grabbed = buttonPicture(window, id)

        // Another edit, undone: the grabbed picture stays.
        keyClick(Qt.Key_Insert)
        verify(studio.currentStateId !== id)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(studio.currentStateId, id)
        // (once the buttons that made room are back in their cells)
        tryVerify(function () { return buttonPicture(window, id) === grabbed }, 3000, "undoing the copy keeps the grabbed icon")

        keyClick(Qt.Key_Z, Qt.ControlModifier)
        tryVerify(function () { return buttonPicture(window, id) === before }, 5000, "the icon as it was before the grab")

        // Across a save: the grabbed icon is beside the scene, then undone.
        keyClick(Qt.Key_G, Qt.ControlModifier)
        tryVerify(function () { return buttonPicture(window, id) !== before }, 5000, "grabbed again")
        studio.saveSettings({})
        verify(filePicture(window, iconFile) !== filePicture(window, original), "the save put the grabbed icon beside the scene")
        mouseClick(findChild(window.controlPanel, "undoButton"))
        tryVerify(function () { return buttonPicture(window, id) === before }, 5000, "undone after the save")
        studio.saveSettings({})
        verify(filePicture(window, iconFile) === filePicture(window, original), "the next save puts the icon back as it was")
        verify(!findChild(window.controlPanel, "undoButton").enabled, "nothing is left to undo")
    }
}
