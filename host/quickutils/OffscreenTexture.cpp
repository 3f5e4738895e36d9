/*
 * Wraps an OpenGL texture id owned elsewhere, so that the scene graph can bind it. setTexture()
 * replaces id, size and mipmap flag under one lock.
 */
#include "OffscreenTexture.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

OffscreenTexture::OffscreenTexture(QObject *parent)
    : QSGTexture()
{
    setParent(parent);
}

void OffscreenTexture::setTexture(uint id, const QSize &size, bool mipmaps)
{
    QMutexLocker lock(&m_mutex);
    m_id = id;
    m_size = size;
    m_mipmaps = mipmaps;
}

int OffscreenTexture::textureId() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_id);
}

QSize OffscreenTexture::textureSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_size;
}

bool OffscreenTexture::hasAlphaChannel() const
{
    return true;
}

bool OffscreenTexture::hasMipmaps() const
{
    QMutexLocker lock(&m_mutex);
    return m_mipmaps;
}

void OffscreenTexture::bind()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    // The getters lock the mutex themselves and it is not recursive, so bind() must not hold it
    // here.
    const uint id = uint(textureId());
    context->functions()->glBindTexture(GL_TEXTURE_2D, id);
    if (id) {
        // Without mipmaps in the texture, a mipmap filter would sample nothing.
        if (!hasMipmaps())
            setMipmapFiltering(QSGTexture::None);
        // Acts on the bound texture, hence after glBindTexture; true forces the filter and wrap
        // settings to be applied.
        updateBindOptions(true);
    }
}
