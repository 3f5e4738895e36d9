/*
 * Poses a node by sampling up to three independent key lists at one time. For each list a binary
 * search finds the key interval, and the keys' interpolation mode then decides how its two ends
 * are combined. Times outside the keys hold the first or last value.
 */
#include "TrackChannel.h"

#include "Node.h"

#include <algorithm>

namespace {

// Index of the key interval holding t: keys k and k + 1 with
// times[k] <= t < times[k + 1]; -1 before the first key, last index after
// the last one.
int intervalAt(const QVector<double> &times, double t)
{
    // The search needs ascending times. With times 0, 100, 200 and t = 100 it stops at index 2,
    // giving interval 1: a key takes effect exactly at its own time.
    auto it = std::upper_bound(times.begin(), times.end(), t);
    return int(it - times.begin()) - 1;
}

QVector3D mix(const QVector3D &a, const QVector3D &b, float s)
{
    return a + (b - a) * s;
}

QQuaternion mix(const QQuaternion &a, const QQuaternion &b, float s)
{
    return QQuaternion::slerp(a, b, s);
}

// A spline sums quaternions component by component, which loses unit length, so the result is
// normalized to stay a rotation. The vector overload returns its input, letting one template serve
// both.
QQuaternion normalizedValue(const QQuaternion &q)
{
    return q.normalized();
}

QVector3D normalizedValue(const QVector3D &v)
{
    return v;
}

// Needs at least one key, since the ends read first() and last(); apply() checks this beforehand.
template <typename T>
T sample(const TrackChannel::Keys<T> &keys, double t)
{
    const int n = keys.times.size();
    const int k = intervalAt(keys.times, t);
    if (k < 0)
        return keys.values.first();
    if (k >= n - 1)
        return keys.values.last();
    const double t0 = keys.times.at(k);
    const double t1 = keys.times.at(k + 1);
    const double span = t1 - t0;
    const float s = span > 0 ? float((t - t0) / span) : 0.f;
    switch (keys.interpolation) {
    case TrackChannel::Step:
        return keys.values.at(k);
    case TrackChannel::Linear:
        return mix(keys.values.at(k), keys.values.at(k + 1), s);
    case TrackChannel::CubicSpline: {
        // Hermite spline with tangents per second over an interval in ms.
        const float td = float(span / 1000.0);
        const float s2 = s * s;
        const float s3 = s2 * s;
        // Halfway (s = 0.5) the two values weigh 0.5 each and the tangents 0.125 and -0.125 times
        // td.
        const T value = keys.values.at(k) * (2 * s3 - 3 * s2 + 1)
            + keys.outTangents.at(k) * (td * (s3 - 2 * s2 + s))
            + keys.values.at(k + 1) * (-2 * s3 + 3 * s2)
            + keys.inTangents.at(k + 1) * (td * (s3 - s2));
        return normalizedValue(value);
    }
    }
    return keys.values.at(k);
}

template <typename T>
double lastKeyTime(const TrackChannel::Keys<T> &keys)
{
    return keys.times.isEmpty() ? 0 : keys.times.last();
}

} // namespace

void TrackChannel::apply(double t) const
{
    if (!node)
        return;
    // A path without keys passes the node's current value back, so one call sets all three.
    node->setTransform(position.isEmpty() ? node->position() : sample(position, t),
                       rotation.isEmpty() ? node->rotation() : sample(rotation, t),
                       scale.isEmpty() ? node->scale() : sample(scale, t));
}

double TrackChannel::lastTime() const
{
    return std::max({lastKeyTime(position), lastKeyTime(rotation), lastKeyTime(scale)});
}
