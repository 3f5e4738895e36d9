/*
 * Makes SceneView creatable in QML documents under version 1.0, and DebugRenderer known there only
 * as a type.
 */
#include "RenderTypes.h"

#include "DebugRenderer.h"
#include "SceneView.h"

#include <QQmlEngine>

void registerRenderTypes(const char *uri)
{
    qmlRegisterType<SceneView>(uri, 1, 0, "SceneView");
    qmlRegisterUncreatableType<DebugRenderer>(uri, 1, 0, "DebugRenderer",
        QStringLiteral("A DebugRenderer is handed out by SceneView.debugRendering"));
}
