/*
 * Makes RpcBinding creatable in QML under the given module URI.
 */
#include "RpcPlugin.h"

#include "RpcBinding.h"

#include <QtQml>

void RpcPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<RpcBinding>(uri, 1, 0, "RpcBinding");
}
