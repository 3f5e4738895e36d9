#include "OffscreenItem.h"

#include "OffscreenTexture.h"
#include "OffscreenTextureProvider.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QtMath>

// Content that keeps changing (a running animation, a scene view rendering
// continuously) is rendered at most this often; a grab always renders at once.
static const int RenderIntervalMs = 16;

OffscreenItem::OffscreenItem(QQuickItem *parent)
    : QQuickItem(parent)
    , m_renderControl(new QQuickRenderControl)
{
    m_window = new QQuickWindow(m_renderControl);
    m_window->setColor(Qt::transparent);
    m_texture = new OffscreenTexture(this);
    m_provider = new OffscreenTextureProvider(m_texture, this);

    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(RenderIntervalMs);
    connect(&m_renderTimer, &QTimer::timeout, this, [this] { render(); });
    connect(m_renderControl, &QQuickRenderControl::renderRequested, this, &OffscreenItem::scheduleRender);
    connect(m_renderControl, &QQuickRenderControl::sceneChanged, this, &OffscreenItem::scheduleRender);
    connect(this, &QQuickItem::childrenRectChanged, this, &OffscreenItem::updateImplicitSize);

    setParentItem(m_window->contentItem());
}

OffscreenItem::~OffscreenItem()
{
    // ~QQuickItem runs after this destructor and takes the children away,
    // which emits childrenRectChanged: the slot of this (by then destroyed)
    // class must not be called from there.
    disconnect(this, &QQuickItem::childrenRectChanged, this, &OffscreenItem::updateImplicitSize);
    destroyRendering();
}

void OffscreenItem::destroyRendering()
{
    m_renderTimer.stop();
    if (m_context && m_surface)
        m_context->makeCurrent(m_surface);
    // The render control releases the scene graph of the private window while
    // the context is current; only then may the items leave the window.
    delete m_renderControl;
    m_renderControl = nullptr;
    m_reparenting = true;
    setParentItem(nullptr);
    delete m_window;
    m_window = nullptr;
    m_texture->setTexture(0, QSize(), false);
    delete m_fbo;
    m_fbo = nullptr;
    delete m_textureFbo;
    m_textureFbo = nullptr;
    if (m_context)
        m_context->doneCurrent();
    delete m_context;
    m_context = nullptr;
    delete m_surface;
    m_surface = nullptr;
}

void OffscreenItem::setMipmap(bool mipmap)
{
    if (m_mipmap == mipmap)
        return;
    m_mipmap = mipmap;
    delete m_textureFbo; // recreated with or without mipmap levels
    m_textureFbo = nullptr;
    scheduleRender();
    emit mipmapChanged();
}

QColor OffscreenItem::color() const
{
    return m_window ? m_window->color() : QColor(Qt::transparent);
}

void OffscreenItem::setColor(const QColor &color)
{
    if (!m_window || m_window->color() == color)
        return;
    m_window->setColor(color);
    scheduleRender();
    emit colorChanged();
}

QSGTextureProvider *OffscreenItem::textureProvider() const
{
    // Called on the render thread of the consumer's window, too.
    if (!m_textureUsed.exchange(true)) {
        auto *self = const_cast<OffscreenItem *>(this);
        QMetaObject::invokeMethod(self, [self] { self->scheduleRender(); }, Qt::QueuedConnection);
    }
    return m_provider;
}

void OffscreenItem::componentComplete()
{
    QQuickItem::componentComplete();
    reclaim();
    updateImplicitSize();
    updateWindowGeometry();
    scheduleRender();
}

void OffscreenItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // A document may declare the item inside a visible one; it still renders
    // only into its own window.
    // Changing the parent again from inside a parent change is not safe, so
    // it waits for the event loop (or the completion of the component).
    if (change == ItemParentHasChanged && !m_reparenting && m_window
            && value.item != m_window->contentItem())
        QMetaObject::invokeMethod(this, &OffscreenItem::reclaim, Qt::QueuedConnection);
}

void OffscreenItem::reclaim()
{
    if (!m_window || parentItem() == m_window->contentItem())
        return;
    m_reparenting = true;
    setParentItem(m_window->contentItem());
    m_reparenting = false;
}

