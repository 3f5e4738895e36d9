/*
 * Presents one Qt Gamepad controller as five axes and eleven buttons that live as long as the
 * Joystick. rebind() picks the device for m_index at construction, on an index change and when the
 * manager's list changes, and connectGamepad() wires the device's signals straight into the axis
 * and button objects. QML can hold on to those objects, since only the QGamepad behind them is
 * swapped. setAxis() and setButton() write into the same objects, so the latest input wins,
 * whatever its source.
 */
#include "Joystick.h"

#include "JoystickAxis.h"
#include "JoystickButton.h"

#include <QGamepad>
#include <QGamepadManager>

Joystick::Joystick(QObject *parent)
    : QObject(parent)
    , m_x(new JoystickAxis(this))
    , m_y(new JoystickAxis(this))
    , m_z(new JoystickAxis(this))
    , m_rX(new JoystickAxis(this))
    , m_rZ(new JoystickAxis(this))
{
    for (int i = 0; i < buttonCount; ++i)
        m_buttons << new JoystickButton(this);
    QGamepadManager *manager = QGamepadManager::instance();
    connect(manager, &QGamepadManager::connectedGamepadsChanged, this, &Joystick::rebind);
    // The manager's signal reports later changes; controllers that are already known are picked up
    // here.
    rebind();
}

Joystick::~Joystick() = default;

void Joystick::setIndex(int index)
{
    if (m_index == index)
        return;
    // Not range-checked: an index without a controller is kept and takes effect once enough of
    // them are connected.
    m_index = index;
    rebind();
    emit indexChanged();
}

bool Joystick::connected() const
{
    return m_gamepad && m_gamepad->isConnected();
}

QString Joystick::name() const
{
    return m_gamepad ? m_gamepad->name() : QString();
}

QQmlListProperty<JoystickButton> Joystick::buttons()
{
    // With just a count and an at function, the list is read-only from QML.
    return QQmlListProperty<JoystickButton>(this, nullptr, &Joystick::buttonListCount, &Joystick::buttonAt);
}

int Joystick::buttonListCount(QQmlListProperty<JoystickButton> *list)
{
    return static_cast<Joystick *>(list->object)->m_buttons.size();
}

JoystickButton *Joystick::buttonAt(QQmlListProperty<JoystickButton> *list, int index)
{
    const auto &buttons = static_cast<Joystick *>(list->object)->m_buttons;
    return index >= 0 && index < buttons.size() ? buttons.at(index) : nullptr;
}

// Follows the index-th connected controller: a controller plugged in or out
// changes which one that is.
void Joystick::rebind()
{
    const QList<int> ids = QGamepadManager::instance()->connectedGamepads();
    if (m_count != ids.size()) {
        m_count = ids.size();
        emit countChanged();
    }
    // The list holds device ids, not positions. With ids 3 and 7, index 1 selects device 7; if 3
    // is then unplugged the list is just 7, index 1 is out of range, and wanted becomes -1.
    const int wanted = m_index >= 0 && m_index < ids.size() ? ids.at(m_index) : -1;
    // The same device keeps its QGamepad, so values held at the moment survive another controller
    // coming or going.
    if (m_gamepad && m_gamepad->deviceId() == wanted)
        return;
    // Read before the delete, since connected() asks the old gamepad.
    const bool wasConnected = connected();
    // Deleting the old gamepad also ends its connections, so it can't write into the axes after
    // they are reset.
    delete m_gamepad;
    m_gamepad = nullptr;
    resetValues();
    if (wanted >= 0)
        connectGamepad(new QGamepad(wanted, this));
    // A swap from one controller to another signals too, because name shares this notify signal.
    if (wasConnected != connected() || wanted >= 0)
        emit connectedChanged();
}

void Joystick::connectGamepad(QGamepad *gamepad)
{
    m_gamepad = gamepad;
    connect(gamepad, &QGamepad::axisLeftXChanged, m_x, &JoystickAxis::setValue);
    connect(gamepad, &QGamepad::axisLeftYChanged, m_y, &JoystickAxis::setValue);
    // Each trigger reports 0 to 1, so R2 at 0.75 and L2 at 0.25 give 0.5, and both fully pressed
    // give 0.
    auto triggers = [this, gamepad] { m_z->setValue(gamepad->buttonR2() - gamepad->buttonL2()); };
    connect(gamepad, &QGamepad::buttonR2Changed, this, triggers);
    connect(gamepad, &QGamepad::buttonL2Changed, this, triggers);
    connect(gamepad, &QGamepad::axisRightYChanged, m_rX, &JoystickAxis::setValue);
    connect(gamepad, &QGamepad::axisRightXChanged, m_rZ, &JoystickAxis::setValue);
    // The position in this list is the button's index in QML: entry 4 is L1 and drives
    // m_buttons[4]. L2 and R2 are absent because their signals carry a double and feed the z axis.
    const QVector<void (QGamepad::*)(bool)> signals_{
        &QGamepad::buttonAChanged, &QGamepad::buttonBChanged, &QGamepad::buttonXChanged,
        &QGamepad::buttonYChanged, &QGamepad::buttonL1Changed, &QGamepad::buttonR1Changed,
        &QGamepad::buttonSelectChanged, &QGamepad::buttonStartChanged, &QGamepad::buttonL3Changed,
        &QGamepad::buttonR3Changed, &QGamepad::buttonGuideChanged};
    for (int i = 0; i < signals_.size() && i < m_buttons.size(); ++i)
        connect(gamepad, signals_.at(i), m_buttons.at(i), &JoystickButton::setState);
    connect(gamepad, &QGamepad::connectedChanged, this, &Joystick::connectedChanged);
}

void Joystick::resetValues()
{
    for (JoystickAxis *a : {m_x, m_y, m_z, m_rX, m_rZ})
        a->reset();
    for (JoystickButton *button : qAsConst(m_buttons))
        button->setState(false);
}

JoystickAxis *Joystick::axis(const QString &name) const
{
    if (name == QLatin1String("x"))
        return m_x;
    if (name == QLatin1String("y"))
        return m_y;
    if (name == QLatin1String("z"))
        return m_z;
    if (name == QLatin1String("rX"))
        return m_rX;
    if (name == QLatin1String("rZ"))
        return m_rZ;
    return nullptr;
}

bool Joystick::setAxis(const QString &name, double value)
{
    JoystickAxis *a = axis(name);
    if (!a) {
        qWarning("Joystick: no axis \"%s\" (the axes are x, y, z, rX, rZ)", qPrintable(name));
        return false;
    }
    // The axis clamps the value, so 1.5 is accepted and held as 1.
    a->setValue(value);
    return true;
}

bool Joystick::setButton(int index, bool pressed)
{
    if (index < 0 || index >= m_buttons.size()) {
        qWarning("Joystick: no button %d (buttons 0 to %d)", index, int(m_buttons.size()) - 1);
        return false;
    }
    m_buttons.at(index)->setState(pressed);
    return true;
}
