#ifndef KINOSET_QMLPLUGIN_H
#define KINOSET_QMLPLUGIN_H

#include <QQmlExtensionPlugin>

// The module's plug-in class. The components are documents of the resource
// tree and the engine resolves them by name, so nothing is registered here.
//
// The class carries no Q_PLUGIN_METADATA: the metadata block and the two
// plug-in exports are written by hand in PluginEntry.cpp, in the binary JSON
// form that the module's hosts read.
class QmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT

public:
    explicit QmlPlugin(QObject *parent = nullptr);
    ~QmlPlugin() override;

    void registerTypes(const char *uri) override;
};

#endif // KINOSET_QMLPLUGIN_H
