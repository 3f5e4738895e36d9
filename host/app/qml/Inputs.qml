import QtQuick 2.11
import HostInputs 1.0

// The mixer's inputs on the set's media surfaces. Each route names a
// surface (a media node of the studio, by its name) and a source: "pattern"
// (the moving test pattern), an image file or a video file. Routes come
// from the project's record (`stored`, as save() returns it: surface ->
// { source, transform }) and from the command line (`routes`, which win;
// a source of "none" takes a stored route away). One input feeds every
// surface that names the same source.
QtObject {
    id: root

    property var studio: null
    // [{ surface, source }] from the command line.
    property var routes: []
    // The project's record of routes.
    property var stored: ({})
    // [{ surface, port, ... }] from --track (Tracking.qml).
    property var trackRoutes: []
    readonly property alias tracking: tracking
    // True once every routed input knows its picture size (an image has
    // been read, a video has started), or has failed.
    readonly property bool settled: {
        for (var i = 0; i < d.inputs.length; ++i) {
            var input = d.inputs[i]
            if (!input.errorString && !(input.visualContent.width > 0 && input.visualContent.height > 0))
                return false
        }
        return true
    }

    // A line for the operator.
    signal note(string message)
    // A command-line route that cannot be made.
    signal failed(string message)

    // Routes the inputs to the studio's media nodes; once the studio's
    // settings are loaded, so that its media nodes exist.
    function apply() {
        var table = {}
        var name
        var unrouted = {}
        for (name in stored) {
            // A surface without an input keeps only its transform settings.
            if (stored[name] && stored[name].source === "none" && stored[name].transform)
                unrouted[name] = stored[name].transform
            else if (stored[name] && stored[name].source)
                table[name] = { source: String(stored[name].source), transform: stored[name].transform, given: false }
        }
        for (var i = 0; i < routes.length; ++i) {
            var given = routes[i]
            if (given.source === "none") {
                delete table[given.surface]
                continue
            }
            var old = table[given.surface]
            table[given.surface] = { source: String(given.source), transform: old ? old.transform : undefined,
                                     given: true }
        }
        var nodes = d.mediaNodes()
        for (name in unrouted) {
            if (d.nodeNamed(nodes, name))
                d.nodeNamed(nodes, name).transformSettings.load(unrouted[name])
        }
        for (name in table) {
            var node = d.nodeNamed(nodes, name)
            if (!node) {
                var text = "the scene has no media surface \"" + name + "\" (its media surfaces: "
                    + nodes.map(function (n) { return n.name }).join(", ") + ")"
                if (table[name].given) {
                    failed(text)
                    return
                }
                note(text + "; the project's input for it is kept")
                d.kept[name] = stored[name]
                continue
            }
            route(node, table[name].source, table[name].transform)
        }
        tracking.apply(stored, surfaceNames())
    }

    // Puts the source's input on the media node, in place of the one it
    // had, with the transform record when one is given.
    function route(node, source, transform) {
        unroute(node, true)
        var input = d.inputFor(source)
        var view = viewComponent.createObject(null, { input: input })
        node.userData = userDataComponent.createObject(root, { inputView: view, input: input })
        tracking.attach(node)
        if (transform)
            node.transformSettings.load(transform)
        var list = d.routed
        list.push({ node: node, source: source })
        d.routed = list
        d.runHeads()
        note("input " + source + " on " + node.name)
    }

    // Takes the media node's input away: the surface shows its own look (a
    // tracked surface gets its camera's own input back unless `replacing`).
    function unroute(node, replacing) {
        tracking.release(node)
        var list = d.routed
        for (var i = list.length - 1; i >= 0; --i) {
            if (list[i].node !== node)
                continue
            var data = node.userData
            node.userData = null
            if (data) {
                if (data.inputView)
                    data.inputView.destroy()
                data.destroy()
            }
            list.splice(i, 1)
            d.routed = list
            d.runHeads()
            note("no input on " + node.name)
            if (!replacing)
                tracking.attach(node)
        }
    }

    // The operator's choice for a surface: "none", "pattern" or a file's
    // path. False when the set has no such surface.
    function setRoute(surface, source) {
        var node = d.nodeNamed(d.mediaNodes(), surface)
        if (!node) {
            note("the scene has no media surface \"" + surface + "\"")
            return false
        }
        if (source === "none")
            unroute(node)
        else if (source !== sourceOf(surface))
            route(node, String(source))
        return true
    }

    // The source routed to the surface, "none" when there is none.
    function sourceOf(surface) {
        for (var i = 0; i < d.routed.length; ++i) {
            if (d.routed[i].node.name === surface)
                return d.routed[i].source
        }
        return "none"
    }

    // True when the surface shows a still picture (an image file).
    function isStill(surface) {
        var source = sourceOf(surface)
        return source !== "none" && source !== "pattern" && source !== "head" && d.isImage(source)
    }

    // The media node of the surface, or null.
    function mediaNode(surface) {
        return d.nodeNamed(d.mediaNodes(), surface)
    }

    // The names of the set's media surfaces.
    function surfaceNames() {
        return d.mediaNodes().map(function (node) { return node.name })
    }

    // Sources that have been routed in this run ("pattern" and file paths),
    // in order.
    readonly property var sources: d.sources

    // The routes as the project keeps them, with the transform settings
    // that the media nodes have now.
    function save() {
        var record = {}
        for (var name in d.kept)
            record[name] = d.kept[name]
        for (var i = 0; i < d.routed.length; ++i) {
            var entry = d.routed[i]
            record[entry.node.name] = { source: entry.source, transform: entry.node.transformSettings.save() }
        }
        // Surfaces without an input keep a transform that was changed.
        var nodes = d.mediaNodes()
        for (var j = 0; j < nodes.length; ++j) {
            var node = nodes[j]
            if (!record.hasOwnProperty(node.name) && !d.isDefault(node.transformSettings))
                record[node.name] = { source: "none", transform: node.transformSettings.save() }
        }
        var tracked = tracking.surfaces
        for (var k = 0; k < tracked.length; ++k) {
            if (!record[tracked[k]])
                record[tracked[k]] = {}
            record[tracked[k]].tracker = tracking.save(tracked[k])
        }
        return record
    }

    // Renders every input's picture and every routed surface's picture now,
    // in that order, so that a grab of the set right after shows them.
    function renderNow() {
        for (var i = 0; i < d.inputs.length; ++i) {
            if (d.inputs[i].picture)
                d.inputs[i].picture.renderNow()
        }
        for (var j = 0; j < d.routed.length; ++j) {
            if (d.routed[j].node.contentItem)
                d.routed[j].node.contentItem.renderNow()
        }
    }

    property QtObject _d: QtObject {
        id: d

        property var inputs: []
        property var bySource: ({})
        property var routed: []
        property var kept: ({})
        property var sources: []
        readonly property var imageSuffixes: ["png", "jpg", "jpeg", "bmp", "gif", "webp", "tif", "tiff", "ppm",
                                              "pgm", "pbm", "xpm", "svg", "tga"]

        function mediaNodes() {
            var list = root.studio && root.studio._mediaNodes ? root.studio._mediaNodes : []
            var result = []
            for (var i = 0; i < list.length; ++i)
                result.push(list[i])
            return result
        }

        function nodeNamed(nodes, name) {
            for (var i = 0; i < nodes.length; ++i) {
                if (nodes[i].name === name)
                    return nodes[i]
            }
            return null
        }

        function isDefault(settings) {
            return settings.enabled && settings.offset.x === 0 && settings.offset.y === 0 && settings.scale === 100
                && settings.rotation === 0 && !settings.horizontalFlip && !settings.verticalFlip
        }

        // The simulated head moves and reports only while a surface shows
        // it: one that no surface shows any more falls silent.
        function runHeads() {
            var shown = false
            for (var i = 0; i < routed.length; ++i)
                shown = shown || routed[i].source === "head"
            for (var j = 0; j < inputs.length; ++j) {
                if (inputs[j] && inputs[j].head)
                    inputs[j].head.running = shown
            }
        }

        function isImage(path) {
            var dot = path.lastIndexOf(".")
            return dot >= 0 && imageSuffixes.indexOf(path.substring(dot + 1).toLowerCase()) >= 0
        }

        // Made from text, so that Qt Multimedia is needed only when a video
        // is routed.
        function videoInput(source) {
            try {
                var input = Qt.createQmlObject("import HostInputs 1.0; VideoInput {}", root, "VideoInput")
                input.name = source
                input.source = "file://" + source
                return input
            } catch (error) {
                return inputComponent.createObject(root, {
                    name: source, errorString: "cannot play " + source + ": " + String(error.message || error) })
            }
        }

        function inputFor(source) {
            if (bySource.hasOwnProperty(source))
                return bySource[source]
            var input
            if (source === "pattern")
                input = patternComponent.createObject(root, { name: "pattern" })
            else if (source === "head")
                input = headComponent.createObject(root, { name: "head" })
            else if (isImage(source))
                input = imageComponent.createObject(root, { name: source, source: "file://" + source })
            else
                input = videoInput(source)
            input.errorStringChanged.connect(function () {
                if (input.errorString)
                    root.note(input.errorString)
            })
            // A source refused at once (a FIFO, a device) fails before the
            // connection above.
            if (input.errorString)
                root.note(input.errorString)
            bySource[source] = input
            var known = sources
            known.push(source)
            sources = known
            var list = inputs
            list.push(input)
            inputs = list
            return input
        }
    }

    property QtObject _tracking: Tracking {
        id: tracking
        inputs: root
        routes: root.trackRoutes ? root.trackRoutes : []
        onNote: root.note(message)
        onFailed: root.failed(message)
    }

    property Component _pattern: Component { id: patternComponent; TestPatternInput {} }
    // The simulated camera head: its picture, its control, its FreeD reports.
    property Component _head: Component { id: headComponent; HeadInput {} }
    property Component _image: Component { id: imageComponent; ImageInput {} }
    property Component _input: Component { id: inputComponent; Input {} }
    property Component _view: Component { id: viewComponent; InputView {} }
    property Component _userData: Component { id: userDataComponent; InputUserData {} }
}
