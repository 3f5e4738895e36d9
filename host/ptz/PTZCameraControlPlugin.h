#ifndef KINOSET_PTZCAMERACONTROLPLUGIN_H
#define KINOSET_PTZCAMERACONTROLPLUGIN_H

#include <QQmlExtensionPlugin>

// The plug-in of "PTZCameraControl 1.0": the FreeD tracker `PTZCamera` and
// the head's command side `PTZControl`, and `FreeDSender` for tests and demos.
class PTZCameraControlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // KINOSET_PTZCAMERACONTROLPLUGIN_H
