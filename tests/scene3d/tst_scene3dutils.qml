import QtQuick 2.0
import QtTest 1.1
import Scene3D 1.0

TestCase {
    name: "Scene3DUtils"


    // q applied to v (QML's quaternion type has no vector product in Qt 5).
    function rotate(q, v) {
        var u = Qt.vector3d(q.x, q.y, q.z)
        var t = u.crossProduct(v).times(2)
        return v.plus(t.times(q.scalar)).plus(u.crossProduct(t))
    }
    function fuzzyVector(actual, expected, message) {
        fuzzyCompare(actual.x, expected.x, 1e-3, message)
        fuzzyCompare(actual.y, expected.y, 1e-3, message)
        fuzzyCompare(actual.z, expected.z, 1e-3, message)
    }

    function test_eulerRoundTrip_data() {
        return [
            { tag: "zero", angles: Qt.vector3d(0, 0, 0) },
            { tag: "yaw", angles: Qt.vector3d(0, 45, 0) },
            { tag: "negative yaw", angles: Qt.vector3d(0, -120, 0) },
            { tag: "pitch", angles: Qt.vector3d(30, 0, 0) },
            { tag: "all three", angles: Qt.vector3d(-20, 75, 10) },
        ]
    }

    function test_eulerRoundTrip(data) {
        var q = Scene3DUtils.eulerAnglesToQuaternion(data.angles)
        fuzzyVector(Scene3DUtils.quaternionToEulerAngles(q), data.angles)
    }

    function test_signConventions() {
        // A positive yaw turns the forward axis (+z) to the right (+x).
        var right = rotate(Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 90, 0)), Qt.vector3d(0, 0, 1))
        fuzzyVector(right, Qt.vector3d(1, 0, 0))
        // A positive pitch looks down.
        var down = rotate(Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(90, 0, 0)), Qt.vector3d(0, 0, 1))
        fuzzyVector(down, Qt.vector3d(0, -1, 0))
    }

    function test_interpolation() {
        var a = Qt.vector3d(0, 0, 0)
        var b = Qt.vector3d(2, 4, -6)
        fuzzyVector(Scene3DUtils.interpolatePosition(a, b, 0), a)
        fuzzyVector(Scene3DUtils.interpolatePosition(a, b, 1), b)
        fuzzyVector(Scene3DUtils.interpolatePosition(a, b, 0.5), Qt.vector3d(1, 2, -3))
        var qa = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 10, 0))
        var qb = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(0, 70, 0))
        fuzzyVector(Scene3DUtils.quaternionToEulerAngles(Scene3DUtils.interpolateRotation(qa, qb, 0)), Qt.vector3d(0, 10, 0))
        fuzzyVector(Scene3DUtils.quaternionToEulerAngles(Scene3DUtils.interpolateRotation(qa, qb, 1)), Qt.vector3d(0, 70, 0))
        fuzzyVector(Scene3DUtils.quaternionToEulerAngles(Scene3DUtils.interpolateRotation(qa, qb, 0.5)), Qt.vector3d(0, 40, 0))
    }

    function test_motion() {
        fuzzyVector(Scene3DUtils.addPosition(Qt.vector3d(1, 1, 1), Qt.vector3d(10, 0, -4), 0.5), Qt.vector3d(6, 1, -1))
        var q = Scene3DUtils.eulerAnglesToQuaternion(Qt.vector3d(10, 20, 0))
        var turned = Scene3DUtils.rotateCamera(q, Qt.vector3d(10, -40, 0), 0.5)
        fuzzyVector(Scene3DUtils.quaternionToEulerAngles(turned), Qt.vector3d(15, 0, 0))
    }
}
