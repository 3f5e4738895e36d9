/*
 * Stores each limit and announces it only when it differs, which also ends binding loops. A
 * minimum is not compared with its maximum, so a range can be moved one end at a time: going from
 * 0..10 to 20..30 passes through 20..10.
 */
#include "PTZLimits.h"

PTZLimits::PTZLimits(QObject *parent)
    : QObject(parent)
{
}

void PTZLimits::setMinPanAngle(qreal value)
{
    if (m_minPanAngle == value)
        return;
    m_minPanAngle = value;
    emit minPanAngleChanged();
}

void PTZLimits::setMaxPanAngle(qreal value)
{
    if (m_maxPanAngle == value)
        return;
    m_maxPanAngle = value;
    emit maxPanAngleChanged();
}

void PTZLimits::setMinTiltAngle(qreal value)
{
    if (m_minTiltAngle == value)
        return;
    m_minTiltAngle = value;
    emit minTiltAngleChanged();
}

void PTZLimits::setMaxTiltAngle(qreal value)
{
    if (m_maxTiltAngle == value)
        return;
    m_maxTiltAngle = value;
    emit maxTiltAngleChanged();
}

void PTZLimits::setMinZoomValue(qreal value)
{
    if (m_minZoomValue == value)
        return;
    m_minZoomValue = value;
    emit minZoomValueChanged();
}

void PTZLimits::setMaxZoomValue(qreal value)
{
    if (m_maxZoomValue == value)
        return;
    m_maxZoomValue = value;
    emit maxZoomValueChanged();
}
