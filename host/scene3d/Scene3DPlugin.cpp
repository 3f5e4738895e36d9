/*
 * Publishes the scene classes to QML under the URI the engine passes in. Classes that QML may
 * create are registered plainly, those that come with a loaded file are uncreatable but can still
 * be named as types, and two helpers are singletons. The render types join in only when their
 * header is found at build time and SCENE3D_NO_RENDER isn't defined.
 */
#include "Scene3DPlugin.h"

#include "AnimationController.h"
#include "AnimationTrack.h"
#include "Camera.h"
#include "Material.h"
#include "Model.h"
#include "Node.h"
#include "NodeAnimation.h"
#include "NodeList.h"
#include "QtQuickItemTexture.h"
#include "QtQuickStateChangesList.h"
#include "Resources.h"
#include "Scene.h"
#include "Scene3DUtils.h"
#include "Texture.h"

#include <QtQml>

#if defined(__has_include) && !defined(SCENE3D_NO_RENDER)
#if __has_include("render/RenderTypes.h")
#include "render/RenderTypes.h"
#define SCENE3D_HAVE_RENDER_TYPES
#endif
#endif

void Scene3DPlugin::registerTypes(const char *uri)
{
    // QML reports this text as the error when a document tries to create one of the uncreatable
    // types.
    const QString fromFile = QStringLiteral("comes from a scene file");

    qmlRegisterType<Scene>(uri, 1, 0, "Scene");
    qmlRegisterUncreatableType<Node>(uri, 1, 0, "Node", fromFile);
    qmlRegisterUncreatableType<NodeList>(uri, 1, 0, "NodeList", fromFile);
    qmlRegisterUncreatableType<Camera>(uri, 1, 0, "Camera", fromFile);
    qmlRegisterUncreatableType<Model>(uri, 1, 0, "Model", fromFile);
    qmlRegisterUncreatableType<Material>(uri, 1, 0, "Material", fromFile);
    qmlRegisterType<Texture>(uri, 1, 0, "Texture");
    qmlRegisterType<QtQuickItemTexture>(uri, 1, 0, "QtQuickItemTexture");
    // The engine calls create() on first use and keeps the one object it returns.
    qmlRegisterSingletonType<Resources>(uri, 1, 0, "Resources", &Resources::create);
    qmlRegisterUncreatableType<AnimationTrack>(uri, 1, 0, "AnimationTrack", fromFile);
    qmlRegisterUncreatableType<AnimationController>(uri, 1, 0, "AnimationController", fromFile);
    qmlRegisterType<NodeAnimation>(uri, 1, 0, "NodeAnimation");
    qmlRegisterType<QtQuickStateChangesList>(uri, 1, 0, "QtQuickStateChangesList");
    qmlRegisterSingletonType<Scene3DUtils>(uri, 1, 0, "Scene3DUtils", &Scene3DUtils::create);
#ifdef SCENE3D_HAVE_RENDER_TYPES
    registerRenderTypes(uri);
#endif
}
