import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0
import "../../host/app/qml"

// The window's status line, log panel, progress and project actions, used
// with the mouse and the keyboard as an operator would.
TestCase {
    id: testCase
    name: "Console"
    when: windowShown

    readonly property string setDir: buildDir + "/tests/app/console"

    Component {
        id: recentComponent
        RecentProjects { }
    }

    SignalSpy {
        id: windowSpy
    }

    function spyOn(window, signalName) {
        windowSpy.target = window
        windowSpy.signalName = signalName
        windowSpy.clear()
        return windowSpy
    }

    function copySet() {
        var files = ["studio.gltf", "studio.bin", "testcard.png"]
        Serialization.removeFile(setDir)
        Serialization.createDirectory(setDir)
        for (var i = 0; i < files.length; ++i)
            verify(Serialization.copyFile(sourceDir + "/examples/studio/" + files[i], setDir + "/" + files[i]))
    }

    // The window as the program shows it (showStepsFirst).
    function createWindow(scene, stateId) {
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, { sceneSource: scene, width: 1280, height: 720,
                                                                  stateId: stateId || "", showStepsFirst: true })
        window.show()
        window.requestActivate()
        tryVerify(function () { return window.active }, 5000)
        return window
    }

    function openWindow() {
        copySet()
        var window = createWindow("file://" + setDir + "/studio.gltf")
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        tryCompare(window.setView, "busyStep", "", 10000)
        return window
    }

    function find(window, name) {
        var item = findChild(window.contentItem, name)
        verify(item, name)
        return item
    }

    function init() {
        if (typeof hostMessages !== "undefined")
            hostMessages.clear()
    }

    // The scene module's warning for a scene that does not load reaches the
    // status line and the log, and is counted.
    function test_sceneErrorInTheStatusLine() {
        var window = createWindow("file://" + sourceDir + "/tests/render/fixtures/broken.gltf")
        var status = find(window, "statusLine")
        tryVerify(function () { return status.text.indexOf("Can't load scene") >= 0 }, 10000)
        compare(status.last.level, "warning")
        verify(find(window, "counts").visible)
        verify(!window.logPanel.visible)
        mouseClick(find(window, "logButton"))
        verify(window.logPanel.visible)
        var shown = window.logPanel.shown
        verify(shown.some(function (e) { return e.text.indexOf("Can't load scene") >= 0 && e.level === "warning" }))
        // Ctrl+L closes it again.
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        keyClick(Qt.Key_L, Qt.ControlModifier)
        verify(!window.logPanel.visible)
    }

    // The studio's console messages and the host's `p` lines: the first in
    // the status line, the second only in the log, and only when debug lines
    // are asked for.
    function test_studioMessagesAndDebugLines() {
        var window = openWindow()
        var status = find(window, "statusLine")
        console.error("Can't copy a to b")
        compare(status.last.text, "Can't copy a to b")
        compare(status.last.level, "error")
        verify(status.text.indexOf("Can't copy a to b") > 0, status.text)
        p("updateIcon something")
        compare(status.last.text, "Can't copy a to b")
        mouseClick(find(window, "logButton"))
        var panel = window.logPanel
        verify(!panel.shown.some(function (e) { return e.text.indexOf("updateIcon something") >= 0 }))
        mouseClick(find(window, "debugBox"))
        verify(panel.showDebug)
        verify(panel.shown.some(function (e) { return e.text.indexOf("updateIcon something") >= 0 }))
        mouseClick(find(window, "clearButton"))
        compare(panel.shown.length, 0)
        compare(status.text, "")
    }

    // Qt's notices for developers (deprecations, the sound system without a
    // server) go to the debug lines: not counted, not in the status line.
    function test_developerNoticesAreNotCounted() {
        var window = openWindow()
        var status = find(window, "statusLine")
        hostMessages.clear()
        console.warn("file:///x/Y.qml:3:5: QML Connections: Implicitly defined onFoo properties in Connections are "
                     + "deprecated. Use this syntax instead: function onFoo(<arguments>) { ... }")
        console.warn("Warning: \"Failed to connect: Connection refused\"")
        compare(hostMessages.warnings, 0)
        verify(!find(window, "counts").visible)
        compare(status.text, "")
        console.warn("Can't read the image x.png")
        compare(hostMessages.warnings, 1)
        compare(status.last.text, "Can't read the image x.png")
    }

    // Loading names its steps while the window goes on drawing: the file
    // being read, the states being prepared, then the icons, counted one by
    // one with a progress bar, while the busy indicator turns.
    function test_loadingShowsItsSteps() {
        copySet()
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        var window = createTemporaryObject(component, testCase, { width: 1280, height: 720, showStepsFirst: true })
        var indicator = find(window, "busyIndicator")
        var progress = find(window, "stepProgress")
        var steps = []
        window.setView.busyStepChanged.connect(function () {
            var step = window.setView.busyStep
            steps.push(step + (indicator.running ? " (turning)" : "") + (progress.visible ? " (bar)" : ""))
        })
        window.show()
        compare(indicator.running, false)
        window.sceneSource = "file://" + setDir + "/studio.gltf"
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(indicator, "running", false, 10000)
        var expected = ["Loading studio.gltf (turning)", "Preparing the states (turning)"]
        for (var i = 0; i <= 5; ++i)
            expected.push("Rendering the icons: " + i + " of 5 (turning) (bar)")
        expected.push("")
        compare(steps, expected)
        verify(window.setView.studio.info.states.every(function (s) {
            return Serialization.isFileExists(s.icon)
        }), "every icon is rendered")
    }

    // F5 while editing counts the icons in the status line as they are
    // rendered anew, one per turn of the window's event loop; their texts
    // then get the refresh count.
    function test_refreshIconsShowsItsStep() {
        var window = openWindow()
        var studio = window.setView.studio
        var label = find(window, "stepLabel")
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        keyClick(Qt.Key_E, Qt.ControlModifier)
        verify(window.controlPanel.editing)
        var count = studio.refreshCount
        keyClick(Qt.Key_F5)
        verify(/^Rendering the icons: [0-5] of 5$/.test(label.text), label.text)
        verify(find(window, "busyIndicator").running)
        verify(find(window, "stepProgress").visible)
        tryCompare(label, "text", "", 10000)
        compare(studio.refreshCount, count + 1)
        verify(studio.info.states.every(function (s) { return /\?\d+$/.test(s.icon) }))
    }

    // Without a project, Save asks for a file; the name chosen gets ".json"
    // and goes to the program and to the recent list, which a later run
    // reads back.
    function test_saveAsAndRecentProjects() {
        var window = openWindow()
        var bar = window.statusBar
        bar.recent.file = setDir + "/recent.json"
        bar.recent.paths = []
        var spy = spyOn(window, "saveProjectAsRequested")
        mouseClick(find(window, "saveButton"))
        tryVerify(function () { return bar.saveDialog && bar.saveDialog.visible })
        bar.closeDialogs()
        bar.chooseSaveAs("file://" + setDir + "/show")
        compare(spy.count, 1)
        compare(String(spy.signalArguments[0][0]), "file://" + setDir + "/show.json")
        bar.chooseSaveAs("file://" + setDir + "/other.json")
        bar.chooseSaveAs("file://" + setDir + "/show.json")
        compare(bar.recent.paths, [setDir + "/show.json", setDir + "/other.json"])
        var later = createTemporaryObject(recentComponent, testCase, { file: setDir + "/recent.json" })
        later.load()
        compare(later.paths, [setDir + "/show.json", setDir + "/other.json"])
    }

    // Save as... asks for the file's name in a field of its own, which has
    // the keys: what is typed (digits too, not taken as state keys) is the
    // name, the folder stays the set's; Enter saves there. Escape leaves
    // without saving; a missing folder or an empty name cannot be saved.
    function test_saveAsTypesTheName() {
        var window = openWindow()
        var bar = window.statusBar
        bar.recent.file = setDir + "/recent-save.json"
        bar.recent.paths = []
        var spy = spyOn(window, "saveProjectAsRequested")
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        var studio = window.setView.studio
        var before = studio.currentStateId
        mouseClick(find(window, "saveAsButton"))
        tryVerify(function () { return bar.saveDialog && bar.saveDialog.visible })
        var dialog = bar.saveDialog
        var name = findChild(dialog, "fileNameField")
        var folder = findChild(dialog, "folderField")
        tryVerify(function () { return name.activeFocus }, 5000, "the name field has the keys")
        compare(folder.text, setDir)
        var typed = "late show 2"
        for (var i = 0; i < typed.length; ++i)
            keyClick(typed.charAt(i))
        compare(name.text, typed)
        compare(folder.text, setDir, "nothing typed lands in the folder")
        compare(studio.currentStateId, before, "the digit is part of the name, not a state key")
        keyClick(Qt.Key_Return)
        compare(spy.count, 1)
        compare(String(spy.signalArguments[0][0]), "file://" + setDir + "/late show 2.json")
        tryVerify(function () { return !bar.saveDialog })

        mouseClick(find(window, "saveAsButton"))
        tryVerify(function () { return bar.saveDialog && bar.saveDialog.visible })
        dialog = bar.saveDialog
        name = findChild(dialog, "fileNameField")
        tryVerify(function () { return name.activeFocus })
        keySequence("ctrl+a")
        keyClick(Qt.Key_Backspace)
        var accept = findChild(dialog, "saveAsAccept")
        verify(!accept.enabled, "no name, no save")
        compare(findChild(dialog, "saveAsProblem").text, "The project needs a file name.")
        findChild(dialog, "folderField").text = setDir + "/missing"
        keyClick(Qt.Key_X)
        verify(!accept.enabled, "no folder, no save")
        keyClick(Qt.Key_Return)
        verify(/does not exist/.test(findChild(dialog, "saveAsProblem").text))
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !bar.saveDialog || !bar.saveDialog.visible })
        compare(spy.count, 1, "Escape saves nothing")
        verify(!window.question.shown, "and asks nothing")
    }

    // The Recent menu, opened from its button in the status line along the
    // window's bottom edge, lies inside the window just above the button,
    // with every project in it, each time it opens, wherever the pointer is.
    function test_recentMenuInsideTheWindow() {
        var window = openWindow()
        var bar = window.statusBar
        bar.recent.file = setDir + "/recent-menu.json"
        bar.recent.paths = ["/shows/a.json", "/shows/b.json", "/shows/c.json", "/shows/d.json"]
        var menu = bar.recentMenu
        var button = find(window, "recentButton")
        waitForRendering(button)
        var corner = button.mapToItem(null, 0, 0)
        var top = window.y + corner.y
        var placed = function () {
            var g = menu.__popupGeometry
            return menu.__popupVisible && g.height >= 4 * 16 && g.x >= window.x && g.y >= window.y
                    && g.x + g.width <= window.x + window.width && g.y + g.height <= top + 1
                    && g.y + g.height >= top - 4 && Math.abs(g.x - (window.x + corner.x)) <= 1
        }
        for (var i = 0; i < 2; ++i) {
            mouseClick(button)
            tryVerify(placed, 5000, "the menu opens above the button, inside the window: "
                      + JSON.stringify(menu.__popupGeometry) + ", the button's top at " + top)
            menu.__dismissMenu()
            tryVerify(function () { return !menu.__popupVisible })
        }
    }

    // Open... shows the file dialog (also Ctrl+O); a file chosen there is
    // handed to the program, which saves this project and opens that one.
    function test_openAProject() {
        var window = openWindow()
        var bar = window.statusBar
        bar.recent.file = setDir + "/recent-open.json"
        bar.recent.paths = []
        var spy = spyOn(window, "openProjectRequested")
        // Keys go to the focus window: the set view has the active focus
        // only there.
        window.requestActivate()
        tryVerify(function () { return window.setView.activeFocus }, 5000, "the set view has the keyboard focus")
        keyClick(Qt.Key_O, Qt.ControlModifier)
        tryVerify(function () { return bar.openDialog && bar.openDialog.visible })
        bar.closeDialogs()
        compare(bar.openDialog, null)
        mouseClick(find(window, "openButton"))
        tryVerify(function () { return bar.openDialog && bar.openDialog.visible })
        bar.closeDialogs()
        bar.chooseOpen("file://" + setDir + "/show.json")
        compare(spy.count, 1)
        compare(String(spy.signalArguments[0][0]), "file://" + setDir + "/show.json")
        compare(bar.recent.paths, [setDir + "/show.json"])
    }

    // The mean colour difference of two pictures of the set view over a
    // region given in fractions of the set's picture.
    function difference(a, b, view, region) {
        var sum = 0, count = 0
        for (var fy = region.y; fy < region.y + region.h; fy += 0.01) {
            for (var fx = region.x; fx < region.x + region.w; fx += 0.01) {
                var point = view.mapToItem(null, fx * view.width, fy * view.height)
                var p = a.pixel(point.x, point.y), q = b.pixel(point.x, point.y)
                sum += Math.abs(p.r - q.r) + Math.abs(p.g - q.g) + Math.abs(p.b - q.b)
                ++count
            }
        }
        return sum / count
    }

    // The test pattern chosen for the wall screen with the keyboard shows on
    // the screen in the picture, and only there; "none" gives the screen its
    // own look back.
    function test_routeThePatternToAScreen() {
        var window = createWindow("file://" + buildDir + "/tests/app/talkshow/talkshow.gltf", "Wide")
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        compare(window.setView.studio.currentStateId, "Wide")
        var view = findChild(window.setView, "kinosetView")
        var screen = { x: 0.48, y: 0.24, w: 0.18, h: 0.18 }
        var floor = { x: 0.05, y: 0.8, w: 0.2, h: 0.15 }
        waitForRendering(window.contentItem)
        var before = grabImage(window.contentItem)

        var box = findChild(find(window, "inputRow_Screen_Main"), "sourceBox")
        compare(box.currentText, "none")
        box.forceActiveFocus()
        tryVerify(function () { return box.activeFocus }, 5000, "the source box has the keyboard focus")
        keyClick(Qt.Key_Down)
        compare(window.setView.inputs.sourceOf("Screen_Main"), "pattern")
        tryVerify(function () {
            waitForRendering(window.contentItem)
            return difference(before, grabImage(window.contentItem), view, screen) > 0.3
        }, 10000, "the pattern shows on the screen")
        var routed = grabImage(window.contentItem)
        verify(difference(before, routed, view, floor) < 0.02, "the floor stays as it was")

        keyClick(Qt.Key_Up)
        compare(window.setView.inputs.sourceOf("Screen_Main"), "none")
        tryVerify(function () {
            waitForRendering(window.contentItem)
            return difference(before, grabImage(window.contentItem), view, screen) < 0.02
        }, 10000, "the screen shows its test card again")
    }

    // The talk show's node "Skin" makes the skin group: the property panel
    // offers its states with their icons, and a click on one switches the
    // window's sky.
    function test_skinFromThePropertyPanel() {
        var window = createWindow("file://" + buildDir + "/tests/app/talkshow/talkshow.gltf", "Wide")
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        var studio = window.setView.studio
        compare(studio.skins, ["Day", "Night"])
        compare(studio.skin, "Day")
        var property = findChild(window.propertiesPanel, "skinProperty")
        verify(property.enabled)
        mouseClick(findChild(property, "link"))
        var buttons = []
        function walk(item) {
            for (var i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === "skinButton")
                    buttons.push(item.children[i])
                walk(item.children[i])
            }
        }
        walk(findChild(property, "popupFrame"))
        compare(buttons.length, 2)
        tryVerify(function () { return buttons[1].width > 0 && buttons[1].height > 0 }, 5000, "the icon gives the button a size")
        waitForRendering(buttons[1])
        mouseClick(buttons[1])
        tryCompare(studio, "skin", "Night", 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        compare(studio.stateGroups.Skin.state, "Night")
    }

    function test_badRecentListIsReplaced() {
        copySet()
        verify(Serialization.writeToTextFile(setDir + "/bad-recent.json", "{ not json"))
        ignoreWarning(new RegExp("The list of recent projects .*bad-recent.json is not JSON"))
        var recent = createTemporaryObject(recentComponent, testCase, { file: setDir + "/bad-recent.json" })
        recent.load()
        compare(recent.paths, [])
        recent.add("/x/show.json")
        compare(JSON.parse(Serialization.readTextFile(setDir + "/bad-recent.json")).projects, ["/x/show.json"])
    }
}
