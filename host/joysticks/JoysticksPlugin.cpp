/*
 * Registers the module's QML types; axes and buttons get a name for use as property types, but
 * creating one in QML fails with the given text.
 */
#include "JoysticksPlugin.h"

#include "Joystick.h"
#include "JoystickAxis.h"
#include "JoystickButton.h"

#include <QtQml>

void JoysticksPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<Joystick>(uri, 1, 0, "Joystick");
    qmlRegisterUncreatableType<JoystickAxis>(uri, 1, 0, "JoystickAxis", QStringLiteral("An axis belongs to a Joystick"));
    qmlRegisterUncreatableType<JoystickButton>(uri, 1, 0, "JoystickButton", QStringLiteral("A button belongs to a Joystick"));
}
