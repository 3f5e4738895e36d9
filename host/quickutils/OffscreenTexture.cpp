/*
 * Keeps a table of OpenGL textures by id, with the number of the picture each one holds and of the
 * picture its mipmap levels came from, and wraps one such texture for the scene graph.
 * newPicture() marks the levels stale unless they came with the picture; bind() calls update()
 * when its filter reads them, and update() makes them if they are stale. forget() has to go with a
 * texture's deletion, since OpenGL may give the same id to another texture.
 */
#include "OffscreenTexture.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

MipmapLevels *MipmapLevels::instance()
{
    // Never deleted: render threads may still hold it at exit.
    static MipmapLevels *levels = new MipmapLevels;
    return levels;
}

void MipmapLevels::newPicture(uint id, const QSharedPointer<Owner> &owner, bool levelsMade)
{
    if (!id)
        return;
    QMutexLocker lock(&m_mutex);
    Entry &entry = m_entries[id];
    entry.picture = ++m_pictures;
    // Pictures are numbered from 1, so 0 matches none and update() takes the levels as stale.
    entry.levels = levelsMade ? entry.picture : 0;
    entry.owner = owner;
    if (owner)
        owner->asked.storeRelaxed(0);
}

void MipmapLevels::forget(uint id)
{
    QMutexLocker lock(&m_mutex);
    m_entries.remove(id);
}

bool MipmapLevels::update(uint id)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!id || !context)
        return false;
    // A second thread that wants the same levels waits here, then finds them made. m_mutex is not
    // held during the OpenGL calls, so newPicture() need not wait for them.
    QMutexLocker making(&m_making);
    quint64 picture;
    QSharedPointer<Owner> owner;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.constFind(id);
        if (it == m_entries.constEnd())
            return false;
        if (it->owner)
            it->owner->asked.storeRelaxed(1);
        if (it->levels == it->picture)
            return true;
        picture = it->picture;
        owner = it->owner;
    }
    QOpenGLExtraFunctions *gl = context->extraFunctions();
    gl->glBindTexture(GL_TEXTURE_2D, id);
    gl->glGenerateMipmap(GL_TEXTURE_2D);
    // Other contexts (other windows) sample the levels too.
    gl->glFlush();
    if (owner)
        owner->made.ref();
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(id);
    // A picture that came in meanwhile keeps its levels stale.
    if (it != m_entries.end() && it->picture == picture)
        it->levels = picture;
    return true;
}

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
    // textureId() and hasMipmaps() each lock m_mutex, which is not recursive, so bind() must not
    // hold it around them.
    const uint id = uint(textureId());
    context->functions()->glBindTexture(GL_TEXTURE_2D, id);
    if (id) {
        // Without mipmaps allowed, a mipmap filter would sample nothing;
        // with them, a material that filters through them has the levels
        // of the present picture made first.
        if (!hasMipmaps())
            setMipmapFiltering(QSGTexture::None);
        else if (mipmapFiltering() != QSGTexture::None)
            MipmapLevels::instance()->update(id);
        // Sets the filter and wrap modes on the bound texture, so it has to follow both the
        // binding and the choice of filter.
        updateBindOptions(true);
    }
}