void OffscreenItem::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        updateWindowGeometry();
        scheduleRender();
    }
    if (newGeometry.topLeft() != QPointF(0, 0))
        setPosition(QPointF(0, 0));
}

void OffscreenItem::updateImplicitSize()
{
    const QRectF rect = childrenRect();
    setImplicitSize(qMax<qreal>(0, rect.right()), qMax<qreal>(0, rect.bottom()));
}

void OffscreenItem::updateWindowGeometry()
{
    if (!m_window)
        return;
    const QSize size = pixelSize();
    m_window->setGeometry(0, 0, qMax(1, size.width()), qMax(1, size.height()));
    m_window->contentItem()->setSize(QSizeF(width(), height()));
}

QSize OffscreenItem::pixelSize() const
{
    return QSize(qCeil(width() - 1e-6), qCeil(height() - 1e-6));
}

void OffscreenItem::scheduleRender()
{
    if (m_textureUsed && !m_rendering && !m_renderTimer.isActive())
        m_renderTimer.start();
}

bool OffscreenItem::ensureContext()
{
    if (m_context)
        return true;
    if (m_contextFailed || !m_window)
        return false;
    m_context = new QOpenGLContext;
    m_context->setFormat(QSurfaceFormat::defaultFormat());
    // Other windows and views sample this item's texture.
    if (QOpenGLContext *shared = QOpenGLContext::globalShareContext())
        m_context->setShareContext(shared);
    if (!m_context->create()) {
        qWarning("OffscreenItem: cannot create an OpenGL context; nothing is rendered");
        delete m_context;
        m_context = nullptr;
        m_contextFailed = true;
        return false;
    }
    m_surface = new QOffscreenSurface;
    m_surface->setFormat(m_context->format());
    m_surface->create();
    if (!m_context->makeCurrent(m_surface)) {
        qWarning("OffscreenItem: cannot use the OpenGL context; nothing is rendered");
        m_contextFailed = true;
        return false;
    }
    m_renderControl->initialize(m_context);
    m_initialized = true;
    return true;
}

bool OffscreenItem::render()
{
    m_renderTimer.stop();
    if (m_rendering || !m_window || !ensureContext())
        return false;
    const QSize size = pixelSize();
    if (size.isEmpty())
        return false;
    if (!m_context->makeCurrent(m_surface))
        return false;
    m_rendering = true;

    if (!m_fbo || m_fbo->size() != size) {
        delete m_fbo;
        m_fbo = new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        m_window->setRenderTarget(m_fbo);
        delete m_textureFbo;
        m_textureFbo = nullptr;
    }
    if (!m_textureFbo) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setMipmap(m_mipmap);
        m_textureFbo = new QOpenGLFramebufferObject(size, format);
    }

    m_renderControl->polishItems();
    m_renderControl->sync();
    m_renderControl->render();

    // The texture that others sample holds the picture top row first, like
    // every texture made from an image, so it is a flipped copy.
    QOpenGLExtraFunctions *gl = m_context->extraFunctions();
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo->handle());
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_textureFbo->handle());
    gl->glBlitFramebuffer(0, 0, size.width(), size.height(),
                          0, size.height(), size.width(), 0,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_context->defaultFramebufferObject());
    if (m_mipmap) {
        gl->glBindTexture(GL_TEXTURE_2D, m_textureFbo->texture());
        gl->glGenerateMipmap(GL_TEXTURE_2D);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Other contexts, on other threads, read the texture next.
    gl->glFinish();
    m_window->resetOpenGLState();

    m_texture->setTexture(m_textureFbo->texture(), size, m_mipmap);
    m_rendering = false;
    ++m_frameCount;
    emit m_provider->textureChanged();
    emit frameRendered();
    return true;
}

void OffscreenItem::renderNow()
{
    render();
}

QImage OffscreenItem::grabImage()
{
    if (!render() || !m_fbo)
        return QImage();
    m_context->makeCurrent(m_surface);
    QImage image = m_fbo->toImage();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QVariant OffscreenItem::grabToImage()
{
    return QVariant::fromValue(grabImage());
}

QVariant OffscreenItem::grabToImageGrayscale()
{
    return QVariant::fromValue(grabImage().convertToFormat(QImage::Format_Grayscale8));
}
