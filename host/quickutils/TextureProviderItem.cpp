/*
 * Forwards texture requests to another item, looked up on each call.
 */
#include "TextureProviderItem.h"

TextureProviderItem::TextureProviderItem(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void TextureProviderItem::setTextureProviderItem(QQuickItem *item)
{
    if (m_item == item)
        return;
    m_item = item;
    emit textureProviderChanged();
}

bool TextureProviderItem::isTextureProvider() const
{
    // The comparison with this prevents endless recursion when the item is its own source; a
    // destroyed source reads as null.
    return m_item && m_item != this && m_item->isTextureProvider();
}

QSGTextureProvider *TextureProviderItem::textureProvider() const
{
    return isTextureProvider() ? m_item->textureProvider() : nullptr;
}
