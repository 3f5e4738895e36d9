#ifndef OFFSCREENITEM_H
#define OFFSCREENITEM_H

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>

#include <atomic>

#include "OffscreenTexture.h"

class FlipTransform;
class OffscreenTextureProvider;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QQuickRenderControl;
class QQuickWindow;
class QSGTextureProvider;

// An item that renders its children off screen, through a QQuickRenderControl
// of its own, into an OpenGL texture of its own width and height. It is never
// shown itself: the item lives in its private window whatever parent a
// document gives it. Others show its picture as a texture (OffscreenItemView,
// the scene module's QtQuickItemTexture) or grab it synchronously.
class OffscreenItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool mipmap READ mipmap WRITE setMipmap NOTIFY mipmapChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)
    Q_PROPERTY(int frameCount READ frameCount NOTIFY frameRendered FINAL)
    Q_PROPERTY(bool sharesSourceTexture READ sharesSourceTexture NOTIFY sharesSourceTextureChanged FINAL)

public:
    explicit OffscreenItem(QQuickItem *parent = nullptr);
    ~OffscreenItem() override;

    bool mipmap() const { return m_mipmap; }
    void setMipmap(bool mipmap);

    QColor color() const;
    void setColor(const QColor &color);

    int frameCount() const { return m_frameCount; }
    // True while the picture is the texture of the one item inside that
    // shows a texture (an OffscreenItemView) unchanged over the whole item:
    // that texture is handed out as it is, nothing is rendered or copied.
    bool sharesSourceTexture() const { return !m_shareProvider.isNull(); }

    // A QImage (in a QVariant) of the current content, rendered now.
    Q_INVOKABLE QVariant grabToImage();
    // The same picture in grey levels (QImage::Format_Grayscale8).
    Q_INVOKABLE QVariant grabToImageGrayscale();
    // Renders the content now. Items inside call it (by name) to make their
    // newest state visible before a grab.
    Q_INVOKABLE void renderNow();

    // The picture, as a QImage; an empty image when nothing can be rendered.
    QImage grabImage();

    // How many times the mipmap levels of this item's own pictures were
    // made (by those who draw them smaller than they are): at most once a
    // picture, whatever the number of surfaces that show it. For tests.
    Q_INVOKABLE int mipmapLevelsMade() const;

    bool isTextureProvider() const override { return true; }
    QSGTextureProvider *textureProvider() const override;

signals:
    void mipmapChanged();
    void colorChanged();
    void sharesSourceTextureChanged();
    // After each frame rendered into the texture.
    void frameRendered();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void reclaim();
    void scheduleRender();
    void updateImplicitSize();
    void updateWindowGeometry();
    bool ensureContext();
    QSize pixelSize() const;
    // wait: the picture is handed out before the call returns; otherwise
    // once the renderer has finished it (see finishFrame).
    bool render(bool wait = true);
    bool finishFrame(bool wait);
    void destroyRendering();
    void renderScheduled();
    QQuickItem *sharedSource() const;
    bool shareSourceTexture();
    void stopSharing();
    void forwardSourceTexture();
    void deleteFbo(QOpenGLFramebufferObject **fbo);

    QQuickRenderControl *m_renderControl = nullptr;
    QQuickWindow *m_window = nullptr;
    QOpenGLContext *m_context = nullptr;
    QOffscreenSurface *m_surface = nullptr;
    QOpenGLFramebufferObject *m_fbo = nullptr;
    QOpenGLFramebufferObject *m_spareFbo = nullptr;
    FlipTransform *m_flip = nullptr;
    OffscreenTexture *m_texture = nullptr;
    OffscreenTextureProvider *m_provider = nullptr;
    QTimer m_renderTimer;
    // While a frame is on its way: the renderer's fence, polled by the timer.
    void *m_fence = nullptr;
    QTimer m_fenceTimer;
    QSize m_pendingSize;
    bool m_mipmap = false;
    bool m_initialized = false;
    bool m_contextFailed = false;
    bool m_rendering = false;
    bool m_reparenting = false;
    // Set once someone takes the texture (a view, a scene material): from
    // then on changes of the content are rendered by themselves. Before,
    // only a grab renders, so an item that is only grabbed costs nothing.
    mutable std::atomic<bool> m_textureUsed { false };
    int m_frameCount = 0;
    // While the texture of an item inside is handed out unchanged: its
    // provider, and the item that shows it.
    QPointer<QSGTextureProvider> m_shareProvider;
    QPointer<QQuickItem> m_shareSource;
    // The mipmap levels of this item's pictures: how often they were made,
    // whether somebody asked for those of the picture handed out last.
    QSharedPointer<MipmapLevels::Owner> m_levels { new MipmapLevels::Owner };
    // The frame on its way has its mipmap levels made.
    bool m_pendingLevels = false;
};

#endif // OFFSCREENITEM_H
