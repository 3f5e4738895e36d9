#ifndef KINOSET_JOYSTICKBUTTON_H
#define KINOSET_JOYSTICKBUTTON_H

#include <QObject>

// One button of a game controller: `state` is true while it is pressed.
class JoystickButton : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool state READ state NOTIFY stateChanged FINAL)

public:
    explicit JoystickButton(QObject *parent = nullptr) : QObject(parent) {}

    bool state() const { return m_state; }
    void setState(bool state)
    {
        if (m_state == state)
            return;
        m_state = state;
        emit stateChanged();
    }

signals:
    void stateChanged();

private:
    bool m_state = false;
};

#endif // KINOSET_JOYSTICKBUTTON_H
