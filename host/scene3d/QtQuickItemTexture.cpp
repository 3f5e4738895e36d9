/*
 * Swaps the item a texture shows, announcing imageChanged() too, since the picture changes with
 * it.
 */
#include "QtQuickItemTexture.h"

QtQuickItemTexture::QtQuickItemTexture(QObject *parent)
    : Texture(parent)
{
}

void QtQuickItemTexture::setSource(QQuickItem *source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
    emit imageChanged();
}
