/*
 * Declares the QML extension plugin whose registerTypes() the engine calls on import.
 */
#pragma once

#include <QQmlExtensionPlugin>

class Scene3DPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};
