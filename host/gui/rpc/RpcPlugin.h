#ifndef KINOSET_RPCPLUGIN_H
#define KINOSET_RPCPLUGIN_H

#include <QQmlExtensionPlugin>

// The plug-in of "Rpc 1.0": registers `RpcBinding`.
class RpcPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // KINOSET_RPCPLUGIN_H
