#pragma once

#include <QQuaternion>
#include <QVector3D>
#include <QVector>

class Node;

// Keyframes that one track applies to one node: times in milliseconds,
// values in scene space. Cubic spline keys carry in- and out-tangents per
// second, as glTF stores them.
struct TrackChannel
{
    enum Interpolation { Linear, Step, CubicSpline };

    template <typename T>
    struct Keys
    {
        Interpolation interpolation = Linear;
        QVector<double> times;
        QVector<T> values;
        QVector<T> inTangents;   // CubicSpline only
        QVector<T> outTangents;  // CubicSpline only
        bool isEmpty() const { return times.isEmpty(); }
    };

    Node *node = nullptr;
    Keys<QVector3D> position;
    Keys<QQuaternion> rotation;
    Keys<QVector3D> scale;

    // Poses the node at time t (ms); paths without keys are left alone.
    void apply(double t) const;
    double lastTime() const;
};
