.pragma library

// Natural order of names and sort keys, and small list and record helpers
// that every part of the studio shares. Pure functions: no studio state.

// The natural order of node and media names: digit runs compare by value
// (a run with a leading zero as a decimal fraction), "<" names come last.
function asort(a, b) {
    if (typeof a === "number" || typeof b === "number") {
        if (isNaN(a))
            return 1
        if (isNaN(b))
            return -1
        return a - b
    }
    a = String(a)
    b = String(b)
    if (a === b)
        return 0
    var lastA = a.charAt(0) === "<"
    var lastB = b.charAt(0) === "<"
    if (lastA !== lastB)
        return lastA ? 1 : -1
    if (!/[0-9]/.test(a) || !/[0-9]/.test(b))
        return a < b ? -1 : 1
    var runsA = a.match(/[0-9]+|[^0-9]+/g)
    var runsB = b.match(/[0-9]+|[^0-9]+/g)
    var n = Math.min(runsA.length, runsB.length)
    for (var i = 0; i < n; ++i) {
        var x = runsA[i]
        var y = runsB[i]
        if (x === y)
            continue
        if (isDigits(x) && isDigits(y))
            return runValue(x) - runValue(y)
        return x < y ? -1 : 1
    }
    return (runsA.length - n) - (runsB.length - n)
}

// Sorts `list` in place in the order of asort of the texts that textOf
// gives its elements; each text is cut into its runs once, not on every
// comparison. The comparisons give what asort gives.
function sortNatural(list, textOf) {
    var keyed = []
    for (var i = 0; i < list.length; ++i)
        keyed.push({ key: naturalKey(String(textOf(list[i]))), item: list[i] })
    keyed.sort(function (a, b) { return compareKeys(a.key, b.key) })
    for (var j = 0; j < keyed.length; ++j)
        list[j] = keyed[j].item
    return list
}

function naturalKey(text) {
    var runs = /[0-9]/.test(text) ? text.match(/[0-9]+|[^0-9]+/g) : null
    var digits = []
    var values = []
    for (var i = 0; runs && i < runs.length; ++i) {
        digits.push(isDigits(runs[i]))
        values.push(digits[i] ? runValue(runs[i]) : 0)
    }
    return { text: text, last: text.charAt(0) === "<", runs: runs, digits: digits, values: values }
}

// asort on two texts, from their keys.
function compareKeys(a, b) {
    if (a.text === b.text)
        return 0
    if (a.last !== b.last)
        return a.last ? 1 : -1
    if (!a.runs || !b.runs)
        return a.text < b.text ? -1 : 1
    var n = Math.min(a.runs.length, b.runs.length)
    for (var i = 0; i < n; ++i) {
        var x = a.runs[i]
        var y = b.runs[i]
        if (x === y)
            continue
        if (a.digits[i] && b.digits[i])
            return a.values[i] - b.values[i]
        return x < y ? -1 : 1
    }
    return (a.runs.length - n) - (b.runs.length - n)
}

function contains(text, part) {
    return String(text).indexOf(part) >= 0
}

function count(list) {
    return list && list.length ? list.length : 0
}

function own(map, key) {
    return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined
}

// A plain array of the elements of a list (an array, a QML list property or
// anything with a length); an empty one for null or undefined.
function copy(list) {
    var result = []
    for (var i = 0; list && i < list.length; ++i)
        result.push(list[i])
    return result
}

function findById(list, id) {
    for (var i = 0; i < list.length; ++i) {
        if (list[i] && list[i].id === id)
            return list[i]
    }
    return null
}

// Numbers by value, texts by character codes, a number and a text as
// numbers. A number and a text that reads as no number do not
// compare; the number comes first, which keeps the order of the
// words among themselves whatever the sort compares.
function compareOrder(a, b) {
    var x = a.order
    var y = b.order
    if (x < y)
        return -1
    if (y < x)
        return 1
    var wordX = typeof x === "string" && isNaN(x)
    var wordY = typeof y === "string" && isNaN(y)
    if (typeof x === "number" && wordY)
        return -1
    if (wordX && typeof y === "number")
        return 1
    return 0
}

function isDigits(run) {
    var c = run.charAt(0)
    return c >= "0" && c <= "9"
}

// '12' is 12; a run with a leading zero stands behind the decimal
// point: '007' is 0.007.
function runValue(run) {
    return run.charAt(0) === "0" ? parseFloat("0." + run) : parseInt(run, 10)
}

function isRecord(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
}

function isVector(value) {
    return isRecord(value) && typeof value.x === "number" && typeof value.y === "number"
            && typeof value.z === "number"
}

function text(value, fallback) {
    return typeof value === "string" || typeof value === "number" ? String(value) : fallback
}
