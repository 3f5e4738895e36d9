import QtQuick 2.11
import QtTest 1.2

// A project saved with each two-state group (the talk show's door and
// skin) in each of its states and opened again: the group's button offers
// the state the group is not in, and the first click, or the first press of
// the button's key, switches to it.
TestCase {
    id: testCase
    name: "Reopen"
    when: windowShown

    readonly property string scene: "file://" + buildDir + "/tests/app/talkshow/talkshow.gltf"

    function openWindow(settings) {
        var component = Qt.createComponent("file://" + sourceDir + "/host/app/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var window = createTemporaryObject(component, testCase, {
            sceneSource: scene, settings: settings, width: 1280, height: 720 })
        window.show()
        window.requestActivate()
        tryCompare(window.setView, "loaded", true, 10000)
        tryCompare(window.setView, "transitionRunning", false, 10000)
        return window
    }

    // The grid's button of the group, once there is exactly one.
    function buttonOf(window, group) {
        var found = null
        tryVerify(function () {
            var grid = findChild(window.controlPanel, "grid")
            var buttons = []
            for (var i = 0; grid && i < grid.contentItem.children.length; ++i) {
                var button = findChild(grid.contentItem.children[i], "stateButton")
                if (button && button.stateGroup === group)
                    buttons.push(button)
            }
            found = buttons.length === 1 ? buttons[0] : null
            return found !== null && found.width > 0
        }, 5000, "one button for " + group)
        return found
    }

    function clickAndWait(window, button) {
        waitForRendering(button)
        mouseClick(button)
        tryVerify(function () { return window.setView.transitionRunning }, 5000, "the click starts a transition")
        tryCompare(window.setView, "transitionRunning", false, 10000)
    }

    // Each row: the states the groups are saved in, the last one switched
    // last (it is the current group), and the group whose button is then
    // clicked.
    function test_toggleAfterReopen_data() {
        return [
            { tag: "door open", saved: { Door: "Open" }, order: ["Door"], click: "Door" },
            { tag: "door closed", saved: { Door: "Closed" }, order: ["Door"], click: "Door" },
            { tag: "skin night", saved: { Skin: "Night" }, order: ["Skin"], click: "Skin" },
            { tag: "skin day", saved: { Skin: "Day" }, order: ["Skin"], click: "Skin" },
            { tag: "skin night, door open: the skin", saved: { Skin: "Night", Door: "Open" }, order: ["Skin", "Door"],
              click: "Skin" },
            { tag: "skin night, door open: the door", saved: { Skin: "Night", Door: "Open" }, order: ["Skin", "Door"],
              click: "Door" },
            { tag: "door open, skin night: the door", saved: { Skin: "Night", Door: "Open" }, order: ["Door", "Skin"],
              click: "Door" },
            { tag: "door open, then the camera: the door", saved: { Door: "Open", Camera: "Host" },
              order: ["Door", "Camera"], click: "Door" },
            { tag: "door open: its key", saved: { Door: "Open" }, order: ["Door"], click: "Door", key: true },
            { tag: "skin night, door open: the skin's key", saved: { Skin: "Night", Door: "Open" },
              order: ["Skin", "Door"], click: "Skin", key: true }
        ]
    }

    function test_toggleAfterReopen(data) {
        var window = openWindow({})
        var studio = window.setView.studio
        for (var i = 0; i < data.order.length; ++i) {
            var name = data.order[i]
            var wanted = studio.getStateByName(data.saved[name]).id
            if (studio.stateGroups[name].state !== wanted) {
                window.setView.select(studio.getState(wanted))
                tryCompare(window.setView, "transitionRunning", false, 10000)
            }
            compare(studio.stateGroups[name].state, wanted)
        }
        var settings = JSON.parse(window.setView.settingsText())
        window.destroy()

        window = openWindow(settings)
        studio = window.setView.studio
        for (name in data.saved) {
            compare(studio.stateGroups[name].state, studio.getStateByName(data.saved[name]).id,
                    "the project reopens " + name + " in the state it was saved in")
        }
        var group = studio.stateGroups[data.click]
        var names = group.stateNames.map(function (id) { return studio.getState(id).name })
        var saved = data.saved[data.click]
        var other = names[0] === saved ? names[1] : names[0]
        var button = buttonOf(window, data.click)
        compare(button.label, other, "the button offers the other state")
        if (data.key) {
            var controls = studio.controlModel
            var index = -1
            for (i = 0; i < controls.length && index < 0; ++i) {
                if (controls[i].group === data.click)
                    index = i
            }
            verify(index >= 0 && index < 9, "the group's button has a number key")
            window.requestActivate()
            tryVerify(function () { return window.active && window.setView.activeFocus }, 5000,
                      "the set view has the keyboard focus")
            keyClick(Qt.Key_1 + index)
            tryVerify(function () { return window.setView.transitionRunning }, 5000, "the key starts a transition")
            tryCompare(window.setView, "transitionRunning", false, 10000)
        } else {
            clickAndWait(window, button)
        }
        compare(group.state, studio.getStateByName(other).id, "the first click switches")
        button = buttonOf(window, data.click)
        compare(button.label, saved, "and the button offers the state it left")
    }
}
