#ifndef OFFSCREENTEXTUREPROVIDER_H
#define OFFSCREENTEXTUREPROVIDER_H

#include <QSGTextureProvider>

class OffscreenTexture;

// Hands out an OffscreenItem's texture; textureChanged() follows every frame
// that the item renders.
class OffscreenTextureProvider : public QSGTextureProvider
{
    Q_OBJECT

public:
    explicit OffscreenTextureProvider(OffscreenTexture *texture, QObject *parent = nullptr);

    QSGTexture *texture() const override;

private:
    OffscreenTexture *m_texture;
};

#endif // OFFSCREENTEXTUREPROVIDER_H
