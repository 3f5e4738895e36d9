.pragma library

// Where the quads fixture's surfaces land in a 200 x 200 view.
var red = Qt.point(31, 100)
var green = Qt.point(169, 100)
var centre = Qt.point(100, 100)      // Near, in front of Back
var screenTop = Qt.point(100, 162)   // upper half of Screen
var screenBottom = Qt.point(100, 183)
var back = Qt.point(100, 60)
var above = Qt.point(100, 20)        // above Back: nothing
var badge = Qt.point(157, 40)        // the node in the category "extra"

function near(actual, expected, tolerance) {
    var t = tolerance === undefined ? 0.03 : tolerance
    return Math.abs(actual.r - expected.r) <= t && Math.abs(actual.g - expected.g) <= t
        && Math.abs(actual.b - expected.b) <= t
}
