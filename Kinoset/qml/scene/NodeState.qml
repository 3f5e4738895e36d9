import QtQuick 2.0
import Scene3D 1.0
import Kinoset 1.0
import QtQuickUtils 1.0
import QtQml 2.2
import "utils"
import "Order.js" as Order

// Ties one controllable scene node to the states of the set: it holds the
// node's offsets relative to the base pose of the loaded state, writes base
// plus offset into the node, saves the offsets into the state it leaves and
// loads those of the state it enters, animated or at once.
Object {
    id: root

    property Node node
    property QtObject kinoset: null
    property bool local: false
    // Position in thousands of scene units (scalePos), angles in degrees.
    property vector3d pos: Qt.vector3d(0, 0, 0)
    property vector3d rot: Qt.vector3d(0, 0, 0)
    property vector3d scl: Qt.vector3d(1, 1, 1)
    property real op: 1.0
    property real fov: 0.0
    property vector3d pos0: Qt.vector3d(0, 0, 0)
    property vector3d rot0: Qt.vector3d(0, 0, 0)
    property vector3d scl0: Qt.vector3d(1, 1, 1)
    property real op0: 1.0
    property real fov0: 0.0
    property var stateNode: null
    property var state: []
    readonly property real scalePos: 1000
    readonly property real scaleRot: 1
    property bool inited: false
    property bool dirty: false
    property var group: kinoset

    function updateState(name, enableTransitions) {
        if (!d.isCurrent())
            return
        if (a.running)
            a.complete()
        if (stateNode)
            d.save(stateNode)
        update()

        var record = d.stateRecord(name)
        var entry = record && record.nodes && node ? Order.own(record.nodes, d.nodeName) : undefined
        if (!entry)
            return
        state = record
        stateNode = entry
        d.load("pos0", entry.pos0)
        d.load("rot0", entry.rot0)
        d.load("scl0", entry.scl0)
        if (fov0 !== entry.fov0)
            fov0 = entry.fov0
        if (op0 !== entry.op0)
            op0 = entry.op0

        if (enableTransitions) {
            d.setGroup(kinoset.currentStateGroup)
            d.target("pos", entry.pos)
            d.target("rot", entry.rot)
            d.target("scl", entry.scl)
            if (a.fov !== entry.fov)
                a.fov = entry.fov
            if (a.op !== entry.op)
                a.op = entry.op
            a.start()
        } else {
            d.load("pos", entry.pos)
            d.load("rot", entry.rot)
            d.load("scl", entry.scl)
            if (fov !== entry.fov)
                fov = entry.fov
            if (op !== entry.op)
                op = entry.op
        }
        var first = !inited
        inited = true
        // A node without a controller gets its offsets from the single
        // deferred afterAnimation; when that ran before this first load
        // (node states made anew while their groups kept their states), the
        // loaded offsets would otherwise not reach the node until they change.
        if (first && !d.controller && !deferred.running && !a.running)
            d.applyAll()
    }

    function update() {
        if (!dirty)
            return
        if (kinoset)
            kinoset.updateNodeState(root)
        dirty = false
    }

    function reset() {
        pos = Qt.vector3d(0, 0, 0)
        rot = Qt.vector3d(0, 0, 0)
        scl = Qt.vector3d(1, 1, 1)
        fov = fov0
        op = op0
    }

    // Lays the offsets over the pose that the node's track has just given it.
    function afterAnimation() {
        if (!inited || !node || !d.isCurrent())
            return
        node.position = d.add(node.position, pos, scalePos)
        var angles = Scene3DUtils.quaternionToEulerAngles(node.rotation)
        node.rotation = Scene3DUtils.eulerAnglesToQuaternion(d.add(angles, rot, scaleRot))
        node.scale = d.mul(node.scale, scl)
        node.opacity = op
    }

    QtObject {
        id: d

        // The studio's node entries when this node state was made. The
        // instantiator deletes replaced node states only later, so until
        // then a replaced one must neither load states nor pose its node.
        property var nodes: null
        property QtObject controller: null
        // The node's name, read once: every state change looks it up.
        property var nodeName: root.node ? root.node.name : undefined
        // Copies of the vector properties as they are now, null while not
        // known: a change of a property clears its copy. State changes
        // compare against them instead of reading the properties again.
        property var now: ({ pos: null, rot: null, scl: null, pos0: null, rot0: null, scl0: null })
        // The targets last given to the animation, and whether `group` was
        // given a value (which ends its binding to the studio).
        property var targets: ({ pos: null, rot: null, scl: null })
        property bool groupSet: false

        function current(key) {
            var v = now[key]
            if (v === null) {
                v = vector(root[key])
                now[key] = v
            }
            return v
        }

        // A property takes a copy of v only when its value differs: an
        // equal value changes nothing.
        function load(key, v) {
            if (!same(current(key), v))
                root[key] = vector(v)
        }

        // Writes copies of the offsets into the record the node state
        // leaves, where they differ from what the record holds.
        function save(record) {
            saveVector(record, "pos")
            saveVector(record, "rot")
            saveVector(record, "scl")
            record.fov = root.fov
            record.op = root.op
        }

        function saveVector(record, key) {
            var v = current(key)
            var stored = record[key]
            if (!stored || !same(stored, v))
                record[key] = vector(v)
        }

        function target(key, v) {
            var last = targets[key]
            if (last !== null && same(last, v))
                return
            var copy = vector(v)
            a[key] = copy
            targets[key] = copy
        }

        function setGroup(group) {
            if (groupSet && root.group === group)
                return
            root.group = group
            groupSet = true
        }

        // The studio's getState, through its shortcut for the lookup that
        // every node state makes on every change.
        function stateRecord(name) {
            if (!root.kinoset)
                return null
            if (typeof root.kinoset._stateRecord === "function")
                return root.kinoset._stateRecord(name)
            return root.kinoset.getState(name)
        }

        function isCurrent() {
            return !root.kinoset || root.kinoset.nodes === d.nodes
        }

        function setDirty() {
            if (!root.inited || a.running)
                return
            root.dirty = true
            if (root.stateNode)
                root.state.dirty = true
        }

        function updatePos(v) {
            setDirty()
            if (root.inited && root.node)
                root.node.position = add(root.pos0, v, root.scalePos)
        }

        function updateRot(v) {
            setDirty()
            if (root.inited && root.node)
                root.node.rotation = Scene3DUtils.eulerAnglesToQuaternion(add(root.rot0, v, root.scaleRot))
        }

        function updateScl(v) {
            setDirty()
            if (root.inited && root.node)
                root.node.scale = mul(root.scl0, v)
        }

        // The field of view and the opacity are absolute: the bases take no part.
        function updateFov(v) {
            setDirty()
            if (root.inited && root.node && root.node.camera)
                root.node.camera.fov = v
        }

        function updateOp(v) {
            setDirty()
            if (root.inited && root.node)
                root.node.opacity = v
        }

        function applyAll() {
            updatePos(root.pos)
            updateRot(root.rot)
            updateScl(root.scl)
            updateFov(root.fov)
            updateOp(root.op)
        }

        function vector(v) {
            return Qt.vector3d(v.x, v.y, v.z)
        }

        function add(a, b, c) {
            return Qt.vector3d(a.x + b.x * c, a.y + b.y * c, a.z + b.z * c)
        }

        function mul(a, b) {
            return Qt.vector3d(a.x * b.x, a.y * b.y, a.z * b.z)
        }

        function same(a, b) {
            return a.x === b.x && a.y === b.y && a.z === b.z
        }

        function connect() {
            nodes = root.kinoset ? root.kinoset.nodes : null
            if (root.kinoset)
                root.kinoset.updateState.connect(root.updateState)
            controller = root.node ? root.node.animationController : null
            if (controller)
                controller.animationStateChanged.connect(root.afterAnimation)
            else
                deferred.start()
        }

        function disconnect() {
            if (root.kinoset)
                root.kinoset.updateState.disconnect(root.updateState)
            if (controller)
                controller.animationStateChanged.disconnect(root.afterAnimation)
        }
    }

    onPosChanged: {
        d.now.pos = null
        d.updatePos(pos)
    }
    onRotChanged: {
        d.now.rot = null
        d.updateRot(rot)
    }
    onSclChanged: {
        d.now.scl = null
        d.updateScl(scl)
    }
    onPos0Changed: d.now.pos0 = null
    onRot0Changed: d.now.rot0 = null
    onScl0Changed: d.now.scl0 = null
    onFovChanged: d.updateFov(fov)
    onOpChanged: d.updateOp(op)

    Component.onCompleted: d.connect()
    Component.onDestruction: d.disconnect()

    // The single afterAnimation of a node without a controller, once the
    // work that created this node state has finished; a timer, unlike a
    // queued call, goes away with the node state.
    Timer {
        id: deferred
        interval: 0
        onTriggered: root.afterAnimation()
    }

    ParallelAnimation {
        id: a

        property vector3d pos
        property vector3d rot
        property vector3d scl
        property real fov
        property real op
        readonly property int easingType: root.group && root.group.transition_type ? root.group.transition_type : 0

        alwaysRunToEnd: true
        onRunningChanged: {
            if (root.group)
                root.group.setStateRunning(running)
        }

        PropertyAnimation {
            target: root; property: "pos"; to: a.pos
            duration: root.group ? root.group.currentTransitionDuration : 0
            easing.type: a.easingType
        }
        PropertyAnimation {
            target: root; property: "rot"; to: a.rot
            duration: root.group ? root.group.currentTransitionDuration : 0
            easing.type: a.easingType
        }
        PropertyAnimation {
            target: root; property: "scl"; to: a.scl
            duration: root.group ? root.group.currentTransitionDuration : 0
            easing.type: a.easingType
        }
        PropertyAnimation {
            target: root; property: "fov"; to: a.fov
            duration: root.group ? root.group.currentTransitionDuration : 0
            easing.type: a.easingType
        }
        PropertyAnimation {
            target: root; property: "op"; to: a.op
            duration: root.group ? root.group.currentOpacityDuration : 0
            easing.type: a.easingType
        }
    }
}
