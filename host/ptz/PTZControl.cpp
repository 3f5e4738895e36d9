/*
 * Holds the commanded velocities and derives the moving state from them. Each velocity setter
 * cleans its input, ignores an unchanged value, stores and announces the rest, and then lets
 * updateMoving() compare the state before and after. The enabled flag is stored separately and
 * does not alter the velocities.
 */
#include "PTZControl.h"

#include "PTZLimits.h"

#include <cmath>

PTZControl::PTZControl(QObject *parent)
    : QObject(parent)
    , m_limits(new PTZLimits(this))
{
}

void PTZControl::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

// A velocity that is not a number would leave a head in an undefined motion;
// it stops the axis instead.
qreal PTZControl::finite(qreal velocity)
{
    return std::isfinite(velocity) ? velocity : 0.0;
}

void PTZControl::setPanVelocity(qreal velocity)
{
    // Has to come before the comparison: NaN is unequal even to itself, so it would pass as a
    // change every time.
    velocity = finite(velocity);
    if (m_panVelocity == velocity)
        return;
    const bool wasMoving = isMoving();
    m_panVelocity = velocity;
    emit panVelocityChanged();
    updateMoving(wasMoving);
}

void PTZControl::setTiltVelocity(qreal velocity)
{
    velocity = finite(velocity);
    if (m_tiltVelocity == velocity)
        return;
    const bool wasMoving = isMoving();
    m_tiltVelocity = velocity;
    emit tiltVelocityChanged();
    updateMoving(wasMoving);
}

void PTZControl::setZoomVelocity(qreal velocity)
{
    velocity = finite(velocity);
    if (m_zoomVelocity == velocity)
        return;
    const bool wasMoving = isMoving();
    m_zoomVelocity = velocity;
    emit zoomVelocityChanged();
    updateMoving(wasMoving);
}

bool PTZControl::isMoving() const
{
    return m_panVelocity != 0.0 || m_tiltVelocity != 0.0 || m_zoomVelocity != 0.0;
}

void PTZControl::stop()
{
    // With pan at 10 and tilt at 5, the pan call leaves the head moving and the tilt call emits
    // movingChanged, once.
    setPanVelocity(0.0);
    setTiltVelocity(0.0);
    setZoomVelocity(0.0);
}

void PTZControl::updateMoving(bool wasMoving)
{
    if (isMoving() != wasMoving)
        emit movingChanged();
}
