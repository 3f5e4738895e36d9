/*
 * Registers the item types and the ImageUtils singleton with QML, at version 1.0 under the uri the
 * engine passes in.
 */
#include "QuickUtilsPlugin.h"

#include "ImageUtils.h"
#include "OffscreenItem.h"
#include "OffscreenItemView.h"
#include "PreserveAspectFit.h"
#include "TextureProviderItem.h"

#include <QQmlEngine>

static QObject *createImageUtils(QQmlEngine *, QJSEngine *)
{
    // The QML engine takes ownership of the returned object, so nothing here deletes it.
    return new ImageUtils;
}

void QuickUtilsPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<OffscreenItem>(uri, 1, 0, "OffscreenItem");
    qmlRegisterType<OffscreenItemView>(uri, 1, 0, "OffscreenItemView");
    qmlRegisterType<TextureProviderItem>(uri, 1, 0, "TextureProviderItem");
    qmlRegisterType<PreserveAspectFit>(uri, 1, 0, "PreserveAspectFit");
    qmlRegisterSingletonType<ImageUtils>(uri, 1, 0, "ImageUtils", createImageUtils);
}
