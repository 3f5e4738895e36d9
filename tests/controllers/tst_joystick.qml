import QtQuick 2.11
import QtTest 1.2
import Joysticks 1.0

// The game controller stand-in without a controller connected (the test
// machines have none), driven through its test input.
TestCase {
    id: testCase
    name: "Joystick"

    Component { id: joystickComponent; Joystick {} }

    function test_restsWithoutController() {
        var joystick = createTemporaryObject(joystickComponent, testCase, { index: 3 })
        verify(!joystick.connected)
        compare(joystick.x.value, 0)
        compare(joystick.rZ.value, 0)
        verify(!joystick.rX.active)
        compare(joystick.buttons.length, 11)
        verify(!joystick.buttons[0].state)
    }

    function test_testInput_data() {
        return [
            { tag: "at rest", axis: "rX", value: 0.03, expect: 0.03, active: false },
            { tag: "deflected", axis: "rX", value: -0.5, expect: -0.5, active: true },
            { tag: "past full deflection", axis: "x", value: 3, expect: 1, active: true },
            { tag: "not a number", axis: "y", value: NaN, expect: 0, active: false },
        ]
    }

    function test_testInput(data) {
        var joystick = createTemporaryObject(joystickComponent, testCase)
        verify(joystick.setAxis(data.axis, data.value))
        compare(joystick[data.axis].value, data.expect)
        compare(joystick[data.axis].active, data.active)
    }

    function test_buttonsAndErrors() {
        var joystick = createTemporaryObject(joystickComponent, testCase)
        verify(joystick.setButton(1, true))
        verify(joystick.buttons[1].state)
        ignoreWarning("Joystick: no button 11 (buttons 0 to 10)")
        verify(!joystick.setButton(11, true))
        ignoreWarning("Joystick: no axis \"w\" (the axes are x, y, z, rX, rZ)")
        verify(!joystick.setAxis("w", 1))
    }
}
