import QtQuick 2.0

// How a media node places the input picture on its surface: offset in
// pixels (y down), scale in percent, clockwise rotation in degrees and
// flips. The host keeps it in its project through save() and load().
QtObject {
    id: root

    property bool enabled: true
    property vector2d offset: Qt.vector2d(0, 0)
    property real scale: 100
    property real rotation: 0
    property bool horizontalFlip: false
    property bool verticalFlip: false

    // Everything but `enabled` back to its default.
    function setDefault() {
        offset = Qt.vector2d(0, 0)
        scale = 100
        rotation = 0
        horizontalFlip = false
        verticalFlip = false
    }

    function save() {
        return {
            enabled: enabled,
            offset: Qt.vector2d(offset.x, offset.y),
            scale: scale,
            rotation: rotation,
            verticalFlip: verticalFlip,
            horizontalFlip: horizontalFlip
        }
    }

    // Every value is worked out before the first is set, so a record that
    // does not fit changes nothing half way. A record that comes back from
    // the project's JSON holds the offset as { x, y }.
    function load(data) {
        var record = data && typeof data === "object" ? data : {}
        var values = {
            enabled: d.given(record.enabled) ? !!record.enabled : true,
            offset: d.vector(record.offset),
            scale: d.given(record.scale) ? d.number(record.scale, 100) : 100,
            rotation: record.rotation ? d.number(record.rotation, 0) : 0,
            horizontalFlip: d.given(record.horizontalFlip) ? !!record.horizontalFlip : false,
            verticalFlip: d.given(record.verticalFlip) ? !!record.verticalFlip : false
        }
        enabled = values.enabled
        offset = values.offset
        scale = values.scale
        rotation = values.rotation
        horizontalFlip = values.horizontalFlip
        verticalFlip = values.verticalFlip
    }

    // Its base, a plain QtObject, takes no declared children, so the
    // private state is held by a property of its own.
    property QtObject _d: QtObject {
        id: d

        function given(value) {
            return value !== undefined && value !== null
        }

        function number(value, fallback) {
            var n = Number(value)
            return isFinite(n) ? n : fallback
        }

        function vector(value) {
            if (!value || typeof value !== "object")
                return Qt.vector2d(0, 0)
            return Qt.vector2d(number(value.x, 0), number(value.y, 0))
        }
    }
}
