.pragma library

// The setters that hold each material, in the order in which they took it.
// The last one is the material's current user; the ones below it wait for
// the material to come back to them. Kept per engine (a library script).

var entries = []

function entryOf(material, create) {
    for (var i = 0; i < entries.length; ++i) {
        if (entries[i].material === material)
            return entries[i]
    }
    if (!create)
        return null
    var entry = { material: material, holders: [] }
    entries.push(entry)
    return entry
}

function take(material, holder) {
    entryOf(material, true).holders.push(holder)
}

// Removes the holder and tells the caller what to do: "restore" when it was
// the material's current user, so its own textures go back into the
// material; otherwise the holder above it, which took the material from it,
// inherits its own textures in place of those it put there ("handOver",
// with `next`).
function release(material, holder) {
    var entry = entryOf(material, false)
    var result = { action: "restore", next: null }
    if (!entry)
        return result
    var index = entry.holders.indexOf(holder)
    if (index >= 0 && index < entry.holders.length - 1)
        result = { action: "handOver", next: entry.holders[index + 1] }
    if (index >= 0)
        entry.holders.splice(index, 1)
    if (entry.holders.length === 0)
        entries.splice(entries.indexOf(entry), 1)
    return result
}

// Drops the holder wherever it is listed (its material is gone).
function forget(holder) {
    for (var i = entries.length - 1; i >= 0; --i) {
        var index = entries[i].holders.indexOf(holder)
        if (index >= 0)
            entries[i].holders.splice(index, 1)
        if (entries[i].holders.length === 0)
            entries.splice(i, 1)
    }
}
