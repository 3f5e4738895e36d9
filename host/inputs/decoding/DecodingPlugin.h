/*
 * Declares the QML extension plug-in whose registerTypes() makes the VideoDecoding singleton
 * available to importing documents.
 */
#ifndef KINOSET_DECODINGPLUGIN_H
#define KINOSET_DECODINGPLUGIN_H

#include <QQmlExtensionPlugin>

class DecodingPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // KINOSET_DECODINGPLUGIN_H
