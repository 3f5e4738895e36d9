#include "HostServices.h"

#include "DebugLog.h"
#include "MessageLog.h"
#include "Mixer.h"

#include <QCoreApplication>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSurfaceFormat>

namespace HostServices {

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}

void install(QQmlEngine *engine)
{
    auto *log = new DebugLog(engine);
    auto *mixer = new Mixer(engine);
    engine->rootContext()->setContextProperty(QStringLiteral("hostLog"), log);
    engine->rootContext()->setContextProperty(QStringLiteral("mixer"), mixer);
    auto *messages = new MessageLog(engine);
    messages->install();
    engine->rootContext()->setContextProperty(QStringLiteral("hostMessages"), messages);

    // `p` must be callable as a plain function from every document, which a
    // context property cannot be; a global function can, as long as it is
    // installed before the first component freezes the global object.
    QJSValue wrap = engine->evaluate(QStringLiteral(
        "(function(log) { return function p(message, value, depth) {"
        "  log.print(message, value, depth === undefined ? 1 : depth, arguments.length > 1);"
        "}; })"));
    engine->globalObject().setProperty(QStringLiteral("p"), wrap.call({ engine->newQObject(log) }));
}

} // namespace HostServices
