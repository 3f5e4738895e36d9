.pragma library

// The rule by which a node state follows a state change without moving: a
// node state that shows its state node record unchanged (loaded, not
// animating, nothing changed by hand) and whose values are those of the
// entry entered moves nothing, saves nothing and marks nothing; it only
// takes the new record. The node state (NodeState.qml, _changeState) and
// the studio's change of all its node states (NodeRecords.js,
// updateNodeStates) both ask this rule; the studio applies the plain
// outcomes itself and hands the others to the node state.
//
// `shown` is a node state's `_shown`: `loaded` holds the values of the
// entry as loaded while the node state shows them unchanged, null
// otherwise; `group` is the group last given to it; `followed` tells that
// it took part in the last change with transitions without moving.

// What a change does to a node state (verdict):
// it changes: saves its offsets and loads the entry, animated or at once.
var Changes = 0
// The state entered has no entry for the node: it stays as it is.
var Stays = 1
// It takes the new record; its values are the very ones of the entry.
var Takes = 2
// Added to Takes: the entry's values are equal to those loaded but not the
// very same objects, so the node state remembers the entry's.
var Remembers = 4
// Added to Takes: the change runs with transitions in a group other than
// the one last given to the node state, which takes the change's group.
var Regroups = 8

function sameValue(a, b) {
    return a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.z === b.z)
}

// The verdict for a node state whose shown values are `shown.loaded`,
// entering `entry` (undefined when the state has none for its node), with
// or without transitions in `group`.
function verdict(shown, entry, enableTransitions, group) {
    var last = shown.loaded
    if (last === null || last === undefined)
        return Changes
    if (!entry)
        return Stays
    if (last.fov !== entry.fov || last.op !== entry.op || last.fov0 !== entry.fov0 || last.op0 !== entry.op0)
        return Changes
    var result = Takes
    // Records of one node share their vectors while the pose stays.
    if (last.pos !== entry.pos || last.rot !== entry.rot || last.scl !== entry.scl
            || last.pos0 !== entry.pos0 || last.rot0 !== entry.rot0 || last.scl0 !== entry.scl0) {
        if (!sameValue(last.pos, entry.pos) || !sameValue(last.rot, entry.rot) || !sameValue(last.scl, entry.scl)
                || !sameValue(last.pos0, entry.pos0) || !sameValue(last.rot0, entry.rot0)
                || !sameValue(last.scl0, entry.scl0))
            return Changes
        result |= Remembers
    }
    if (enableTransitions && shown.group !== group)
        result |= Regroups
    return result
}

// The values of an entry as loaded (the entry's own members may be
// replaced later).
function snapshot(entry) {
    return { pos: entry.pos, rot: entry.rot, scl: entry.scl, pos0: entry.pos0, rot0: entry.rot0,
             scl0: entry.scl0, fov: entry.fov, op: entry.op, fov0: entry.fov0, op0: entry.op0 }
}
