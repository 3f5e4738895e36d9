/*
 * Passes construction to Qt's extension plug-in base and registers no types.
 */
#include "QmlPlugin.h"

QmlPlugin::QmlPlugin(QObject *parent)
    : QQmlExtensionPlugin(parent)
{
}

QmlPlugin::~QmlPlugin() = default;

void QmlPlugin::registerTypes(const char *uri)
{
    Q_UNUSED(uri)
}
