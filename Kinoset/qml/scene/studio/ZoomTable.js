.pragma library

// The zoom table of a media node: the tracker's zoom values turned into the
// camera's field of view, the default table, the calibration file's text and
// its reading and writing. The media node hands over its table, the URL and
// the file service (Serialization) and applies what comes back.

// The default table: eight points from z0 to z1 (0 and 16384 when either
// is not given), the fov falling from 46 to 1.9 degrees in steps that
// shrink towards the narrow end.
function defaultTable(z0, z1) {
    if (z0 === undefined || z0 === null || z1 === undefined || z1 === null) {
        z0 = 0
        z1 = 16384
    }
    var table = []
    for (var i = 0; i < 8; ++i) {
        var t = i / 7
        table.push([z0 + (z1 - z0) * t, 46.00 + (1.90 - 46.00) * (1 - (1 - t) * (1 - t))])
    }
    return table
}

// The fov for the zoom z: linear between the neighbouring points around z,
// extrapolated along the first pair below the table, held at the last fov
// above it. Not a number for a table without points (the tracking then
// leaves the fov alone).
function fovFor(table, z) {
    if (!table || !(table.length > 0))
        return NaN
    for (var i = 0; i + 1 < table.length; ++i) {
        var lower = table[i]
        var upper = table[i + 1]
        if (upper[0] < z)
            continue
        var w = (z - lower[0]) / (upper[0] - lower[0])
        return (1 - w) * lower[1] + w * upper[1]
    }
    return table[table.length - 1][1]
}

// The calibration file's text of a table, every number with three decimals.
function toJson(table) {
    var text = "{\n  \"fov\": ["
    for (var i = 0; table && i < table.length; ++i) {
        var point = table[i]
        text += "\n    [" + Number(point[0]).toFixed(3) + "," + Number(point[1]).toFixed(3) + "]"
        if (i + 1 < table.length)
            text += ","
    }
    return text + "\n  ]\n}"
}

function isFiniteNumber(v) {
    return typeof v === "number" && isFinite(v)
}

// Checks the parsed content of a calibration file. Gives { table } for a
// usable "fov" member (a list of at least two [zoom, fov] pairs of finite
// numbers, the zooms never falling), { table: null, reason } otherwise, and
// { table: null } (no reason) when the content has no "fov" member at all.
function tableFromContent(content) {
    if (!content || typeof content !== "object" || content.fov === undefined || content.fov === null)
        return { table: null }
    var fov = content.fov
    if (!Array.isArray(fov))
        return { table: null, reason: "\"fov\" is not a list of [zoom, fov] pairs" }
    if (fov.length < 2)
        return { table: null, reason: "\"fov\" has " + fov.length + " points, at least 2 are needed" }
    var table = []
    for (var i = 0; i < fov.length; ++i) {
        var point = fov[i]
        if (!Array.isArray(point) || point.length < 2 || !isFiniteNumber(point[0]) || !isFiniteNumber(point[1]))
            return { table: null, reason: "point " + i + " of \"fov\" is not a pair of finite numbers" }
        if (i > 0 && point[0] < table[i - 1][0])
            return { table: null, reason: "the zooms of \"fov\" fall at point " + i }
        table.push([point[0], point[1]])
    }
    return { table: table }
}

// The table that the calibration file at url gives, or `current` when the
// file has no usable table (with a warning for a file that has content);
// the default table for an empty url.
function readTable(files, url, current) {
    var name = String(url)
    if (name === "")
        return defaultTable()
    var content = files.readFromJsonFile(url)
    var result = tableFromContent(content)
    if (result.table)
        return result.table
    if (result.reason)
        console.warn("Zoom table: " + name + ": " + result.reason + "; keeping the current table")
    else if (content)
        console.warn("Zoom table: " + name + " has no \"fov\" member; keeping the current table")
    return current
}

// Writes the table's text to the file at url unless the file holds that
// text already. Gives "written", "unchanged" or "" when the write failed
// (reported here).
function writeTable(files, url, table) {
    var text = toJson(table)
    if (files.readTextFile(url) === text)
        return "unchanged"
    if (!files.writeToTextFile(url, text)) {
        console.error("Zoom table: can't write the calibration file " + url)
        return ""
    }
    return "written"
}
