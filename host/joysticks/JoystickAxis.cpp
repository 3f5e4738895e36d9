#include "JoystickAxis.h"

#include <QtGlobal>
#include <cmath>

JoystickAxis::JoystickAxis(QObject *parent)
    : QObject(parent)
{
}

void JoystickAxis::setValue(double value)
{
    // A controller never reports more than full deflection; a broken one
    // gets no chance to send a node flying.
    if (!std::isfinite(value))
        value = 0;
    value = qBound(-1.0, value, 1.0);
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged();
    // Sticks rest at 0 give or take a little noise; past that the axis is
    // one the controller really has.
    if (std::fabs(value) > 0.05)
        setActive(true);
}

void JoystickAxis::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

void JoystickAxis::reset()
{
    setValue(0);
    setActive(false);
}
