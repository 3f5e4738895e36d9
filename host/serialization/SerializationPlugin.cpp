/*
 * Registers Serialization as a version 1.0 QML singleton; the factory returns a parentless object
 * that the QML engine owns.
 */
#include "SerializationPlugin.h"

#include "Serialization.h"

#include <QtQml>

static QObject *createSerialization(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(engine)
    return new Serialization(scriptEngine);
}

void SerializationPlugin::registerTypes(const char *uri)
{
    qmlRegisterSingletonType<Serialization>(uri, 1, 0, "Serialization", createSerialization);
}
