import QtQuick 2.11
import HostInputs 1.0
import Serialization 1.0

// FreeD tracking of the set's media surfaces: the tracker settings of each
// tracked surface (from the project's record and from --track), kept here
// so that they stay with the surface when its input changes. A tracked
// surface without an input gets the camera's own input: no picture on the
// surface, a frame clock at the output's 50 frames a second, the head
// control on.
QtObject {
    id: root

    // The set view's Inputs.
    property QtObject inputs: null
    // [{ surface, port, delay, parallax, offset, calibration }] from --track.
    property var routes: []
    // The media surfaces' names whose tracker settings exist, in order.
    readonly property var surfaces: d.surfaces

    signal note(string message)
    signal failed(string message)

    // The tracker settings of the surface; null when it is not tracked.
    function settingsFor(surface) {
        return d.settings.hasOwnProperty(surface) ? d.settings[surface] : null
    }

    // Takes the project's record (surface -> { tracker }) and the command
    // line's routes, which win, and puts the settings on the media nodes.
    function apply(stored, names) {
        var name
        for (name in stored) {
            var record = stored[name] && stored[name].tracker
            if (record && typeof record === "object")
                load(d.make(name), record)
        }
        for (var i = 0; i < routes.length; ++i) {
            var route = routes[i]
            var surface = route.surface ? route.surface : (names.length > 0 ? names[0] : "")
            if (names.indexOf(surface) < 0) {
                failed("--track: the scene has no media surface \"" + (route.surface || "") + "\" (its media surfaces: "
                       + names.join(", ") + ")")
                return
            }
            var settings = d.make(surface)
            var given = { enabled: true }
            for (var key in route) {
                if (key !== "surface")
                    given[key] = route[key]
            }
            load(settings, given)
        }
        for (var j = 0; j < d.surfaces.length; ++j) {
            var node = inputs.mediaNode(d.surfaces[j])
            if (node)
                attach(node)
            else
                note("tracking: the scene has no media surface \"" + d.surfaces[j] + "\"; its settings are kept")
        }
    }

    // Gives the media node its surface's tracker settings: on the input it
    // shows, or on the camera's own input when it shows none.
    function attach(node) {
        var settings = settingsFor(node.name)
        if (!settings)
            return
        var data = node.userData
        if (!data) {
            data = userDataComponent.createObject(root, { input: cameraComponent.createObject(root, { name: "camera" }) })
            d.cameraData[node.name] = data
            node.userData = data
        }
        data.trackerSettings = settings
        if (d.watched.indexOf(node) < 0) {
            d.watched.push(node)
            node.fovCalibrationCompleted.connect(function () { root.calibrated(node) })
        }
        if (data.input)
            data.input.ptzControl.enabled = true
        // The simulated head reports to the surface's tracker.
        if (data.input && data.input.head)
            data.input.address = ":" + settings.port
        if (settings.enabled)
            note("tracking " + node.name + " on port " + settings.port)
    }

    // The media node's input is going: its own camera input takes over.
    function release(node) {
        var data = d.cameraData[node.name]
        if (data && node.userData === data) {
            node.userData = null
            delete d.cameraData[node.name]
            data.input.destroy()
            data.destroy()
        }
    }

    // The operator's switch: tracking of the surface on or off (off, its
    // tracker stops listening).
    function setEnabled(surface, on) {
        var settings = settingsFor(surface)
        if (!settings || settings.enabled === !!on)
            return
        settings.enabled = !!on
        note((on ? "tracking " : "no tracking of ") + surface + (on ? " on port " + settings.port : ""))
    }

    // Takes a measured video delay (ms) for the surface of the media node:
    // into its tracker settings, and into its calibration file (the file
    // is made beside the project, as a lens calibration makes it, when
    // there is none yet).
    function useDelay(node, delay) {
        var settings = settingsFor(node.name)
        if (!settings)
            return false
        var ms = Math.max(0, Math.round(Number(delay) || 0))
        settings.delay = ms
        if (String(node.ptzUrl) === "" && node.projectDir && String(node.projectDir) !== "")
            node.save(String(node.projectDir) + "free-D camera.calibration")
        if (String(node.ptzUrl) === "") {
            note("delay of " + node.name + ": " + ms + " ms (no calibration file; the project keeps it)")
            return true
        }
        if (!writeCalibration(node))
            return false
        note("delay of " + node.name + ": " + ms + " ms, written to " + node.ptzUrl)
        return true
    }

    // Writes the media node's calibration file: the zoom table in the
    // module's form, then the members "delay" (the tracker settings' delay,
    // ms) and "intrinsics" (the measured lens terms, when there are any).
    // Reading the table takes only "fov"; the module's own save writes the
    // table alone, which is why this runs again after each calibration.
    function writeCalibration(node) {
        var file = String(node.ptzUrl)
        var settings = settingsFor(node.name)
        if (file === "" || !settings)
            return false
        var text = node.toJson(node.ptzTable)
        text = text.substring(0, text.length - 2) + ",\n  \"delay\": " + settings.delay
        var points = node.lensIntrinsics
        if (points && points.length > 0) {
            text += ",\n  \"intrinsics\": ["
            for (var i = 0; i < points.length; ++i)
                text += (i > 0 ? "," : "") + "\n    " + JSON.stringify(points[i])
            text += "\n  ]"
        }
        text += "\n}"
        if (!Serialization.writeToTextFile(file, text)) {
            failed("can't write the calibration file " + file)
            return false
        }
        return true
    }

    // After a lens calibration: its measured lens terms become the node's,
    // and the file keeps them (once the module has written its table).
    function calibrated(node) {
        var item = node.calibLoader ? node.calibLoader.item : null
        var record = item ? item.ptzCalibConfig : null
        if (record && record.intrinsics && record.intrinsics.length > 0)
            node.lensIntrinsics = record.intrinsics.slice()
        Qt.callLater(function () {
            if (node && String(node.ptzUrl) !== "")
                writeCalibration(node)
        })
    }

    function load(settings, record) {
        if (record.enabled !== undefined)
            settings.enabled = !!record.enabled
        if (record.port !== undefined)
            settings.port = Number(record.port) || 0
        if (record.calibration !== undefined)
            settings.calibration = String(record.calibration)
        if (record.delay !== undefined)
            settings.delay = Number(record.delay) || 0
        if (record.parallax !== undefined)
            settings.parallax = Number(record.parallax) || 0
        if (record.offset && typeof record.offset === "object")
            settings.offset = Qt.vector2d(Number(record.offset.x) || 0, Number(record.offset.y) || 0)
        if (record.lensDistortion !== undefined)
            settings.lensDistortion = record.lensDistortion !== false
    }

    // The surface's settings as the project keeps them.
    function save(surface) {
        var s = settingsFor(surface)
        if (!s)
            return undefined
        return { enabled: s.enabled, port: s.port, calibration: String(s.calibration), delay: s.delay,
                 parallax: s.parallax, offset: { x: s.offset.x, y: s.offset.y }, lensDistortion: s.lensDistortion }
    }

    property QtObject _d: QtObject {
        id: d
        property var settings: ({})
        property var surfaces: []
        property var cameraData: ({})
        // The media nodes whose calibrations are followed.
        property var watched: []

        function make(surface) {
            if (!settings.hasOwnProperty(surface)) {
                settings[surface] = settingsComponent.createObject(root)
                var list = surfaces
                list.push(surface)
                surfaces = list
            }
            return settings[surface]
        }
    }

    // lensDistortion: whether the set is drawn through this camera's
    // measured lens distortion (on unless the project says otherwise).
    property Component _settings: Component { id: settingsComponent; TrackerSettings { property bool lensDistortion: true } }
    property Component _userData: Component { id: userDataComponent; InputUserData {} }
    property Component _camera: Component {
        id: cameraComponent
        Input {
            id: camera
            property Timer clock: Timer {
                interval: 20
                repeat: true
                running: true
                onTriggered: camera.visualContent.frameTime += 20
            }
        }
    }
}
