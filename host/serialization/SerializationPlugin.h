#ifndef KINOSET_SERIALIZATIONPLUGIN_H
#define KINOSET_SERIALIZATIONPLUGIN_H

#include <QQmlExtensionPlugin>

// The plug-in of "Serialization 1.0": registers the `Serialization` singleton.
class SerializationPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // KINOSET_SERIALIZATIONPLUGIN_H
