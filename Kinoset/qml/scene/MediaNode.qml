import QtQuick 2.0
import Scene3D 1.0
import Kinoset 1.0
import QtQuickUtils 1.0
import QtQml 2.2
import PTZCameraControl 1.0
import Serialization 1.0
import Launcher 1.0
import "utils"
import "studio/Tracking.js" as Tracking
import "studio/TrackingRules.js" as TrackingRules
import "studio/ZoomTable.js" as ZoomTable

// One live input of the host on one media surface of the scene. The host's
// view of the input (and of its mask) is rendered off screen and put, as
// textures, into the materials of the surface's nodes. When the input's
// tracker settings switch tracking on, the FreeD reports of its camera head
// move the scene's camera (Tracking.js), its zoom through the zoom table
// (ZoomTable.js).
Object {
    id: root

    property string name: nodeName ? nodeName : (nodeNames && nodeNames.length > 0 ? String(nodeNames[0]) : "")
    property string nodeName
    property var nodeNames: []
    property int meshIndex: 0
    property size textureSize: Qt.size(0, 0)
    property var aspect: 16 / 9
    property color backgroundColor: "transparent"
    property TransformSettings transformSettings: TransformSettings {}
    property var userData: null
    readonly property OffscreenItem contentItem: d.content ? contentOffscreen : null
    readonly property OffscreenItem sceneItem: d.studio ? d.studio.sceneViewItem : null
    property Item inputView: userData && userData.inputView ? userData.inputView : null
    property Item maskView: userData && userData.maskView ? userData.maskView : null
    property bool maskVisible: false
    readonly property var input: userData && userData.input && userData.input.enabled ? userData.input : null
    property Node node: nodeName ? d.findNode(nodeName) : null
    property var nodes: {
        if (node)
            return [node]
        var result = []
        for (var i = 0; !nodeName && nodeNames && i < nodeNames.length; ++i) {
            var found = d.findNode(String(nodeNames[i]))
            if (found)
                result.push(found)
        }
        return result
    }

    // Tracking: the input's camera head, its video frames and its tracker
    // settings.
    readonly property var ptzControl: input && input.ptzControl && input.ptzControl.enabled ? input.ptzControl : null
    readonly property int frameTime: input && input.visualContent && input.visualContent.frameTime
                                     ? input.visualContent.frameTime : 0
    property var trackerSettings: userData && userData.trackerSettings ? userData.trackerSettings : ({})
    // Off without a port to listen on.
    readonly property var trackerEnabled: !!ptzControl && !!trackerSettings.enabled
                                          && TrackingRules.validPort(trackerSettings.port)
    readonly property url ptzUrl: trackerSettings.calibration ? trackerSettings.calibration : ""
    readonly property real ptzParallax: trackerSettings.parallax ? trackerSettings.parallax : 0
    readonly property int ptzDelay: trackerSettings.delay ? trackerSettings.delay : 0
    readonly property vector2d ptzOffset: trackerSettings.offset ? trackerSettings.offset : Qt.vector2d(0, 0)
    // Milliseconds between two reports.
    property int ptzPeriod: 20
    readonly property int ptzCount: TrackingRules.count(ptzDelay, ptzPeriod)
    // The pose of the last report, in degrees and zoom units.
    readonly property var ptzX: ptzOffset.x + tracker.panPosition
    readonly property var ptzY: ptzOffset.y - tracker.tiltPosition
    readonly property var ptzZ: tracker.zoomRatio
    readonly property var ptzPan: tracker.panPosition
    readonly property var ptzTilt: tracker.tiltPosition
    readonly property var ptzFocus: tracker.focus
    readonly property var ptzAutoFocus: tracker.autoFocus
    // The queue of records {x, y, z, t, dt}, oldest first, and its counts.
    property var ptzFifo: []
    property var cntPush: 0
    property var cntPull: 0
    property var averDif: aver(50)
    property var ptzFifoLen: aver(50)
    property var ptzPushTime: 0
    // True while reports keep arriving: until 300 ms pass without one.
    property var activeFreed: false
    property var ptzDumpEnable: false
    property var ptzDump: ""
    // The zoom table: [zoom, fov] points in ascending order of zoom.
    property var ptzTable: getDefaultTable()
    // Pulsed (false, then true) after every load or replacement of the table.
    property bool ptzLoaded: false
    // Addition: the lens's distortion. `lensIntrinsics` holds the measured
    // points, records { zoom, k1, k2, p1, p2 } (the calibration file's
    // "intrinsics", read with the table; the host may set them);
    // `lensTerms` is { k1, k2, p1, p2 } at the zoom the camera is drawn
    // with (that of the last record applied, whose zoom gave the camera's
    // field of view; 0 before any), so that the terms change at the same
    // frame as the field of view, delayed with it; each term straight
    // between the points around it and held beyond the first and last, or
    // empty without points. A view draws the set through it (Scene3D's
    // SceneView.lensTerms).
    property var lensIntrinsics: []
    readonly property var lensTerms: d.lensTermsAt(lensIntrinsics, d.drawnZoom)
    // Internal: the link of the studio that made the media node or lists it
    // among its mediaNodes (its members studio and scene); set by the studio.
    property QtObject _link: null
    // Internal: the tracker itself, for the host's display of its counts.
    readonly property var _tracker: tracker

    // Automatic lens calibration: FreeDCalibration.qml, loaded while the
    // input has a video and tracking is on.
    readonly property var videoView: input && input.visualContent ? input.visualContent : null
    readonly property var videoSink: videoView && videoView.source ? videoView.source : null
    property bool isRunningFovCalibration: false
    property bool isZoomPointCalibrated: false
    property real fovCalibrationProgress: 0.0
    property real fovCalibrationPerPointProgress: 0.0
    property var fovCalibrationStatus: ""
    readonly property url calibSourceFileUrl: "FreeDCalibration.qml"
    property bool isCalibModuleEnabled: false
    property url projectUrl: typeof mixer !== "undefined" && mixer && mixer.saveOpenManager
                             ? mixer.saveOpenManager.projectUrl : ""
    property url projectDir: String(projectUrl) !== "" && typeof mixer !== "undefined" && mixer
                             ? mixer.saveOpenManager.getFileDir(projectUrl) : ""
    property Loader calibLoader: Loader {
        source: root.videoView && root.videoSink && root.trackerEnabled ? root.calibSourceFileUrl : ""
        onLoaded: {
            p("FreeDCalibration loaded")
            root.isCalibModuleEnabled = item.calibratorEnabled
        }
        // Gone while a calibration ran (the video or tracking went away):
        // nothing runs any more.
        onStatusChanged: {
            if (status === Loader.Null && root.isRunningFovCalibration) {
                console.warn("MediaNode '" + root.name + "': the calibration stopped: no video or no tracking")
                root.isRunningFovCalibration = false
            }
        }
    }
    property int currentZoomIndex: -1

    signal fovCalibrationCompleted()

    function ptzPush() { Tracking.push() }
    function ptzPull() { Tracking.pull() }
    function ptzUpdate(value) { Tracking.update(value) }
    function setOverlay(on) { Tracking.setOverlay(on) }
    function aver(n, def) { return TrackingRules.makeWindow(n, def) }
    function getDefaultTable(z0, z1) { return ZoomTable.defaultTable(z0, z1) }
    function ptzCalib(z) { return ZoomTable.fovFor(ptzTable, z) }
    function load(url) { d.takeTable(ZoomTable.readTable(Serialization, url, ptzTable)) }
    function save(url) { return d.saveTable(url) }
    function toJson(table) { return ZoomTable.toJson(table) }

    // True when the content source x has a picture of some size.
    function use(x) {
        return !!(x && x.visualContent && x.visualContent.width && x.visualContent.height)
    }

    // The pixel size of the off-screen picture for the content source x: an
    // empty record (no width, no height) when x has no picture; else
    // textureSize when both its sides are set; else x's own size, widened or
    // heightened to the surface's aspect unless x is stretched.
    function size(x) {
        if (!use(x))
            return {}
        if (textureSize.width > 0 && textureSize.height > 0)
            return d.limited(textureSize.width, textureSize.height)
        var w = Number(x.visualContent.width)
        var h = Number(x.visualContent.height)
        var ratio = Number(aspect)
        // An aspect that is not a positive number cannot shape a picture:
        // the input keeps its own size.
        if (!x.aspectSettings || x.aspectSettings.fillMode === Image.Stretch || !(ratio > 0) || !isFinite(ratio))
            return d.limited(w, h)
        if (w < h * ratio)
            return d.limited(h * ratio, h)
        return d.limited(w, w / ratio)
    }

    QtObject {
        id: d

        // The largest texture side that every OpenGL implementation the host
        // runs on gives (Direct3D 11 behind ANGLE: 16384; desktop GL drivers:
        // 8192 and more).
        readonly property int maximumTextureSize: 8192

        // The studio and its scene: through the studio's link when it made
        // the media node or lists it among its mediaNodes; otherwise from
        // the document the host declared it in, whose root is a studio or
        // gives __kinosetScene itself.
        readonly property var studio: root._link ? root._link.studio : ambientStudio()
        readonly property var scene: root._link ? root._link.scene : ambientScene()

        function ambientStudio() {
            return typeof __kinoset !== "undefined" && __kinoset ? __kinoset : null
        }

        function ambientScene() {
            return typeof __kinosetScene !== "undefined" && __kinosetScene ? __kinosetScene : null
        }

        readonly property var content: root.inputView && root.inputView.enabled ? root.inputView.input : false
        readonly property Texture contentTexture: contentTextureObject
        readonly property var mask: root.maskView && root.maskView.enabled ? root.maskView.input : false
        readonly property Texture maskTexture: maskTextureObject
        readonly property var contentSize: root.size(content)
        readonly property var maskSize: root.size(mask)

        // The materials that show the input, with the node each belongs to.
        readonly property var materialEntries: {
            var result = []
            for (var i = 0; root.nodes && i < root.nodes.length; ++i) {
                var node = root.nodes[i]
                var unique = node && node.model ? node.model.uniqueMaterials : null
                if (unique && root.meshIndex >= 0 && root.meshIndex < unique.length && unique[root.meshIndex])
                    result.push({ material: unique[root.meshIndex], node: node })
            }
            return result
        }
        readonly property var materials: materialEntries.map(function (entry) { return entry.material })
        property var instantiator: setters
        // The tracker's state as last handled, so that a switch is taken up
        // once.
        property bool trackingOn: false
        // Set while save() gives the settings a new calibration file: the
        // table in memory is the one to write, not the file's.
        property bool keepTableOnce: false
        property bool urlTaken: false
        // The zoom of the last record whose field of view the camera took.
        property real drawnZoom: 0

        function lensTermsAt(points, z) {
            var list = []
            for (var i = 0; points && i < points.length; ++i) {
                var q = points[i]
                if (q && isFinite(Number(q.zoom)))
                    list.push(q)
            }
            if (list.length === 0)
                return ({})
            list.sort(function (a, b) { return Number(a.zoom) - Number(b.zoom) })
            var j = 0
            while (j + 1 < list.length && Number(list[j + 1].zoom) < z)
                ++j
            var lower = list[j], upper = list[Math.min(j + 1, list.length - 1)]
            var span = Number(upper.zoom) - Number(lower.zoom)
            var w = span > 0 ? Math.max(0, Math.min(1, (z - Number(lower.zoom)) / span)) : 0
            var terms = {}
            var names = ["k1", "k2", "p1", "p2"]
            for (var k = 0; k < names.length; ++k) {
                var a = Number(lower[names[k]]) || 0, b = Number(upper[names[k]]) || 0
                terms[names[k]] = a + (b - a) * w
            }
            return terms
        }

        // The "intrinsics" of the calibration file; none without one.
        function loadIntrinsics(url) {
            var content = String(url) !== "" ? Serialization.readFromJsonFile(url) : null
            root.lensIntrinsics = content && Array.isArray(content.intrinsics) ? content.intrinsics : []
        }

        // Takes a new table: queued again with the current pose, and announced.
        function takeTable(table) {
            p("ptz load " + root.ptzUrl, table)
            root.ptzTable = table
            root.ptzPush()
            root.ptzLoaded = false
            root.ptzLoaded = true
        }

        // Writes the table in memory. A new url first becomes the tracker
        // settings' calibration; the reload that this change would run is
        // skipped, so that a table just measured is what the file gets.
        function saveTable(url) {
            if (url && String(url) !== "" && String(url) !== String(root.ptzUrl)) {
                keepTableOnce = true
                root.trackerSettings.calibration = url
                keepTableOnce = false
            }
            if (String(root.ptzUrl) === "")
                return false
            var outcome = ZoomTable.writeTable(Serialization, root.ptzUrl, root.ptzTable)
            if (outcome === "written")
                p("ptz save " + root.ptzUrl)
            return outcome !== ""
        }

        function findNode(name) {
            // Looked up again when the scene gets other nodes.
            if (!scene || !name || scene.nodes.count === 0)
                return null
            var found = scene.findNode(name)
            return found ? found : null
        }

        // Keeps the aspect, so a picture too big for a texture is scaled down
        // as a whole.
        function limited(w, h) {
            var largest = Math.max(w, h)
            var factor = largest > maximumTextureSize ? maximumTextureSize / largest : 1
            return { width: Math.max(1, Math.round(w * factor)), height: Math.max(1, Math.round(h * factor)) }
        }

        // An offscreen item without a picture size takes its implicit size.
        function applySize(item, pictureSize) {
            if (pictureSize.width !== undefined) {
                item.width = pictureSize.width
                item.height = pictureSize.height
            } else {
                item.width = undefined
                item.height = undefined
            }
        }

        // Lends the view to one of the offscreen items and gives it its own
        // parent back when it is replaced or the media node goes.
        function lend(view, holder, record) {
            if (record.view && record.view !== view && record.view.parent === holder)
                record.view.parent = record.parent
            if (view && view.parent !== holder) {
                record.parent = view.parent
                view.parent = holder
            } else if (!view) {
                record.parent = null
            }
            record.view = view
        }

        property var contentLoan: ({ view: null, parent: null })
        property var maskLoan: ({ view: null, parent: null })

        // Surfaces whose material's name begins with "!@<" show only while
        // there is a picture: the node that owns the material is switched
        // with the setter's useContent, and gets its own `enabled` back when
        // the setter goes.
        function hideUntilContent(setter) {
            var material = setter.material
            if (!material || String(material.name).indexOf("!@<") !== 0 || !setter.ownerNode)
                return
            if (setter.ownEnabled === undefined)
                setter.ownEnabled = setter.ownerNode.enabled
            setter.ownerNode.enabled = setter.useContent
        }

        function giveBackEnabled(setter) {
            if (setter.ownerNode && setter.ownEnabled !== undefined)
                setter.ownerNode.enabled = setter.ownEnabled
        }
    }

    onInputViewChanged: d.lend(inputView, transformItem, d.contentLoan)
    onMaskViewChanged: d.lend(maskView, maskHolder, d.maskLoan)
    onFrameTimeChanged: ptzPull()
    onPtzParallaxChanged: ptzPush()
    // A calibration asked for while its component is loading starts once it
    // has loaded; without the component (no video, or tracking off) nothing
    // can run, so the request is refused rather than shown as running.
    onIsRunningFovCalibrationChanged: {
        if (isRunningFovCalibration && calibLoader.status === Loader.Null) {
            console.warn("MediaNode '" + name + "': a lens calibration needs the input's video and tracking")
            isRunningFovCalibration = false
        }
    }
    onPtzUrlChanged: {
        d.urlTaken = true
        if (!d.keepTableOnce) {
            load(ptzUrl)
            d.loadIntrinsics(ptzUrl)
        }
    }
    Component.onCompleted: {
        d.lend(inputView, transformItem, d.contentLoan)
        d.lend(maskView, maskHolder, d.maskLoan)
        // A URL the settings gave while the node was made has been loaded
        // by the handler above already.
        if (String(ptzUrl) !== "" && !d.urlTaken) {
            load(ptzUrl)
            d.loadIntrinsics(ptzUrl)
        }
        Tracking.trackerSwitched(tracker.enabled)
    }
    Component.onDestruction: {
        d.lend(null, transformItem, d.contentLoan)
        d.lend(null, maskHolder, d.maskLoan)
    }

    OffscreenItem {
        id: contentOffscreen
        mipmap: true
        readonly property var pictureSize: d.contentSize
        onPictureSizeChanged: d.applySize(contentOffscreen, pictureSize)
        Component.onCompleted: d.applySize(contentOffscreen, pictureSize)

        Rectangle {
            anchors.fill: parent
            color: root.backgroundColor
        }

        Item {
            id: transformItem
            readonly property TransformSettings settings: root.transformSettings
            readonly property bool on: !!settings && settings.enabled
            width: contentOffscreen.width
            height: contentOffscreen.height
            // Applied in this order: scale (with the flips) about the
            // centre, clockwise rotation about the centre, then the offset
            // in pixels along the texture's own axes.
            transform: [
                Scale {
                    origin.x: transformItem.width / 2
                    origin.y: transformItem.height / 2
                    xScale: transformItem.on ? transformItem.settings.scale * 0.01
                                               * (transformItem.settings.horizontalFlip ? -1 : 1) : 1
                    yScale: transformItem.on ? transformItem.settings.scale * 0.01
                                               * (transformItem.settings.verticalFlip ? -1 : 1) : 1
                },
                Rotation {
                    origin.x: transformItem.width / 2
                    origin.y: transformItem.height / 2
                    angle: transformItem.on ? transformItem.settings.rotation : 0
                },
                Translate {
                    x: transformItem.on ? transformItem.settings.offset.x : 0
                    y: transformItem.on ? transformItem.settings.offset.y : 0
                }
            ]
        }
    }

    OffscreenItem {
        id: maskOffscreen
        mipmap: true
        readonly property var pictureSize: d.maskSize
        onPictureSizeChanged: d.applySize(maskOffscreen, pictureSize)
        Component.onCompleted: d.applySize(maskOffscreen, pictureSize)

        Item {
            id: maskHolder
            width: maskOffscreen.width
            height: maskOffscreen.height
        }
    }

    QtQuickItemTexture {
        id: contentTextureObject
        source: contentOffscreen
        addressModeU: Texture.Clamp
        addressModeV: Texture.Clamp
    }

    QtQuickItemTexture {
        id: maskTextureObject
        source: maskOffscreen
        addressModeU: Texture.Clamp
        addressModeV: Texture.Clamp
    }

    // One setter per material; a setter that goes gives its material back.
    Instances {
        id: setters
        model: d.materialEntries

        delegate: Component {
            MediaNodeMaterialSetter {
                id: setter
                property var modelData
                readonly property Node ownerNode: modelData.node
                property var ownEnabled: undefined

                material: modelData.material
                useContent: root.use(d.content)
                useMask: root.use(d.mask)
                contentTexture: d.contentTexture
                maskTexture: d.maskTexture

                onUseContentChanged: d.hideUntilContent(setter)
                Component.onCompleted: {
                    if (!useContent)
                        d.hideUntilContent(setter)
                    if (material && material.opacityTexture)
                        root.maskVisible = true
                }
                Component.onDestruction: d.giveBackEnabled(setter)
            }
        }
    }

    PTZCamera {
        id: tracker
        enabled: root.trackerEnabled
        protocol: PTZCamera.FreeD
        connectionType: PTZCamera.Network
        onEnabledChanged: Tracking.trackerSwitched(enabled)
        onPtzUpdated: Tracking.reportArrived()
    }

    Binding {
        target: tracker.connection
        property: "address"
        value: TrackingRules.address(root.trackerSettings.port)
    }

    Timer {
        id: pushTimer
        interval: 300
        onTriggered: root.activeFreed = false
    }
}
