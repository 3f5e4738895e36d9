#ifndef OFFSCREENTEXTURE_H
#define OFFSCREENTEXTURE_H

#include <QAtomicInt>
#include <QHash>
#include <QMutex>
#include <QSGTexture>
#include <QSharedPointer>

// The mipmap levels of the off-screen items' pictures, made on demand: each
// new picture marks the levels of its OpenGL texture stale, and the first
// one who samples it smaller than it is (a scene renderer, a Qt Quick
// material that asks for mipmap filtering) has them made, once per picture
// whoever else draws it; while they are asked for, the item makes the next
// picture's levels itself (see newPicture). One object for the whole program, so that render
// threads may keep and call it without minding the items' lifetimes.
class MipmapLevels : public QObject
{
    Q_OBJECT

public:
    // What the levels of one item's pictures are to the item.
    struct Owner {
        // How many times they were made.
        QAtomicInt made;
        // Whether somebody asked for the levels of the item's picture
        // handed out last (see newPicture).
        QAtomicInt asked;
    };

    static MipmapLevels *instance();

    // The texture `id` holds a new picture of `owner`'s. levelsMade: its
    // levels are made already (the owner makes them itself, right after the
    // picture, while the picture before was drawn smaller: so they are
    // ready, made off the views' threads, when the surfaces ask again).
    void newPicture(uint id, const QSharedPointer<Owner> &owner, bool levelsMade);
    // The texture `id` is deleted.
    void forget(uint id);

    // Makes the levels of texture `id` from its present picture, unless
    // they are made already, in the current OpenGL context (which leaves
    // the texture bound to its active unit). True when `id` is a texture of
    // an off-screen item (its levels are then those of its picture); false
    // for any other texture, which keeps its levels itself.
    Q_INVOKABLE bool update(uint id);

private:
    struct Entry {
        quint64 picture = 0;
        quint64 levels = 0; // the picture the levels were made from (0: none)
        QSharedPointer<Owner> owner;
    };
    QMutex m_mutex;
    // Held while levels are made, so that two render threads never make
    // the same ones twice; never by the GUI thread.
    QMutex m_making;
    QHash<uint, Entry> m_entries;
    quint64 m_pictures = 0;
};

// The picture of an OffscreenItem as a scene-graph texture. The item renders
// on the GUI thread and swaps the OpenGL texture behind it (on resize); the
// windows that show it read it on their render threads, so the id and size
// are guarded. Row 0 of the texture is the top of the picture, as for every
// texture Qt Quick makes from an image.
class OffscreenTexture : public QSGTexture
{
    Q_OBJECT
    // Those who draw the texture through its OpenGL id have its mipmap
    // levels made with this object before they sample them.
    Q_PROPERTY(QObject *mipmapLevels READ mipmapLevels CONSTANT FINAL)

public:
    explicit OffscreenTexture(QObject *parent = nullptr);

    // mipmaps: the picture may be sampled through mipmap levels, made when
    // somebody asks for them (MipmapLevels).
    void setTexture(uint id, const QSize &size, bool mipmaps);

    QObject *mipmapLevels() const { return MipmapLevels::instance(); }

    int textureId() const override;
    QSize textureSize() const override;
    bool hasAlphaChannel() const override;
    bool hasMipmaps() const override;
    void bind() override;

private:
    mutable QMutex m_mutex;
    uint m_id = 0;
    QSize m_size;
    bool m_mipmaps = false;
};

#endif // OFFSCREENTEXTURE_H
