/*
 * Offers QML quaternion and vector arithmetic through an object without state of its own, which
 * create() makes as a child of the engine.
 */
#include "Scene3DUtils.h"

#include <QQmlEngine>

Scene3DUtils::Scene3DUtils(QObject *parent)
    : QObject(parent)
{
}

QObject *Scene3DUtils::create(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(scriptEngine)
    return new Scene3DUtils(engine);
}

QVector3D Scene3DUtils::quaternionToEulerAngles(const QQuaternion &q) const
{
    return q.toEulerAngles();
}

QQuaternion Scene3DUtils::eulerAnglesToQuaternion(const QVector3D &angles) const
{
    return QQuaternion::fromEulerAngles(angles);
}

QVector3D Scene3DUtils::interpolatePosition(const QVector3D &a, const QVector3D &b, qreal t) const
{
    // t isn't clamped: from x = 2 to x = 6, t = 0.25 gives 3 and t = 1.5 gives 8.
    return a + (b - a) * float(t);
}

QQuaternion Scene3DUtils::interpolateRotation(const QQuaternion &a, const QQuaternion &b, qreal t) const
{
    // Unlike interpolatePosition(), slerp() stops at the ends: t below 0 gives a, above 1 gives b.
    return QQuaternion::slerp(a, b, float(t));
}

QVector3D Scene3DUtils::addPosition(const QVector3D &p, const QVector3D &v, qreal dt) const
{
    return p + v * float(dt);
}

// Yaw turns about the scene's vertical axis, pitch about the camera's own x
// axis, so a level camera stays level (no roll creeps in).
QQuaternion Scene3DUtils::rotateCamera(const QQuaternion &q, const QVector3D &w, qreal dt) const
{
    const QQuaternion yaw = QQuaternion::fromAxisAndAngle(0, 1, 0, float(w.y() * dt));
    const QQuaternion pitch = QQuaternion::fromAxisAndAngle(1, 0, 0, float(w.x() * dt));
    // The rightmost factor acts first. Normalising keeps rounding errors from piling up when the
    // result is fed back in step after step.
    return (yaw * q * pitch).normalized();
}
