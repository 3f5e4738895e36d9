#pragma once

#include <QObject>
#include <QQuaternion>
#include <QVector3D>

class QJSEngine;
class QQmlEngine;

// Conversions and small motion helpers. Euler angles are in degrees, x
// pitch, y yaw, z roll, as QQuaternion::fromEulerAngles takes them.
class Scene3DUtils : public QObject
{
    Q_OBJECT

public:
    explicit Scene3DUtils(QObject *parent = nullptr);

    static QObject *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    Q_INVOKABLE QVector3D quaternionToEulerAngles(const QQuaternion &q) const;
    Q_INVOKABLE QQuaternion eulerAnglesToQuaternion(const QVector3D &angles) const;
    Q_INVOKABLE QVector3D interpolatePosition(const QVector3D &a, const QVector3D &b, qreal t) const;
    Q_INVOKABLE QQuaternion interpolateRotation(const QQuaternion &a, const QQuaternion &b, qreal t) const;
    // p moved by v per second over dt seconds.
    Q_INVOKABLE QVector3D addPosition(const QVector3D &p, const QVector3D &v, qreal dt) const;
    // q turned by w.x degrees of pitch and w.y degrees of yaw per second over
    // dt seconds; the roll stays.
    Q_INVOKABLE QQuaternion rotateCamera(const QQuaternion &q, const QVector3D &w, qreal dt) const;
};
