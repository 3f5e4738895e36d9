import QtQuick 2.11
import QtTest 1.2
import Serialization 1.0
import Kinoset 1.0
import "qrc:/Kinoset/qml/scene" as Scene

TestCase {
    id: testCase
    name: "TransformSettings"

    Component { id: settingsComponent; Scene.TransformSettings {} }

    function create(properties) {
        return createTemporaryObject(settingsComponent, testCase, properties ? properties : {})
    }

    function values(settings) {
        return [settings.enabled, settings.offset.x, settings.offset.y, settings.scale, settings.rotation,
                settings.horizontalFlip, settings.verticalFlip]
    }

    function test_defaults() {
        compare(values(create()), [true, 0, 0, 100, 0, false, false])
    }

    function test_save() {
        var settings = create({ enabled: false, offset: Qt.vector2d(12, -7), scale: 80, rotation: 45,
                                horizontalFlip: true })
        var record = settings.save()
        compare(Object.keys(record), ["enabled", "offset", "scale", "rotation", "verticalFlip", "horizontalFlip"])
        compare(record.offset, Qt.vector2d(12, -7))
        // A record of its own: later changes leave it alone.
        settings.offset = Qt.vector2d(1, 1)
        compare(record.offset, Qt.vector2d(12, -7))
    }

    // [enabled, offset x, offset y, scale, rotation, horizontal flip, vertical flip]
    function test_load_data() {
        return [
            { tag: "no record", data: undefined, expected: [true, 0, 0, 100, 0, false, false] },
            { tag: "null", data: null, expected: [true, 0, 0, 100, 0, false, false] },
            { tag: "empty record", data: {}, expected: [true, 0, 0, 100, 0, false, false] },
            { tag: "disabled", data: { enabled: false }, expected: [false, 0, 0, 100, 0, false, false] },
            { tag: "scale 0 stays 0", data: { scale: 0 }, expected: [true, 0, 0, 0, 0, false, false] },
            { tag: "scale null", data: { scale: null }, expected: [true, 0, 0, 100, 0, false, false] },
            { tag: "offset as x, y from JSON", data: { offset: { x: 3, y: -4 } }, expected: [true, 3, -4, 100, 0, false, false] },
            { tag: "offset vector", data: { offset: Qt.vector2d(5, 6) }, expected: [true, 5, 6, 100, 0, false, false] },
            { tag: "offset not a point", data: { offset: "left", scale: 50 }, expected: [true, 0, 0, 50, 0, false, false] },
            { tag: "scale not a number", data: { scale: "big", rotation: 30 }, expected: [true, 0, 0, 100, 30, false, false] },
            { tag: "every member", data: { enabled: true, offset: { x: 1, y: 2 }, scale: 75, rotation: -90,
                                           verticalFlip: true, horizontalFlip: true },
              expected: [true, 1, 2, 75, -90, true, true] },
            { tag: "not a record", data: 42, expected: [true, 0, 0, 100, 0, false, false] }
        ]
    }

    function test_load(data) {
        // Loaded over values that differ from every default.
        var settings = create({ enabled: false, offset: Qt.vector2d(9, 9), scale: 10, rotation: 10,
                                horizontalFlip: true, verticalFlip: true })
        settings.load(data.data)
        compare(values(settings), data.expected)
    }

    function test_roundTrips_data() {
        return [
            { tag: "record", json: false },
            { tag: "through JSON text", json: true }
        ]
    }

    function test_roundTrips(data) {
        var source = create({ enabled: false, offset: Qt.vector2d(-20, 35.5), scale: 0, rotation: 270,
                              horizontalFlip: true, verticalFlip: false })
        var record = source.save()
        if (data.json)
            record = JSON.parse(Serialization.writeToJsonString(record))
        var target = create()
        target.load(record)
        compare(values(target), values(source))
    }

    function test_setDefault() {
        var settings = create()
        settings.load({ enabled: false, offset: { x: 4, y: 4 }, scale: 30, rotation: 10, horizontalFlip: true,
                        verticalFlip: true })
        settings.setDefault()
        compare(values(settings), [false, 0, 0, 100, 0, false, false])
    }
}
