import QtQuick 2.0
import QtTest 1.2
import Kinoset 1.0
import QtQuickUtils 1.0
import Scene3D 1.0
import Serialization 1.0

// State icons: the path functions, rendering into the icon cache, moving on
// save, refreshing, grabbing, external pictures, and names that must not
// lead an icon out of its directory.
TestCase {
    id: testCase
    name: "Icons"
    when: windowShown

    Component {
        id: studioComponent
        Kinoset {}
    }

    Component {
        id: setComponent
        PersistenceSet { test: testCase }
    }

    // Shows an icon file off screen, so that its pixels can be read.
    Component {
        id: pictureComponent
        OffscreenItem {
            property alias image: image
            width: image.sourceSize.width
            height: image.sourceSize.height
            Image { id: image; cache: false }
        }
    }

    // Turns with every frame of the test's window: its steps show whether
    // the window drew while icons were rendered.
    property int frames: 0
    Rectangle {
        width: 8
        height: 8
        color: "red"
        onRotationChanged: ++testCase.frames
        RotationAnimation on rotation { from: 0; to: 360; duration: 500; loops: Animation.Infinite }
    }

    Component {
        id: panelComponent
        KinosetControl { width: 800; height: 450 }
    }

    SignalSpy {
        id: iconsRenderedSpy
        signalName: "iconsRendered"
    }

    function initTestCase() {
        Serialization.removeFile(Serialization.applicationDataDirPath + "/Scene3D")
    }

    function init() {
        hostLog.clear()
    }

    function newSet(name) {
        return createTemporaryObject(setComponent, testCase, { name: name }).create()
    }

    function open(set, settings) {
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl })
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.loadSettings(settings || {})
        return studio
    }

    function rendered() {
        return hostLog.lines.filter(function (line) { return line.indexOf("updateIcon ") === 0 })
    }

    function icons(studio) {
        return studio.info.states.map(function (s) { return s.icon })
    }

    // The picture in an icon file, as an image that ImageUtils reads.
    function picture(url) {
        var item = createTemporaryObject(pictureComponent, testCase)
        item.image.source = url
        tryCompare(item.image, "status", Image.Ready, 5000)
        return { size: item.image.sourceSize, image: item.grabToImage() }
    }

    function test_paths_data() {
        var dir = Serialization.applicationDataDirPath + "/Scene3D/DataCache/"
        return [
            { tag: "file name", call: "getFileName", arg: "file:///a/b/c.bmp", result: "c.bmp" },
            { tag: "file name without slash", call: "getFileName", arg: "c.bmp", result: "c.bmp" },
            { tag: "file path", call: "getFilePath", arg: "file:///a/b/c.bmp", result: "file:///a/b" },
            { tag: "file path without slash", call: "getFilePath", arg: "c.bmp", result: "" },
            { tag: "to cache", call: "toCache", arg: "file:///D:/Sets/news.fbx.data/Icons/Intro.bmp",
              result: dir + "D~~~Sets~news.fbx.data~Icons/Intro.bmp" },
            { tag: "from cache", call: "fromCache", arg: dir + "D~~~Sets~news.fbx.data~Icons/Intro.bmp",
              result: "file:///D:/Sets/news.fbx.data/Icons/Intro.bmp" },
            { tag: "cache form stays", call: "toCache", arg: dir + "a~b/c.bmp", result: dir + "a~b/c.bmp" },
            { tag: "is cache", call: "isCache", arg: "x" + dir + "c.bmp", result: true },
            { tag: "is not cache", call: "isCache", arg: "file:///a/c.bmp", result: false },
            { tag: "tilde comes back as slash", call: "fromCache", arg: dir + "my~set/a~b.bmp",
              result: "file:///my/set/a/b.bmp" },
            { tag: "three tildes", call: "fromCache", arg: dir + "a~~~b/c.bmp", result: "file:///a:/b/c.bmp" },
            { tag: "not a file URL to cache", call: "toCache", arg: "qrc:/sets/a.bmp",
              result: dir + "qrc~~~sets/a.bmp" },
            { tag: "not a file URL back", call: "fromCache", arg: dir + "qrc~~~sets/a.bmp",
              result: "file:///qrc:/sets/a.bmp" },
        ]
    }

    function test_paths(data) {
        var studio = createTemporaryObject(studioComponent, testCase)
        compare(studio.cacheDir, Serialization.applicationDataDirPath + "/Scene3D/DataCache/")
        compare(studio[data.call](data.arg), data.result)
    }

    function test_pathProperties() {
        var set = newSet("paths")
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl })
        compare(studio.dataDir, set.dataDir)
        compare(studio.iconDir, set.iconDir)
        compare(studio.controlUrl, set.controlUrl)
        compare(studio._iconDir, studio.toCache(set.iconDir) + "/")
        verify(!studio.isExternalUrl(set.iconDir + "A.bmp"))
        verify(!studio.isExternalUrl(studio.toCache(set.iconDir + "A.bmp")))
        verify(studio.isExternalUrl("file:///elsewhere/A.bmp"))
        verify(studio.isExternalUrl(studio.toCache("file:///elsewhere/A.bmp")))
        verify(!Serialization.isFileExists(studio._iconDir), "made only while controls are created")
        tryCompare(studio, "status", Scene.Ready, 5000)
        studio.loadSettings({})
        verify(Serialization.isFileExists(studio._iconDir))
    }

    function test_missingIconsRenderedIntoCacheAndMovedOnSave() {
        var set = newSet("render")
        var studio = open(set)
        var states = studio.info.states
        compare(rendered().length, states.length)
        for (var i = 0; i < states.length; ++i) {
            verify(studio.isCache(states[i].icon), states[i].icon)
            verify(Serialization.isFileExists(states[i].icon))
            compare(studio.fromCache(states[i].icon), set.iconDir + states[i].name + ".bmp")
            verify(!Serialization.isFileExists(set.iconDir + states[i].name + ".bmp"))
            verify(!states[i].dirty)
        }

        var one = picture("file://" + studio.getState("1").icon)
        var two = picture("file://" + studio.getState("2").icon)
        compare(one.size.height, 200)
        compare(one.size.width, Math.ceil(200 * studio.outputAspect))
        var differing = differingSamples(one, two)
        verify(differing > 20, "each icon shows its own state: " + differing + " samples differ")

        hostLog.clear()
        var cached = studio.getState("1").icon
        studio.saveSettings({})
        verify(hostLog.lines.indexOf("src " + cached + " true") >= 0, hostLog.lines.join("\n"))
        verify(hostLog.lines.indexOf("dst " + set.iconDir + "State 1.bmp") >= 0)
        for (i = 0; i < states.length; ++i) {
            compare(states[i].icon, set.iconDir + states[i].name + ".bmp")
            verify(Serialization.isFileExists(states[i].icon))
        }
        verify(!Serialization.isFileExists(studio._iconDir), "the scene's cache directory is removed")
        set.flushWrites()
        verify(!set.hasControl(), "moving icons is no change of the control data")

        hostLog.clear()
        var again = open(set)
        compare(rendered(), [], "icons whose files exist are not rendered")
        compare(icons(again), icons(studio))
        for (i = 0; i < again.info.states.length; ++i)
            verify(!again.info.states[i].dirty)
    }

    function differingSamples(a, b) {
        var count = 0
        for (var x = 10; x < a.size.width; x += 20) {
            for (var y = 10; y < a.size.height; y += 20) {
                if (!Qt.colorEqual(ImageUtils.pixelColor(a.image, x, y), ImageUtils.pixelColor(b.image, x, y)))
                    ++count
            }
        }
        return count
    }

    // An icon rendered at load shows the pose that the control file stores
    // for its state, not only the track's.
    function test_iconShowsStoredPose() {
        var plain = newSet("pose-plain")
        var data = open(plain).saveData()
        var plainIcon = picture("file://" + open(plain).getState("1").icon)

        var moved = newSet("pose-moved")
        var first = data.states.filter(function (s) { return s.id === "1" })[0]
        first.nodes.Camera.pos = Qt.vector3d(-0.002, 0, 0)
        moved.writeControl(Serialization.writeToJsonString(data))
        var studio = open(moved)
        compare(studio.getState("1").nodes.Camera.pos.x, -0.002)
        var movedIcon = picture("file://" + studio.getState("1").icon)
        verify(differingSamples(plainIcon, movedIcon) > 20, "the stored offset shows in the icon")
    }

    function test_dirtyAndAll() {
        var set = newSet("dirty")
        var studio = open(set)
        studio.saveSettings({})
        var camera = studio.stateGroups.Camera
        var cameraState = camera.state
        var state = studio.getState(cameraState === "1" ? "2" : "1")
        state.dirty = true
        hostLog.clear()
        studio.updateIcons()
        compare(rendered(), [], "a dirty state whose file exists is not rendered without 'dirty'")
        verify(!state.dirty, "found current, so no longer dirty")

        state.dirty = true
        studio.updateIcons("dirty")
        compare(rendered(), ["updateIcon " + set.iconDir + state.name + ".bmp"])
        verify(studio.isCache(state.icon))
        verify(!state.dirty)
        compare(camera.state, cameraState, "the sub-group of a rendered state is set back")

        hostLog.clear()
        studio.updateIcons("all")
        compare(rendered().length, studio.info.states.length)
    }

    // A panel that shows the studio while its icons are rendered at load
    // shows every rendered picture afterwards, whether the icons were
    // rendered at once or in steps.
    function test_panelShowsRenderedIcons_data() {
        return [{ tag: "at once", steps: false }, { tag: "in steps", steps: true }]
    }

    function test_panelShowsRenderedIcons(data) {
        var set = newSet("panel-" + (data.steps ? "steps" : "once"))
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl,
                                                                          iconsInSteps: data.steps })
        var panel = createTemporaryObject(panelComponent, testCase, { kinoset: studio })
        tryCompare(studio, "status", Scene.Ready, 5000)
        iconsRenderedSpy.target = studio
        iconsRenderedSpy.clear()
        studio.loadSettings({})
        if (data.steps)
            iconsRenderedSpy.wait(10000)
        var grid = findChild(panel, "grid")
        var count = panel.count
        verify(count > 0)
        tryCompare(grid, "count", count)
        var sources = function () {
            var list = []
            for (var i = 0; i < count; ++i) {
                var button = grid.itemAtIndex(i) ? findChild(grid.itemAtIndex(i), "stateButton") : null
                list.push(button ? String(button.iconSource) : "no button")
            }
            return list
        }
        tryVerify(function () {
            return sources().every(function (source) { return source !== "" && Serialization.isFileExists(source) })
        }, 5000, "every button shows a rendered icon")
    }

    // Icons in steps show on their buttons as they come, one button at a
    // time, whether a turn renders one icon or all of them.
    function test_panelShowsIconsAsTheyCome_data() {
        return [{ tag: "one per turn", budget: 0 }, { tag: "all in one turn", budget: 100000 }]
    }

    function test_panelShowsIconsAsTheyCome(data) {
        var set = newSet("panel-come-" + data.budget)
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl,
                                                                          iconsInSteps: true, iconBudget: data.budget })
        var panel = createTemporaryObject(panelComponent, testCase, { kinoset: studio })
        tryCompare(studio, "status", Scene.Ready, 5000)
        iconsRenderedSpy.target = studio
        iconsRenderedSpy.clear()
        var grid = null
        var buttons = function () {
            var list = []
            for (var i = 0; grid && i < grid.count; ++i) {
                var button = grid.itemAtIndex(i) ? findChild(grid.itemAtIndex(i), "stateButton") : null
                if (button)
                    list.push(button)
            }
            return list
        }
        var seen = []
        var onIcon = function (state) {
            grid = findChild(panel, "grid")
            var shown = buttons().filter(function (b) { return String(b.iconSource) !== "" })
            var own = buttons().filter(function (b) { return b.state === state.id })
            if (own.length === 1)
                seen.push({ id: state.id, source: String(own[0].iconSource), shown: shown.length })
        }
        studio.iconRendered.connect(onIcon)
        studio.loadSettings({})
        iconsRenderedSpy.wait(10000)
        studio.iconRendered.disconnect(onIcon)
        verify(seen.length >= 2, JSON.stringify(seen))
        for (var i = 0; i < seen.length; ++i) {
            verify(seen[i].source !== "" && Serialization.isFileExists(seen[i].source), JSON.stringify(seen[i]))
            compare(seen[i].shown, i + 1, "buttons with a picture when the icon of " + seen[i].id + " came")
        }
    }

    // Icon files written in steps land in the icon cache as they do at once;
    // one that cannot be written (a folder in its place) is reported, its
    // button shows no picture, and the steps still end.
    function test_iconStepWriteFails() {
        var set = newSet("steps-write")
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl, iconsInSteps: true })
        var panel = createTemporaryObject(panelComponent, testCase, { kinoset: studio })
        tryCompare(studio, "status", Scene.Ready, 5000)
        var blocked = studio.toCache(set.iconDir + "State 2.bmp")
        Serialization.createDirectory(blocked + "/inside")
        verify(Serialization.isFileExists(blocked + "/inside"))
        iconsRenderedSpy.target = studio
        iconsRenderedSpy.clear()
        ignoreWarning(new RegExp("^ImageUtils.saveImage: cannot write .*State 2\\.bmp"))
        // The studio adds "Can't write the icon <file>: <reason>" through
        // console.error, which ignoreWarning cannot take.
        studio.loadSettings({})
        iconsRenderedSpy.wait(10000)
        compare(studio.iconsTotal, 0)
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", panel.count)
        var states = studio.info.states
        for (var i = 0; i < states.length; ++i) {
            var failed = states[i].id === "2"
            compare(!!states[i].dirty, failed, states[i].id)
            if (!failed)
                verify(studio.isCache(states[i].icon) && Serialization.isFileExists(states[i].icon), states[i].icon)
        }
        for (i = 0; i < grid.count; ++i) {
            var button = findChild(grid.itemAtIndex(i), "stateButton")
            compare(String(button.iconSource) === "", button.state === "2", button.state + " " + button.iconSource)
        }
    }

    // The transition marks a group offers stay those of the state it shows:
    // after a switch between two turns of the steps, and after the last.
    function test_transitionMarksFollowStepsAndSwitches() {
        var set = newSet("steps-marks")
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl, iconsInSteps: true,
                                                                          iconBudget: 0 })
        tryCompare(studio, "status", Scene.Ready, 5000)
        iconsRenderedSpy.target = studio
        iconsRenderedSpy.clear()
        var camera = null
        var target = ""
        var during = []
        var onIcon = function () {
            if (target === "") {
                camera = studio.stateGroups.Camera
                var marks = camera.hasTransitionToState
                for (var i = 0; i < camera.stateNames.length && target === ""; ++i) {
                    if (marks[camera.stateNames[i]] === true)
                        target = camera.stateNames[i]
                }
                verify(target !== "", "a state with a transition from " + camera.state + ": " + JSON.stringify(marks))
                // Between two turns, as an operator's click would be.
                Qt.callLater(function () { camera.setState(target, false) })
            } else {
                during.push({ state: camera.state, mark: camera.hasTransitionToState[target] })
            }
        }
        studio.iconRendered.connect(onIcon)
        studio.loadSettings({})
        iconsRenderedSpy.wait(10000)
        studio.iconRendered.disconnect(onIcon)
        verify(during.length > 0, "icons rendered after the switch")
        compare(during[during.length - 1], { state: target, mark: false }, JSON.stringify(during))
        var other = camera.stateNames[0] === target ? camera.stateNames[1] : camera.stateNames[0]
        camera.setState(other, false)
        compare(camera.hasTransitionToState[other], false, "no transition from a state to itself")
    }

    // Icons in steps: the load and a refresh queue the icons and render one
    // per turn of the event loop, so the window draws between them; the
    // states shown are the same at every step, and the icons, their files
    // and texts are those that rendering them at once gives.
    function test_iconsInSteps() {
        var set = newSet("steps")
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl, iconsInSteps: true })
        tryCompare(studio, "status", Scene.Ready, 5000)
        iconsRenderedSpy.target = studio
        iconsRenderedSpy.clear()
        var steps = []
        var shownAtStep = function () {
            var camera = studio.stateGroups ? studio.stateGroups.Camera : null
            steps.push({ done: studio.iconsDone, frames: testCase.frames,
                         shown: studio.getCurrentState() + "/" + (camera ? camera.state : "") })
        }
        studio.iconsDoneChanged.connect(shownAtStep)
        studio.loadSettings({})
        var count = studio.info.states.length
        verify(count >= 3)
        compare(studio.iconsTotal, count)
        compare(rendered(), [], "nothing is rendered inside the load")
        var shown = studio.getCurrentState() + "/" + studio.stateGroups.Camera.state
        iconsRenderedSpy.wait(10000)
        compare(rendered().length, count)
        compare(studio.iconsTotal, 0)
        compare(studio.iconsDone, 0)
        var done = steps.filter(function (s) { return s.done > 0 })
        compare(done.length, count)
        for (var i = 0; i < done.length; ++i)
            compare(done[i].shown, shown, "the states shown at step " + i)
        compare(studio.getCurrentState() + "/" + studio.stateGroups.Camera.state, shown)
        verify(done[done.length - 1].frames > done[0].frames, "the window drew between the steps: " + JSON.stringify(steps))
        var states = studio.info.states
        for (i = 0; i < states.length; ++i) {
            verify(studio.isCache(states[i].icon), states[i].icon)
            verify(Serialization.isFileExists(states[i].icon), states[i].icon)
        }

        hostLog.clear()
        iconsRenderedSpy.clear()
        studio.refreshIcons()
        compare(studio.refreshCount, 0, "the refresh ends with its last icon")
        iconsRenderedSpy.wait(10000)
        compare(studio.refreshCount, 1)
        compare(rendered().length, count)
        for (i = 0; i < states.length; ++i)
            verify(/\.bmp\?1$/.test(states[i].icon), states[i].icon)
        compare(studio.getCurrentState() + "/" + studio.stateGroups.Camera.state, shown)
    }

    // A step waits while a change runs, and a state removed before its turn
    // is not rendered.
    function test_iconStepsWaitForChanges() {
        var set = newSet("steps-wait")
        var studio = createTemporaryObject(studioComponent, testCase, { sceneSource: set.sceneUrl, iconsInSteps: true })
        tryCompare(studio, "status", Scene.Ready, 5000)
        iconsRenderedSpy.target = studio
        iconsRenderedSpy.clear()
        studio.loadSettings({})
        iconsRenderedSpy.wait(10000)

        hostLog.clear()
        iconsRenderedSpy.clear()
        studio.updateIcons("all")
        var count = studio.iconsTotal
        // Removed while queued: one of the door's states.
        var removed = studio.getState("Shut")
        studio.setCurrentState(removed.id)
        studio.removeState()
        verify(!studio.getState(removed.id))

        var camera = studio.stateGroups.Camera
        var other = studio.getState(camera.state === "1" ? "2" : "1")
        var during = []
        var stepDuringChange = function () {
            if (camera.hasRunningTransition)
                during.push(studio.iconsDone)
        }
        studio.iconsDoneChanged.connect(stepDuringChange)
        studio.setGroupState(other)
        verify(camera.hasRunningTransition, "the change runs")
        iconsRenderedSpy.wait(10000)
        studio.iconsDoneChanged.disconnect(stepDuringChange)
        compare(during, [], "no icon was rendered while the change ran")
        compare(rendered().length, count - 1)
        verify(rendered().every(function (line) { return line.indexOf("/" + removed.name + ".bmp") < 0 }))
        compare(camera.state, other.id)
    }

    function test_refreshAndGrabSuffixes() {
        var set = newSet("refresh")
        var studio = open(set)
        var before = studio.getCurrentState()
        compare(studio.refreshCount, 0)
        hostLog.clear()
        studio.refreshIcons()
        compare(hostLog.lines[0], "refreshIcons")
        compare(studio.getCurrentState(), before)
        compare(studio.refreshCount, 1)
        var states = studio.info.states
        for (var i = 0; i < states.length; ++i)
            verify(/\.bmp\?1$/.test(states[i].icon), states[i].icon)

        studio.grabStateIcon()
        compare(studio.refreshCount, 2)
        var current = studio.getState()
        verify(/\.bmp\?2$/.test(current.icon), current.icon)
        verify(studio.isCache(current.icon))

        studio.saveSettings({})
        for (i = 0; i < states.length; ++i) {
            verify(/\.bmp\?[12]$/.test(states[i].icon), states[i].icon)
            verify(Serialization.isFileExists(set.iconDir + states[i].name + ".bmp"))
            verify(!Serialization.isFileExists(states[i].icon), "no file carries the suffix")
        }
        var again = open(set)
        compare(again.getState(current.id).icon, set.iconDir + current.name + ".bmp")
    }

    // A "~" in the scene's folder does not come back from the cache form, yet
    // the scene's own icons stay its own: moved beside the scene on save,
    // never stored as pictures of the user's, not rendered again.
    function test_tildeInScenePath() {
        var set = newSet("PROGRA~1")
        var studio = open(set)
        var states = studio.info.states
        for (var i = 0; i < states.length; ++i)
            verify(!studio.isExternalUrl(states[i].icon), states[i].icon)
        studio.saveSettings({})
        for (i = 0; i < states.length; ++i) {
            compare(states[i].icon, set.iconDir + states[i].name + ".bmp")
            verify(Serialization.isFileExists(states[i].icon))
            verify(!studio.saveData().states[i].hasOwnProperty("icon"))
        }
        hostLog.clear()
        open(set)
        compare(rendered(), [])
    }

    // The pictures the panel's buttons show, each read from its button's
    // icon URL: "ready" where the file was found.
    function buttonPictures(panel) {
        var grid = findChild(panel, "grid")
        tryCompare(grid, "count", panel.count)
        var list = []
        for (var i = 0; i < panel.count; ++i) {
            var button = findChild(grid.itemAtIndex(i), "stateButton")
            var picture = createTemporaryObject(pictureComponent, testCase)
            picture.image.source = button.iconSource
            tryVerify(function () { return picture.image.status !== Image.Loading }, 5000)
            list.push(picture.image.status === Image.Ready ? "ready" : String(button.iconSource))
        }
        return list
    }

    // A scene folder and a state named with "#", "%", "|" and "?": the
    // panel shows every icon, from the cache and, after a save, from the
    // icon directory.
    function test_oddNamesShowTheirIcons() {
        var set = newSet("set #1 at 50% | ok?")
        var studio = open(set)
        var first = studio.info.states[0]
        studio.setCurrentState(first.id)
        studio.setStateName("Wide #2 at 100%")
        studio.grabStateIcon()
        verify(studio.isCache(first.icon), first.icon)
        var panel = createTemporaryObject(panelComponent, testCase, { kinoset: studio })
        compare(buttonPictures(panel), allReady(panel))
        studio.saveSettings({})
        verify(Serialization.isFileExists(set.iconDir + "Wide #2 at 100%.bmp"))
        var again = open(set)
        compare(again.getState(first.id).icon, again.iconDir + "Wide #2 at 100%.bmp")
        panel = createTemporaryObject(panelComponent, testCase, { kinoset: again })
        compare(buttonPictures(panel), allReady(panel))
    }

    function allReady(panel) {
        var list = []
        for (var i = 0; i < panel.count; ++i)
            list.push("ready")
        verify(list.length > 1)
        return list
    }

    // Two scenes whose paths flatten to the same text ("a~b/set.gltf" and
    // "a/b/set.gltf") keep their cached icons apart: saving one leaves the
    // other's.
    function test_cacheFoldersOfLookalikePaths() {
        var one = newSet("lookalike/a~b")
        var other = newSet("lookalike/a/b")
        var first = open(one)
        var second = open(other)
        verify(first._iconDir !== second._iconDir, first._iconDir)
        var cached = second.info.states.map(function (state) { return state.icon })
        for (var i = 0; i < cached.length; ++i)
            verify(second.isCache(cached[i]) && Serialization.isFileExists(cached[i]), cached[i])
        first.saveSettings({})
        verify(!Serialization.isFileExists(first._iconDir))
        for (i = 0; i < cached.length; ++i)
            verify(Serialization.isFileExists(cached[i]), cached[i])
        second.saveSettings({})
        for (i = 0; i < cached.length; ++i)
            compare(second.info.states[i].icon, other.iconDir + second.info.states[i].name + ".bmp")
    }

    // A cached icon that cannot be copied: the failure is reported, the save
    // goes on, and the rendered picture stays in the cache, where the icon
    // still points, so that the next save, once the way is clear, moves it.
    function test_failedCopy() {
        var set = newSet("failedcopy")
        var studio = open(set)
        // A file where the icon directory should be.
        verify(Serialization.writeToTextFile(set.dataDir + "Icons", "in the way"))
        var states = studio.info.states
        for (var i = 0; i < states.length; ++i) {
            ignoreWarning(/^Serialization: can't create the directory /)
            ignoreWarning(/^Serialization: can't copy /)
        }
        // Each failure is also reported through console.error ("Can't copy
        // <icon> to <place>"), which ignoreWarning cannot take.
        studio.saveSettings({})
        for (i = 0; i < states.length; ++i) {
            verify(studio.isCache(states[i].icon), states[i].icon)
            verify(Serialization.isFileExists(states[i].icon), states[i].icon)
        }
        verify(Serialization.isFileExists(studio._iconDir))
        Serialization.removeFile(set.dataDir + "Icons")
        studio.saveSettings({})
        for (i = 0; i < states.length; ++i) {
            compare(states[i].icon, set.iconDir + states[i].name + ".bmp")
            verify(Serialization.isFileExists(states[i].icon), states[i].icon)
        }
        verify(!Serialization.isFileExists(studio._iconDir))
    }

    function test_externalIcons() {
        var set = newSet("external")
        var mine = "file://" + set.folder + "mine.png"
        var data = open(set).saveData()
        data.states[0].icon = mine
        var id = data.states[0].id
        set.writeControl(Serialization.writeToJsonString(data))

        hostLog.clear()
        var studio = open(set)
        var state = studio.getState(id)
        compare(state.icon, mine)
        compare(rendered().length, studio.info.states.length - 1)
        verify(rendered().indexOf("updateIcon " + mine) < 0)
        studio.refreshIcons()
        compare(state.icon, mine, "a refresh neither renders nor suffixes a user's picture")
        compare(studio.saveCacheState(state), mine)
        studio.saveSettings({})
        compare(state.icon, mine)
        verify(!Serialization.isFileExists(set.iconDir + state.name + ".bmp"))
        compare(set.storedState(studio.saveData(), id).icon, mine)

        studio.setCurrentState(id)
        studio.grabStateIcon()
        verify(!studio.isExternalUrl(state.icon), state.icon)
        verify(!studio.saveData().states[0].hasOwnProperty("icon"))
    }

    // The name of a state becomes the file name of its icon: whatever it
    // holds, the icon stays inside the icon directory and the cache.
    function test_unsafeStateNames_data() {
        return [
            { tag: "parent directory", name: "../x", file: "__x" },
            { tag: "slash", name: "a/b", file: "a_b" },
            { tag: "backslashes", name: "..\\..\\y", file: "____y" },
            { tag: "colon", name: "C:x", file: "C_x" },
            { tag: "tilde", name: "~etc~x", file: "_etc_x" },
            { tag: "dots only", name: "...", file: "_" },
            { tag: "empty", name: "", file: "_" },
            { tag: "characters Windows forbids", name: "a<b>c\"d|e?f*g", file: "a_b_c_d_e_f_g" },
            { tag: "control characters", name: "a\tb\nc\u0001\u007f", file: "a_b_c__" },
            { tag: "trailing dot", name: "Intro.", file: "Intro_" },
            { tag: "trailing spaces and dot", name: "Intro . ", file: "Intro___" },
            { tag: "inner dot and space stay", name: "Act 1.2 Open", file: "Act 1.2 Open" },
            { tag: "device name", name: "CON", file: "CON_" },
            { tag: "device name, lower case", name: "nul", file: "nul_" },
            { tag: "device name with extension", name: "Lpt9.x", file: "Lpt9_.x" },
            { tag: "serial port", name: "COM1", file: "COM1_" },
            { tag: "not a device name", name: "CONSOLE", file: "CONSOLE" },
            { tag: "COM0 is no device", name: "COM0", file: "COM0" },
            // Shortened to 80 characters, with a hash of the whole name, so
            // that names differing only in their end stay apart.
            { tag: "long name", name: "State " + new Array(121).join("a"),
              file: "State " + new Array(66).join("a") + "_0fc03f0a" },
            { tag: "long name, another end", name: "State " + new Array(120).join("a") + "b",
              file: "State " + new Array(66).join("a") + "_0ec03d77" },
        ]
    }

    function test_unsafeStateNames(data) {
        var set = newSet("names-" + data.tag.replace(/ /g, "-"))
        set.writeControl({ states: [{ id: "s", name: data.name, group: "", track: "", time: 0, order: "1",
                                      nodes: {} }] })
        var studio = open(set)
        var state = studio.getState("s")
        compare(state.name, data.name)
        compare(studio.fromCache(state.icon), set.iconDir + data.file + ".bmp")
        compare(studio.getFilePath(state.icon) + "/", studio._iconDir.replace(/\/$/, ""))
        studio.saveSettings({})
        compare(state.icon, set.iconDir + data.file + ".bmp")
        verify(Serialization.isFileExists(state.icon))
        verify(!Serialization.isFileExists(set.dataDir + "x.bmp"))
        verify(!Serialization.isFileExists(set.folder + "x.bmp"))
        compare(studio.saveData().states[0].name, data.name)
    }

    // The scene's whole path names one directory of the icon cache: a long
    // path is shortened there (file systems take 255 characters a name), and
    // saving still moves the icons into the scene's own icon directory.
    function test_longScenePath() {
        var set = newSet(new Array(151).join("p") + "/" + new Array(151).join("q"))
        var studio = open(set)
        var states = studio.info.states
        verify(states.length > 0)
        for (var i = 0; i < states.length; ++i) {
            verify(studio.isCache(states[i].icon), states[i].icon)
            verify(Serialization.isFileExists(states[i].icon), states[i].icon)
            verify(!studio.isExternalUrl(states[i].icon), states[i].icon)
        }
        var dir = studio._iconDir.substring(studio.cacheDir.length).replace(/\/+$/, "")
        compare(dir.length, 100)
        studio.saveSettings({})
        for (var j = 0; j < states.length; ++j) {
            compare(states[j].icon, set.iconDir + states[j].name + ".bmp")
            verify(Serialization.isFileExists(states[j].icon), states[j].icon)
        }
    }
}
