#ifndef KINOSET_JOYSTICKSPLUGIN_H
#define KINOSET_JOYSTICKSPLUGIN_H

#include <QQmlExtensionPlugin>

// The plug-in of "Joysticks 1.0": registers `Joystick` and its parts.
class JoysticksPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // KINOSET_JOYSTICKSPLUGIN_H
