#ifndef KINOSET_JOYSTICK_H
#define KINOSET_JOYSTICK_H

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QVector>

class JoystickAxis;
class JoystickButton;
class QGamepad;

// A game controller read through Qt Gamepad: the `index`-th connected
// controller (0, the first, by default). Controllers plugged in or out while
// running are picked up; with none connected every value rests at 0 and
// every button is released.
//
// Axes: `x`, `y` the left stick (y positive pulled back), `z` the triggers
// (right minus left), `rX` the right stick's vertical, `rZ` its horizontal.
// Buttons: 0 A (south), 1 B (east), 2 X, 3 Y, 4 L1, 5 R1, 6 Select, 7 Start,
// 8 L3, 9 R3, 10 Guide.
//
// Test input (this stand-in's addition): setAxis(name, value) and
// setButton(index, pressed) put values in as a controller would, and hold
// them until the next report of a real controller or the next call.
class Joystick : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged FINAL)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged FINAL)
    Q_PROPERTY(QString name READ name NOTIFY connectedChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)
    Q_PROPERTY(QQmlListProperty<JoystickButton> buttons READ buttons CONSTANT FINAL)
    Q_PROPERTY(JoystickAxis *x READ x CONSTANT FINAL)
    Q_PROPERTY(JoystickAxis *y READ y CONSTANT FINAL)
    Q_PROPERTY(JoystickAxis *z READ z CONSTANT FINAL)
    Q_PROPERTY(JoystickAxis *rX READ rX CONSTANT FINAL)
    Q_PROPERTY(JoystickAxis *rZ READ rZ CONSTANT FINAL)

public:
    static const int buttonCount = 11;

    explicit Joystick(QObject *parent = nullptr);
    ~Joystick() override;

    int index() const { return m_index; }
    void setIndex(int index);
    bool connected() const;
    QString name() const;
    // Controllers connected now.
    int count() const { return m_count; }
    QQmlListProperty<JoystickButton> buttons();
    JoystickAxis *x() const { return m_x; }
    JoystickAxis *y() const { return m_y; }
    JoystickAxis *z() const { return m_z; }
    JoystickAxis *rX() const { return m_rX; }
    JoystickAxis *rZ() const { return m_rZ; }

    Q_INVOKABLE bool setAxis(const QString &name, double value);
    Q_INVOKABLE bool setButton(int index, bool pressed);

signals:
    void indexChanged();
    void connectedChanged();
    void countChanged();

private slots:
    void rebind();

private:
    void connectGamepad(QGamepad *gamepad);
    void resetValues();
    JoystickAxis *axis(const QString &name) const;

    static int buttonListCount(QQmlListProperty<JoystickButton> *list);
    static JoystickButton *buttonAt(QQmlListProperty<JoystickButton> *list, int index);

    int m_index = 0;
    int m_count = 0;
    QPointer<QGamepad> m_gamepad;
    QVector<JoystickButton *> m_buttons;
    JoystickAxis *m_x;
    JoystickAxis *m_y;
    JoystickAxis *m_z;
    JoystickAxis *m_rX;
    JoystickAxis *m_rZ;
};

#endif // KINOSET_JOYSTICK_H
