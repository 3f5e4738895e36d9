#ifndef KINOSET_JOYSTICKAXIS_H
#define KINOSET_JOYSTICKAXIS_H

#include <QObject>

// One axis of a game controller: `value` is the deflection as a fraction of
// full deflection with its sign (-1 to 1), `active` whether the controller
// has this axis in use (it has left its rest position since the controller
// was connected).
class JoystickAxis : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged FINAL)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged FINAL)

public:
    explicit JoystickAxis(QObject *parent = nullptr);

    double value() const { return m_value; }
    bool active() const { return m_active; }

    void setValue(double value);
    void setActive(bool active);
    // Back to rest, as when no controller is connected.
    void reset();

signals:
    void valueChanged();
    void activeChanged();

private:
    double m_value = 0;
    bool m_active = false;
};

#endif // KINOSET_JOYSTICKAXIS_H
