import QtQuick 2.11

// What the studio made of its scene, for set designers: the states, groups,
// transitions, media surfaces and the other nodes its name rules picked, and
// the names that it could not use, each with the reason. Also puts the set
// into each state in turn for the contact sheet.
QtObject {
    id: root

    property var studio
    // The set view's inputs, whose pictures are rendered again for each
    // state shown.
    property var inputs: null
    // Each group's state when the settings had been loaded: the other groups
    // go back to it while one state is shown.
    property var initialStates: ({})

    function records() {
        var info = studio && studio.info ? studio.info : null
        return info && info.states ? info.states : []
    }

    // The states in the order of the studio's list: {id, name, group}.
    function stateList() {
        var list = []
        var states = records()
        for (var i = 0; i < states.length; ++i)
            list.push({ id: String(states[i].id), name: String(states[i].name), group: states[i].group || "" })
        return list
    }

    function rememberInitialStates() {
        var map = { "": studio.state }
        var groups = studio.stateGroups || {}
        for (var name in groups) {
            if (groups[name])
                map[name] = groups[name].state
        }
        initialStates = map
    }

    // Shows the state with this id at once: every other group in the state it
    // had after loading, this one's group in this state.
    function show(id) {
        var groups = studio.stateGroups || {}
        for (var name in groups) {
            var group = groups[name]
            if (group && initialStates[name] && group.state !== initialStates[name])
                group.setState(initialStates[name], 0)
        }
        studio.setCurrentState(id)
        if (inputs)
            inputs.renderNow()
        var record = studio.getState(id)
        return record ? true : false
    }

    function lower(text) {
        return String(text === undefined || text === null ? "" : text).toLowerCase()
    }

    function contains(text, part) {
        return String(text).indexOf(part) >= 0
    }

    function isSpecName(lowered) {
        return contains(lowered, "actor") || contains(lowered, "video") || contains(lowered, "monitor")
            || contains(lowered, "screen")
    }

    function isItemName(text) {
        return contains(text, "item") || contains(text, "@")
    }

    function materialOf(node) {
        return node && node.model && node.model.material ? node.model.material : null
    }

    // The names the scan could not use, or used otherwise than they look.
    function unusedNames(scene) {
        var issues = []
        function add(kind, name, owner, reason) {
            var entry = { kind: kind, name: name, reason: reason }
            if (owner !== undefined && owner !== null)
                entry.node = owner
            issues.push(entry)
        }
        function keyword(kind, name, owner) {
            var text = String(name)
            if (text.charAt(0) === "$" && text.indexOf("$loop") !== 0)
                add(kind, text, owner, "begins with \"$\" but not with \"$loop\" (lower case): an unknown keyword, "
                    + "so nothing loops")
            else if (text.indexOf("$loop") > 0)
                add(kind, text, owner, "has \"$loop\" inside it: only a name that begins with \"$loop\" loops")
        }
        function visit(node) {
            var children = node.children || []
            for (var c = 0; c < children.length; ++c)
                visit(children[c])
            if (node === scene)
                return
            var name = String(node.name)
            var lowered = lower(name)
            keyword("node", name, null)
            var material = materialOf(node)
            if (isSpecName(lowered) && !material && !node.camera)
                add("node", name, null, "named for a media surface but has no mesh: it moves, but shows no input")
            if (material) {
                var mname = String(material.name)
                var media = isSpecName(lowered) || isItemName(mname)
                if (!media && !isItemName(mname) && isItemName(lower(mname)))
                    add("material", mname, name, "\"item\" counts only in lower case in a material's name: "
                        + "not a media surface")
                else if (!media && isSpecName(lower(mname)))
                    add("material", mname, name, "a material's name makes a media surface only with \"item\" or "
                        + "\"@\"; the node's name must say \"screen\", \"monitor\", \"actor\" or \"video\"")
                if (contains(lowered, "item") && !isSpecName(lowered) && !isItemName(mname))
                    add("node", name, null, "an item that moves, but its material \"" + mname + "\" has no \"item\" "
                        + "or \"@\": not a media surface")
            }
            var tracks = node.animationTracks || []
            if (!name && tracks.length > 0)
                add("node", "", null, "a node without a name: the states of its tracks go to the studio's own group")
            for (var t = 0; t < tracks.length; ++t) {
                var track = tracks[t]
                var tname = track && track.name ? String(track.name) : ""
                if (tname.indexOf("$loop") === 0 || name.indexOf("$loop") === 0)
                    continue
                keyword("track", tname, name)
                if (!tname) {
                    add("track", tname, name, "a track without a name: its states get the automatic names \""
                        + studio.autoNamePrefix + "N\"")
                    continue
                }
                var parts = tname.split("_to_")
                if (parts.length > 2)
                    add("track", tname, name, "has \"_to_\" " + (parts.length - 1) + " times: read as a name "
                        + "without it (states \"" + tname.trim() + "1\" and \"" + tname.trim() + "0\")")
                else if (parts.length === 2 && (!parts[0].trim() || !parts[1].trim()))
                    add("track", tname, name, "nothing " + (!parts[0].trim() ? "before" : "after") + " \"_to_\": "
                        + "that state gets the automatic name \"" + studio.autoNamePrefix + "N\"")
            }
        }
        if (scene)
            visit(scene)
        if (scene && !scene.defaultCamera)
            add("scene", "", null, "the scene has no camera: no states are made and nothing loops")
        var camera = scene && scene.defaultCamera ? scene.defaultCamera.node : null
        if (camera && (isSpecName(lower(camera.name)) || isItemName(lower(camera.name))))
            add("node", String(camera.name), null, "the camera's name marks a movable node too: it is listed twice, "
                + "as the camera and among the movable nodes, and both share its poses")
        // A track whose state ids another node's track recorded first.
        var info = studio.info || {}
        var transitions = info.transitions || []
        for (var i = 0; i < transitions.length; ++i) {
            var tr = transitions[i]
            var ends = [tr.from, tr.to]
            var trackGroup = groupOf(tr)
            for (var e = 0; e < 2; ++e) {
                var state = studio.getState(ends[e])
                if (state && (state.group || "") !== trackGroup)
                    add("track", tr.track ? String(tr.track.name) : "", trackGroup,
                        "its state \"" + ends[e] + "\" belongs to \"" + state.group + "\", whose track named it first; "
                        + "this node's group gets the transition but not the state")
            }
        }
        return issues
    }

    // The group of a transition: the node that its track drives, as the
    // studio groups it (the scan also notes it as `group`, a control file
    // does not).
    function groupOf(transition) {
        var track = transition.track
        var node = track && track.controller ? track.controller.node : null
        if (node && node.name)
            return String(node.name)
        return transition.group ? String(transition.group) : ""
    }

    function report() {
        var info = studio && studio.info ? studio.info : {}
        var scene = studio ? studio.scene : null
        var result = { scene: studio ? String(studio.sceneSource) : "", camera: info.camera || "" }
        result.states = stateList()

        var groups = []
        function groupEntry(name, group) {
            return { name: name, states: group.stateNames ? group.stateNames.slice() : [], state: group.state || "" }
        }
        var ownStates = studio && studio.stateNames ? studio.stateNames : []
        if (ownStates.length > 0)
            groups.push(groupEntry("", studio))
        var subGroups = studio && studio.stateGroups ? studio.stateGroups : {}
        for (var name in subGroups) {
            if (subGroups[name])
                groups.push(groupEntry(name, subGroups[name]))
        }
        result.groups = groups

        result.transitions = (info.transitions || []).map(function (t) {
            return { from: String(t.from), to: String(t.to), track: t.track ? String(t.track.name) : "",
                     group: groupOf(t), reversible: !t.noreversible }
        })
        result.medias = (info.medias || []).map(function (m) {
            var node = scene ? scene.findNode(m) : null
            var material = materialOf(node)
            return { name: String(m), material: material ? String(material.name) : "" }
        })
        result.nodes = (info.nodes || []).map(function (n) {
            return n.node ? String(n.node.name) : ""
        })
        result.loops = (info.animations || []).map(function (a) {
            return { track: a.track ? String(a.track.name) : "", node: a.track && a.track.node ? String(a.track.node.name) : "" }
        })
        var lookAt = []
        var overlays = []
        function walk(node) {
            var children = node.children || []
            for (var i = 0; i < children.length; ++i) {
                var child = children[i]
                walk(child)
                if (String(child.name).charAt(0) === "!")
                    lookAt.push(String(child.name))
                var material = materialOf(child)
                if (material && material.overlay && overlays.indexOf(String(material.name)) < 0)
                    overlays.push(String(material.name))
            }
        }
        if (scene)
            walk(scene)
        result.lookAt = lookAt
        result.overlays = overlays
        result.variants = (studio.selectStates || []).filter(function (set) { return set.length > 1 })
            .map(function (set) {
                return set.map(function (nodeState) {
                    return { name: String(nodeState.node.name), shown: nodeState.node.enabled }
                })
            })
        result.unused = unusedNames(scene)
        var message = scene && scene.message ? String(scene.message) : ""
        var cut = message.indexOf("; ")
        result.loader = cut >= 0 ? message.substring(cut + 2).split("; ") : []
        return result
    }
}
