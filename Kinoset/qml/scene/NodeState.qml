import QtQuick 2.0
import Scene3D 1.0
import Kinoset 1.0
import QtQuickUtils 1.0
import QtQml 2.2
import "utils"
import "studio/Order.js" as Order
import "studio/NodeFollow.js" as NodeFollow

// Ties one controllable scene node to the states of the set: it holds the
// node's offsets relative to the base pose of the loaded state, writes base
// plus offset into the node, saves the offsets into the state it leaves and
// loads those of the state it enters, animated or at once.
Object {
    id: root

    // The scene node that the offsets pose.
    property Node node
    // The studio whose states the node follows.
    property QtObject kinoset: null
    // True when the offsets belong to each state, false when every state shares them.
    property bool local: false
    // Position in thousands of scene units (scalePos), angles in degrees.
    property vector3d pos: Qt.vector3d(0, 0, 0)
    property vector3d rot: Qt.vector3d(0, 0, 0)
    property vector3d scl: Qt.vector3d(1, 1, 1)
    property real op: 1.0
    property real fov: 0.0
    // The base pose of the loaded state.
    property vector3d pos0: Qt.vector3d(0, 0, 0)
    property vector3d rot0: Qt.vector3d(0, 0, 0)
    property vector3d scl0: Qt.vector3d(1, 1, 1)
    property real op0: 1.0
    property real fov0: 0.0
    // The state node record loaded (the offsets belong to it), and its state record.
    property var stateNode: null
    property var state: []
    // Scene units per position offset unit, degrees per angle offset unit.
    readonly property real scalePos: 1000
    readonly property real scaleRot: 1
    // Set at the end of the first load; then set while offsets changed outside
    // an animation have not been flushed.
    property bool inited: false
    property bool dirty: false
    // The group whose change animates the node state; it gets the animation's running flag.
    property var group: kinoset
    // For the studio's change of all its node states (NodeRecords.js,
    // updateNodeStates) and the rule of NodeFollow.js: `loaded` is the
    // entry's values as loaded while the node state shows them unchanged,
    // null otherwise;
    // `followed` tells that it took part in the last change with
    // transitions without moving; `group` is the group last given.
    property var _shown: ({ loaded: null, followed: false, group: null, name: undefined })

    function updateState(name, enableTransitions) {
        if (!d.isCurrent())
            return
        d.change(d.stateRecord(name), enableTransitions)
    }

    // The studio's change of all its node states, with the record entered
    // looked up once: a node state whose pose is the same in the state it
    // shows and the state entered only takes the new record (see
    // d.follows). True when the record has an entry for this node, that is
    // when updateState would have started the animation of a change with
    // transitions; the studio then keeps the group's running flag for the
    // change's duration, also when no node state moves.
    // `group` is the group whose change it is, which runs the animation.
    function _changeState(record, enableTransitions, group) {
        var entry = record && record.nodes && node ? Order.own(record.nodes, d.nodeName) : undefined
        if (!d.follows(record, entry, enableTransitions, group))
            d.change(record, enableTransitions, group)
        return !!entry
    }

    // The deferred afterAnimation, run by the studio.
    function _runDeferred() {
        d.runDeferred()
    }

    function update() {
        if (!dirty)
            return
        if (kinoset)
            kinoset.updateNodeState(root)
        dirty = false
        // The offsets are no longer those of the entry as loaded.
        d.loaded = null
        _shown.loaded = null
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
        if (!inited)
            d.poseMissed = true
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
        // studio deletes replaced node states only later, so until then a
        // replaced one must neither load states nor pose its node.
        property var nodes: null
        property QtObject controller: null
        // The pose animation, made when a change first animates this node
        // state (most node states of a large set never move).
        property QtObject animation: null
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
        // The values of the entry last loaded, as they were then (the
        // entry's own members may be replaced later).
        property var loaded: null
        // Set when the node's track posed it before the first load.
        property bool poseMissed: false
        // The link of the studio that owns the node state; null when its
        // group is no studio (it then listens to the group's updateState).
        readonly property QtObject link: root.kinoset && root.kinoset._link ? root.kinoset._link : null
        // True when the studio hands every change to its node states itself
        // (_changeState), instead of each listening to its updateState.
        property bool dispatched: false
        property bool linkReported: false
        // Set while the single deferred afterAnimation of a node without a
        // controller waits: the studio runs those of all its node states
        // once the work at hand has finished; a node state of its own makes
        // a timer for it.
        property bool deferredPending: false

        function defer() {
            deferredPending = true
            if (dispatched)
                link.deferPose(root)
            else
                deferredComponent.createObject(root).start()
        }

        function runDeferred() {
            if (!deferredPending)
                return
            deferredPending = false
            root.afterAnimation()
        }

        function animating() {
            return animation !== null && animation.running
        }

        // Whether the offsets take part in a change that runs: its own
        // animation, or the change with transitions it followed without
        // moving (the studio's pose clock runs for that change).
        function inChange() {
            return animating() || (root._shown.followed && link !== null && link.posing)
        }

        function makeAnimation() {
            if (animation === null) {
                animation = animationComponent.createObject(root)
                // Held with the objects declared inside, like them.
                var held = Order.copy(root._data)
                held.push(animation)
                root._data = held
            }
            return animation
        }

        function change(record, enableTransitions, group) {
            root._shown.followed = false
            root._shown.loaded = null
            if (animating())
                animation.complete()
            if (root.stateNode)
                save(root.stateNode)
            root.update()
            var entry = record && record.nodes && root.node ? Order.own(record.nodes, nodeName) : undefined
            // Without an entry the node state goes on showing the record
            // it loaded, which a later change may pass by again.
            if (!entry) {
                settle(false)
                return
            }
            load(record, entry, enableTransitions, group)
        }

        // A node state that shows its record unchanged and whose values are
        // those of the entry entered only takes the new record; one whose
        // state entered has no entry for its node stays as it is (the rule
        // is NodeFollow.js, which the studio's change asks too).
        function follows(record, entry, enableTransitions, changing) {
            var group = enableTransitions ? changeGroup(changing) : null
            return take(NodeFollow.verdict(root._shown, entry, enableTransitions, group), record, entry,
                        enableTransitions, group)
        }

        function take(verdict, record, entry, enableTransitions, group) {
            if (verdict === NodeFollow.Changes)
                return false
            if (verdict === NodeFollow.Stays) {
                root._shown.followed = false
                return true
            }
            root.state = record
            root.stateNode = entry
            if (verdict & NodeFollow.Remembers) {
                loaded = NodeFollow.snapshot(entry)
                root._shown.loaded = loaded
            }
            root._shown.followed = !!enableTransitions
            if (verdict & NodeFollow.Regroups)
                setGroup(group)
            return true
        }

        // The group whose change animates the node state: the one given,
        // else the studio's current group.
        function changeGroup(given) {
            return given ? given : root.kinoset.currentStateGroup
        }

        function load(record, entry, enableTransitions, group) {
            root.state = record
            root.stateNode = entry
            loaded = NodeFollow.snapshot(entry)
            loadVector("pos0", entry.pos0)
            loadVector("rot0", entry.rot0)
            loadVector("scl0", entry.scl0)
            if (root.fov0 !== entry.fov0)
                root.fov0 = entry.fov0
            if (root.op0 !== entry.op0)
                root.op0 = entry.op0

            if (enableTransitions) {
                setGroup(changeGroup(group))
                var a = makeAnimation()
                target("pos", entry.pos)
                target("rot", entry.rot)
                target("scl", entry.scl)
                if (a.fov !== entry.fov)
                    a.fov = entry.fov
                if (a.op !== entry.op)
                    a.op = entry.op
                a.start()
            } else {
                loadVector("pos", entry.pos)
                loadVector("rot", entry.rot)
                loadVector("scl", entry.scl)
                if (root.fov !== entry.fov)
                    root.fov = entry.fov
                if (root.op !== entry.op)
                    root.op = entry.op
            }
            var first = !root.inited
            root.inited = true
            // A node without a controller gets its offsets from the single
            // deferred afterAnimation; when that ran before this first load
            // (node states made anew while their groups kept their states),
            // the loaded offsets would otherwise not reach the node until
            // they change.
            if (first && !controller && !deferredPending && !animating())
                applyAll()
            // A track that posed the node before this first load (the
            // studio loads its node states once its groups have selected
            // their states) gets the offsets laid over its pose now.
            else if (first && controller && poseMissed)
                root.afterAnimation()
            root._shown.loaded = animating() || root.dirty ? null : loaded
        }

        // The animation has started or stopped: the studio may pass the
        // node state by again once it shows its record unchanged.
        function settle(running) {
            root._shown.loaded = !running && root.inited && !root.dirty ? loaded : null
        }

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
        function loadVector(key, v) {
            if (!same(current(key), v))
                root[key] = vector(v)
        }

        // Writes copies of the offsets into the record the node state
        // leaves, where they differ from what the record holds.
        // The studio learns of every value that changes, for its save.
        function save(record) {
            var changed = saveVector(record, "pos")
            changed = saveVector(record, "rot") || changed
            changed = saveVector(record, "scl") || changed
            if (record.fov !== root.fov || record.op !== root.op)
                changed = true
            record.fov = root.fov
            record.op = root.op
            if (changed && link)
                link.controlChanged()
        }

        function saveVector(record, key) {
            var v = current(key)
            var stored = record[key]
            if (stored && same(stored, v))
                return false
            record[key] = vector(v)
            return true
        }

        function target(key, v) {
            var last = targets[key]
            if (last !== null && same(last, v))
                return
            var copy = vector(v)
            animation[key] = copy
            targets[key] = copy
        }

        function setGroup(group) {
            if (groupSet && root.group === group)
                return
            root.group = group
            groupSet = true
            root._shown.group = group
        }

        // The state record of name: from the owning studio, or from the
        // getState of a group of the host's.
        function stateRecord(name) {
            if (!root.kinoset)
                return null
            return link ? link.stateRecord(name) : root.kinoset.getState(name)
        }

        function isCurrent() {
            return !root.kinoset || root.kinoset.nodes === d.nodes
        }

        function setDirty() {
            if (!root.inited)
                return
            // Marks nothing during a change; a node state that did not move
            // then no longer shows its record unchanged.
            root._shown.loaded = null
            if (inChange()) {
                if (!animating())
                    loaded = null
                return
            }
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
            root._shown.name = nodeName
            dispatched = link !== null
            if (root.kinoset && !dispatched && !linkReported) {
                linkReported = true
                console.warn("NodeState '" + nodeName + "': its group gives no studio link; it follows the group's changes on its own")
            }
            if (root.kinoset && !dispatched)
                root.kinoset.updateState.connect(root.updateState)
            controller = root.node ? root.node.animationController : null
            if (controller)
                controller.animationStateChanged.connect(root.afterAnimation)
            else
                defer()
        }

        function disconnect() {
            if (root.kinoset && !dispatched)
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

    // Set as the node state goes: the studio's deferred work skips it then
    // without calling into it (a call into a document that is going
    // evaluates nothing and only warns).
    property bool _gone: false

    Component.onCompleted: d.connect()
    Component.onDestruction: {
        _gone = true
        d.disconnect()
    }

    // The single afterAnimation of a node without a controller, once the
    // work that created this node state has finished; a timer, unlike a
    // queued call, goes away with the node state.
    Component {
        id: deferredComponent

        Timer {
            interval: 0
            onTriggered: {
                d.runDeferred()
                destroy()
            }
        }
    }

    Component {
        id: animationComponent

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
                d.settle(running)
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
}
