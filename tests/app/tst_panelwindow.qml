import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0

// The window's state buttons and editing actions, used with the mouse and
// the keyboard as an operator would.
TestCase {
    id: testCase
    name: "PanelWindow"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/panelwindow"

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
        tryVerify(function () { return window.active }, 5000)
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        return window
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

    function test_clickAButton() {
        var window = openWindow()
        var studio = window.setView.studio
        studio.setCurrentState("1")
        tryVerify(function () { return buttonFor(window, "2") !== null })
        var button = buttonFor(window, "2")
        compare(button.status === undefined, true)
        mouseClick(button)
        verify(window.setView.transitionRunning)       // over the track 1_to_2
        tryCompare(window.setView, "transitionRunning", false, 10000)
        compare(studio.currentStateId, "2")
        verify(button.highlighted)
        mouseClick(buttonFor(window, "3"))              // no track joins 2 and 3: at once
        compare(studio.currentStateId, "3")
    }

    // A click on a node in the picture selects it; a drag then turns it,
    // and a click on empty space gives the drags back to the whole set.
    function test_selectAndDragANode() {
        var window = openWindow()
        var studio = window.setView.studio
        var view = window.setView.kinosetView
        // a point of the picture where the desk is in front
        var at = null
        for (var fy = 0.05; fy < 1 && !at; fy += 0.1) {
            for (var fx = 0.05; fx < 1 && !at; fx += 0.1) {
                var hits = view.sceneView.pick(fx * view.sceneView.width, fy * view.sceneView.height)
                if (hits.length > 0 && /^desk/.test(hits[0].node))
                    at = { fx: fx, fy: fy, name: hits[0].node }
            }
        }
        verify(at, "the desk is in the picture")
        var name = at.name
        mouseClick(view, at.fx * view.width, at.fy * view.height)
        verify(studio.selectedNode, "a node is selected")
        compare(studio.selectedNode.name, name)
        var label = findChild(window.controlPanel, "nodeLabel")
        verify(label.text.indexOf(name) >= 0, label.text)
        var nodeState = studio.getCurrentNode()
        compare(nodeState.node, studio.selectedNode)
        var y0 = nodeState.rot.y
        // from where the click left the pointer
        var x = at.fx * view.width
        var y = at.fy * view.height
        mousePress(view, x, y, Qt.LeftButton)
        for (var i = 1; i <= 10; ++i)
            mouseMove(view, x + 5 * i, y, 0, Qt.LeftButton)
        mouseRelease(view, x + 50, y, Qt.LeftButton)
        // 50 pixels to the right turn the target by 10 degrees; the view's
        // frames glide the node there
        tryVerify(function () { return Math.abs(nodeState.rot.y - (y0 + 10)) < 1e-3 }, 10000)
        compare(nodeState.rot.x, 0)
        compare(studio.selectedNode.name, name, "a drag does not select")
        mouseClick(view, 2, 2)           // the black ceiling corner: nothing there
        compare(studio.selectedNode, null)
        compare(studio.getCurrentNode().node.name, "@ALL")   // the set as a whole
    }

    // The first game controller flies the camera; button B brings it home.
    function test_joystickFliesTheCamera() {
        var window = openWindow()
        var studio = window.setView.studio
        var joystick = window.setView.joystick
        var camera = studio.cameraNode
        compare(studio.joystickNodeController.node, camera)
        compare(studio.joystickNodeController.joystick, joystick)
        var home = Qt.vector3d(camera.position.x, camera.position.y, camera.position.z)
        joystick.setAxis("x", 0.5)
        tryVerify(function () { return camera.position.minus(home).length() > 1 }, 5000)
        joystick.setAxis("x", 0)
        joystick.setButton(1, true)
        compare(camera.position, home)
        joystick.setButton(1, false)
    }

    // The property panel: a surface's transform typed in and kept in the
    // project's record of inputs; another set chosen in the set's popup.
    function test_propertyPanel() {
        var window = openWindow()
        var panel = window.propertiesPanel
        var editor = null
        tryVerify(function () { editor = findChild(panel, "transform_Screen_Left"); return editor !== null })
        var scale = findChild(findChild(editor, "scaleRow"), "field")
        mouseClick(scale, 10, scale.height / 2)
        tryVerify(function () { return scale.activeFocus })
        keySequence("ctrl+a")
        keyClick(Qt.Key_8)
        keyClick(Qt.Key_0)
        keyClick(Qt.Key_Return)
        var node = window.setView.studio._mediaNodes.filter(function (n) { return n.name === "Screen_Left" })[0]
        compare(node.transformSettings.scale, 80)
        var saved = window.setView.inputs.save()
        compare(saved.Screen_Left.source, "none")
        compare(saved.Screen_Left.transform.scale, 80)
        verify(!saved.hasOwnProperty("monitor1"), "an unchanged surface is not stored")

        var chosen = createTemporaryObject(spyComponent, testCase, { target: window, signalName: "openSceneRequested" })
        var other = "file://" + setDir + "/other.gltf"
        // Two sets with icons (each folder holds an icon.bmp).
        window.setsDirectory = "file://" + sourceDir + "/tests/editors/icons/"
        window.setScenes = { Studio: window.sceneSource, News: other }
        var setProperty = findChild(panel, "setProperty")
        mouseClick(findChild(setProperty, "link"))
        var buttons = []
        function walk(item) {
            for (var i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === "nameButton")
                    buttons.push(item.children[i])
                walk(item.children[i])
            }
        }
        walk(findChild(setProperty, "popupFrame"))
        compare(buttons.length, 2)
        compare(buttons.map(function (b) { return b.highlighted }), [false, true])
        clickWhenPlaced(buttons[0])            // "News", sorted first
        compare(chosen.count, 1)
        compare(String(chosen.signalArguments[0][0]), other)
    }

    Component { id: spyComponent; SignalSpy {} }

    // Clicks an item that has just been shown once its layout has placed it
    // (layouts place their items when the window next draws).
    function clickWhenPlaced(item) {
        var last = null
        tryVerify(function () {
            var at = item.mapToItem(null, item.width / 2, item.height / 2)
            var placed = item.width > 0 && last !== null && at.x === last.x && at.y === last.y
            last = at
            if (!placed)
                waitForRendering(item, 100)
            return placed
        }, 5000)
        mouseMove(item, item.width / 2, item.height / 2)
        mouseClick(item)
    }

    function test_editActions() {
        var window = openWindow()
        var studio = window.setView.studio
        var panel = window.controlPanel
        var add = findChild(panel, "addButton")
        verify(!add.enabled, "editing is off at first")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        verify(panel.editing)
        verify(findChild(panel, "editButton").checked)
        verify(add.enabled)

        studio.setCurrentState("2")
        keyClick(Qt.Key_Insert)
        compare(studio.currentStateId, "2-1")
        tryVerify(function () { return buttonFor(window, "2-1") !== null })

        var field = findChild(panel, "nameField")
        compare(field.text, "State 2-1")
        keyClick(Qt.Key_F2, Qt.NoModifier)
        tryVerify(function () { return field.activeFocus })
        keySequence("ctrl+a")
        keyClick(Qt.Key_W)
        keyClick(Qt.Key_I)
        keyClick(Qt.Key_D)
        keyClick(Qt.Key_E)
        keyClick(Qt.Key_Return)
        compare(studio.getState("2-1").name, "wide")
        tryVerify(function () { var b = buttonFor(window, "2-1"); return b && b.label === "wide" })

        verify(window.setView.activeFocus, "Enter ends the rename")
        keyClick(Qt.Key_Delete)
        verify(window.question.shown, "Remove asks first")
        verify(studio.getState("2-1"), "and removes nothing before the answer")
        keyClick(Qt.Key_Return)
        compare(studio.getState("2-1"), null)
        tryVerify(function () { return buttonFor(window, "2-1") === null })
        grabImage(window.contentItem).save(buildDir + "/tests/app/panelwindow.png")
    }
}
