/*
 * Declares the plugin class through which the QML engine registers this module's types.
 */
#ifndef QUICKUTILSPLUGIN_H
#define QUICKUTILSPLUGIN_H

#include <QQmlExtensionPlugin>

class QuickUtilsPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // QUICKUTILSPLUGIN_H
