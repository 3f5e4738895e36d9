/*
 * Registers the module's QML types, all as version 1.0, under the URI that the engine passes in.
 */
#include "PTZCameraControlPlugin.h"

#include "FreeDSender.h"
#include "PTZCamera.h"
#include "PTZConnection.h"
#include "PTZControl.h"
#include "PTZLimits.h"

#include <QtQml>

void PTZCameraControlPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<PTZCamera>(uri, 1, 0, "PTZCamera");
    // Registering the type lets QML resolve properties such as connection.address, while writing
    // PTZConnection {} in a document fails with the text given here.
    qmlRegisterUncreatableType<PTZConnection>(uri, 1, 0, "PTZConnection",
                                              QStringLiteral("a PTZCamera's connection is its own"));
    qmlRegisterType<PTZControl>(uri, 1, 0, "PTZControl");
    qmlRegisterUncreatableType<PTZLimits>(uri, 1, 0, "PTZLimits",
                                          QStringLiteral("a PTZControl's limits are its own"));
    // Beyond the host's interface: a report sender for tests and demos.
    qmlRegisterType<FreeDSender>(uri, 1, 0, "FreeDSender");
}
