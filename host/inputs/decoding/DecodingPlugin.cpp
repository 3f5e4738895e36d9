/*
 * Offers the process's one VideoDecoding object to QML as a singleton type, version 1.0.
 */
#include "DecodingPlugin.h"

#include "VideoDecoding.h"

#include <QQmlEngine>

static QObject *createVideoDecoding(QQmlEngine *, QJSEngine *)
{
    // The first call in the process also initialises GStreamer and installs the decoder hook.
    VideoDecoding *decoding = VideoDecoding::instance();
    // One for the process, shared by every engine.
    QQmlEngine::setObjectOwnership(decoding, QQmlEngine::CppOwnership);
    return decoding;
}

void DecodingPlugin::registerTypes(const char *uri)
{
    qmlRegisterSingletonType<VideoDecoding>(uri, 1, 0, "VideoDecoding", createVideoDecoding);
}
