/*
 * Returns the one texture given at construction; its content may change, the pointer does not.
 */
#include "OffscreenTextureProvider.h"

#include "OffscreenTexture.h"

OffscreenTextureProvider::OffscreenTextureProvider(OffscreenTexture *texture, QObject *parent)
    : QSGTextureProvider()
    , m_texture(texture)
{
    setParent(parent);
}

QSGTexture *OffscreenTextureProvider::texture() const
{
    return m_texture;
}
