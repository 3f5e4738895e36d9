import QtQuick 2.11
import QtTest 1.2
import Scene3D 1.0
import QtQuickUtils 1.0
import HostInputs 1.0
import Kinoset 1.0

// One input on two surfaces of the media scene (the Screen and the Panel):
// both show its picture and change with it in the same frame, and a surface
// whose picture needs no transform samples the input's own picture instead
// of rendering a copy of it.
TestCase {
    id: testCase
    name: "SharedInput"
    when: windowShown
    visible: true
    width: 200
    height: 200

    Component { id: setComponent; MediaSet {} }

    // An input whose picture is one colour at the left and blue at the right.
    Component {
        id: inputComponent
        Input {
            id: two
            property alias leftColor: left.color
            visualContent.width: 160
            visualContent.height: 90
            picture: OffscreenItem {
                width: 160
                height: 90
                Rectangle { id: left; width: 80; height: 90; color: "red" }
                Rectangle { x: 80; width: 80; height: 90; color: "blue" }
            }
        }
    }

    function near(actual, expected) {
        return Math.abs(actual.r - expected.r) <= 0.05 && Math.abs(actual.g - expected.g) <= 0.05
            && Math.abs(actual.b - expected.b) <= 0.05
    }

    // The left half of the picture on the Screen and on the Panel, from one
    // rendered frame.
    function leftHalves(set) {
        set.pixel(0, 0)
        var image = set.grabToImage()
        return [ImageUtils.pixelColor(image, 50, 58), ImageUtils.pixelColor(image, 120, 160)]
    }

    function test_oneInputOnTwoSurfaces() {
        var set = createTemporaryObject(setComponent, testCase)
        tryCompare(set, "ready", true)
        var input = inputComponent.createObject(set)
        var screen = set.createMediaNode({ nodeName: "Screen" })
        var panel = set.createMediaNode({ nodeName: "Panel" })
        screen.userData = set.createUserData(input)
        panel.userData = set.createUserData(input)
        tryVerify(function() {
            var halves = leftHalves(set)
            return near(halves[0], Qt.rgba(1, 0, 0, 1)) && near(halves[1], Qt.rgba(1, 0, 0, 1))
        }, 5000, "both surfaces show the picture")
        verify(near(set.pixel(150, 58), Qt.rgba(0, 0, 1, 1)), "the right half on the Screen")
        verify(screen.contentItem.sharesSourceTexture)
        verify(panel.contentItem.sharesSourceTexture)

        // A new picture reaches both surfaces in the same frame.
        input.leftColor = "lime"
        tryVerify(function() {
            var halves = leftHalves(set)
            var screenNew = near(halves[0], Qt.rgba(0, 1, 0, 1))
            var panelNew = near(halves[1], Qt.rgba(0, 1, 0, 1))
            if (screenNew !== panelNew)
                fail("one surface shows the new picture, the other the old one")
            return screenNew
        }, 5000, "both surfaces show the new picture")

        // A mirrored surface renders its own picture; the other one still
        // samples the input's.
        panel.transformSettings.horizontalFlip = true
        tryVerify(function() { return !panel.contentItem.sharesSourceTexture })
        verify(screen.contentItem.sharesSourceTexture)
        tryVerify(function() { return near(leftHalves(set)[1], Qt.rgba(0, 0, 1, 1)) }, 5000, "the Panel mirrored")
        verify(near(leftHalves(set)[0], Qt.rgba(0, 1, 0, 1)), "the Screen as it was")
        screen.destroy()
        panel.destroy()
        input.destroy()
    }
}
