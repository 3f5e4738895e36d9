#ifndef OFFSCREENITEM_H
#define OFFSCREENITEM_H

#include <QImage>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>

#include <atomic>

class OffscreenTexture;
class OffscreenTextureProvider;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QQuickRenderControl;
class QQuickWindow;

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

public:
    explicit OffscreenItem(QQuickItem *parent = nullptr);
    ~OffscreenItem() override;

    bool mipmap() const { return m_mipmap; }
    void setMipmap(bool mipmap);

    QColor color() const;
    void setColor(const QColor &color);

    int frameCount() const { return m_frameCount; }

    // A QImage (in a QVariant) of the current content, rendered now.
    Q_INVOKABLE QVariant grabToImage();
    // The same picture in grey levels (QImage::Format_Grayscale8).
    Q_INVOKABLE QVariant grabToImageGrayscale();
    // Renders the content now. Items inside call it (by name) to make their
    // newest state visible before a grab.
    Q_INVOKABLE void renderNow();

    // The picture, as a QImage; an empty image when nothing can be rendered.
    QImage grabImage();

    bool isTextureProvider() const override { return true; }
    QSGTextureProvider *textureProvider() const override;

signals:
    void mipmapChanged();
    void colorChanged();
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
    bool render();
    void destroyRendering();

    QQuickRenderControl *m_renderControl = nullptr;
    QQuickWindow *m_window = nullptr;
    QOpenGLContext *m_context = nullptr;
    QOffscreenSurface *m_surface = nullptr;
    QOpenGLFramebufferObject *m_fbo = nullptr;
    QOpenGLFramebufferObject *m_textureFbo = nullptr;
    OffscreenTexture *m_texture = nullptr;
    OffscreenTextureProvider *m_provider = nullptr;
    QTimer m_renderTimer;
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
};

#endif // OFFSCREENITEM_H
