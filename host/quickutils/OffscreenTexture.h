#ifndef OFFSCREENTEXTURE_H
#define OFFSCREENTEXTURE_H

#include <QMutex>
#include <QSGTexture>

// The picture of an OffscreenItem as a scene-graph texture. The item renders
// on the GUI thread and swaps the OpenGL texture behind it (on resize); the
// windows that show it read it on their render threads, so the id and size
// are guarded. Row 0 of the texture is the top of the picture, as for every
// texture Qt Quick makes from an image.
class OffscreenTexture : public QSGTexture
{
    Q_OBJECT

public:
    explicit OffscreenTexture(QObject *parent = nullptr);

    void setTexture(uint id, const QSize &size, bool mipmaps);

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
