#include "OffscreenItem.h"

#include "OffscreenItemView.h"
#include "OffscreenTexture.h"
#include "OffscreenTextureProvider.h"

#include <QGuiApplication>
#include <QJSValue>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QRecursiveMutex>
#include <QSGTextureProvider>
#include <QtMath>

#include <utility>

#include <private/qquickrectangle_p.h>
#include <private/qquickrectangle_p_p.h>

// OpenGL keeps a framebuffer's rows bottom first, while every texture that
// Qt Quick makes from an image (and what a scene material samples) holds the
// picture top row first. The whole content is drawn upside down, so that the
// framebuffer's own texture holds the picture the right way round and can be
// handed out as it is, without a flipped copy.
class FlipTransform : public QQuickTransform
{
public:
    explicit FlipTransform(QObject *parent)
        : QQuickTransform(parent)
    {
    }

    void setHeight(qreal height)
    {
        if (qFuzzyCompare(m_height, height))
            return;
        m_height = height;
        update();
    }

    void applyTo(QMatrix4x4 *matrix) const override
    {
        matrix->translate(0, float(m_height));
        matrix->scale(1, -1);
    }

private:
    qreal m_height = 1;
};

// Content that keeps changing (a running animation, a scene view rendering
// continuously) is rendered at most this often; a grab always renders at once.
static const int RenderIntervalMs = 16;

namespace {

// The windows' render threads and the GUI thread's off-screen renders draw
// in contexts of one share group, with the same textures. Mesa's software
// renderer does not take two such draws at once (a window's render thread
// died in a draw while an off-screen render drew): they take turns, a
// window's for the time of its render pass, an off-screen item's for its
// render.
QRecursiveMutex &drawingLock()
{
    static QRecursiveMutex lock;
    return lock;
}

// Every on-screen window takes its turn; called before each off-screen
// render, as windows can come at any time.
void takeTurnsWithWindows()
{
    const char *const hooked = "_kinosetTakesTurns";
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || quick->property(hooked).toBool())
            continue;
        quick->setProperty(hooked, true);
        QObject::connect(quick, &QQuickWindow::beforeRendering, quick, [] { drawingLock().lock(); },
                         Qt::DirectConnection);
        QObject::connect(quick, &QQuickWindow::afterRendering, quick, [] { drawingLock().unlock(); },
                         Qt::DirectConnection);
    }
}

} // namespace

OffscreenItem::OffscreenItem(QQuickItem *parent)
    : QQuickItem(parent)
    , m_renderControl(new QQuickRenderControl)
{
    m_window = new QQuickWindow(m_renderControl);
    m_window->setColor(Qt::transparent);
    m_flip = new FlipTransform(m_window->contentItem());
    m_flip->appendToItem(m_window->contentItem());
    m_texture = new OffscreenTexture(this);
    m_provider = new OffscreenTextureProvider(m_texture, this);

    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(RenderIntervalMs);
    connect(&m_renderTimer, &QTimer::timeout, this, &OffscreenItem::renderScheduled);
    m_fenceTimer.setInterval(1);
    connect(&m_fenceTimer, &QTimer::timeout, this, [this] { finishFrame(false); });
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
    stopSharing();
    destroyRendering();
}

void OffscreenItem::destroyRendering()
{
    m_renderTimer.stop();
    m_fenceTimer.stop();
    if (m_context && m_surface)
        m_context->makeCurrent(m_surface);
    if (m_fence && m_context) {
        m_context->extraFunctions()->glDeleteSync(GLsync(m_fence));
        m_fence = nullptr;
    }
    // The render control releases the scene graph of the private window while
    // the context is current; only then may the items leave the window.
    delete m_renderControl;
    m_renderControl = nullptr;
    m_reparenting = true;
    setParentItem(nullptr);
    delete m_window;
    m_window = nullptr;
    m_texture->setTexture(0, QSize(), false);
    deleteFbo(&m_fbo);
    deleteFbo(&m_spareFbo);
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
    if (m_shareProvider)
        forwardSourceTexture();
    else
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
    m_flip->setHeight(qMax(1, size.height()));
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

bool OffscreenItem::render(bool wait)
{
    m_renderTimer.stop();
    if (m_rendering || !m_window || !ensureContext())
        return false;
    const QSize size = pixelSize();
    if (size.isEmpty())
        return false;
    takeTurnsWithWindows();
    QMutexLocker turn(&drawingLock());
    if (!m_context->makeCurrent(m_surface))
        return false;
    // A frame still on its way is handed out first: its framebuffer is the
    // one rendered next.
    if (m_fence)
        finishFrame(true);
    m_rendering = true;

    // Two framebuffers take turns: the one rendered last is the texture
    // that others sample, the other one is rendered next, so nobody samples
    // a picture half drawn. Mipmap levels are made by those who draw the
    // picture smaller than it is (MipmapLevels), not here.
    if (!m_spareFbo || m_spareFbo->size() != size) {
        deleteFbo(&m_spareFbo);
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        m_spareFbo = new QOpenGLFramebufferObject(size, format);
    }
    m_window->setRenderTarget(m_spareFbo);

    m_renderControl->polishItems();
    m_renderControl->sync();
    m_renderControl->render();

    QOpenGLExtraFunctions *gl = m_context->extraFunctions();
    // While somebody draws the pictures smaller than they are, their levels
    // are made here, on this thread, before others may sample them.
    const bool levels = m_levels->asked.loadRelaxed();
    if (levels) {
        gl->glBindTexture(GL_TEXTURE_2D, m_spareFbo->texture());
        gl->glGenerateMipmap(GL_TEXTURE_2D);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        m_levels->made.ref();
    }
    // Other contexts, on other threads, read the texture once the renderer
    // has finished it. The GUI thread does not wait for that (a software
    // renderer takes milliseconds for a large picture, which the windows'
    // own frames would lose): a fence tells when it is done.
    const bool fences = m_context->format().version() >= (m_context->isOpenGLES() ? qMakePair(3, 0) : qMakePair(3, 2))
            || m_context->hasExtension("GL_ARB_sync");
    m_fence = fences ? gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    if (m_fence)
        gl->glFlush();
    else
        gl->glFinish();
    m_window->resetOpenGLState();
    m_pendingSize = size;
    m_pendingLevels = levels;
    m_rendering = false;
    if (wait || !m_fence)
        return finishFrame(true);
    m_fenceTimer.start();
    return true;
}

// Hands out the frame rendered last, once the renderer has finished it
// (waiting for that when `wait`); false while it is not finished.
bool OffscreenItem::finishFrame(bool wait)
{
    if (m_fence) {
        if (!m_context || !m_context->makeCurrent(m_surface))
            return false;
        QOpenGLExtraFunctions *gl = m_context->extraFunctions();
        const GLenum state = gl->glClientWaitSync(GLsync(m_fence), GL_SYNC_FLUSH_COMMANDS_BIT,
                                                  wait ? GLuint64(10) * 1000 * 1000 * 1000 : 0);
        if (state == GL_TIMEOUT_EXPIRED && !wait)
            return false;
        gl->glDeleteSync(GLsync(m_fence));
        m_fence = nullptr;
        if (state == GL_TIMEOUT_EXPIRED || state == GL_WAIT_FAILED)
            gl->glFinish();
    }
    m_fenceTimer.stop();
    std::swap(m_fbo, m_spareFbo);
    // The levels of the texture's earlier picture are stale from now on.
    MipmapLevels::instance()->newPicture(m_fbo->texture(), m_levels, m_pendingLevels);
    m_texture->setTexture(m_fbo->texture(), m_pendingSize, m_mipmap);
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
    // The framebuffer holds the picture top row first (see FlipTransform).
    QImage image = m_fbo->toImage(false);
    // Those who sample the texture go on with the shared one.
    if (m_shareProvider)
        forwardSourceTexture();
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

void OffscreenItem::renderScheduled()
{
    if (shareSourceTexture())
        return;
    stopSharing();
    render(false);
}

// Whether an item draws nothing of its own: a Rectangle without colour,
// gradient or border (the background of a picture that may be transparent).
static bool drawsNothing(QQuickItem *item)
{
    if (!(item->flags() & QQuickItem::ItemHasContents))
        return true;
    auto *rectangle = qobject_cast<QQuickRectangle *>(item);
    if (!rectangle || rectangle->color().alpha() != 0)
        return false;
    const auto *d = static_cast<const QQuickRectanglePrivate *>(QQuickItemPrivate::get(rectangle));
    if (!d->gradient.isUndefined() && !d->gradient.isNull())
        return false;
    return !d->pen || !d->pen->isValid() || d->pen->width() <= 0 || d->pen->color().alpha() == 0;
}

// Collects below `item` the shown items that draw: true while every one of
// them draws nothing or is an OffscreenItemView (*view, at most one).
static bool collectDrawing(QQuickItem *item, OffscreenItemView **view)
{
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0)
            continue;
        if (auto *candidate = qobject_cast<OffscreenItemView *>(child)) {
            if (*view)
                return false;
            *view = candidate;
        } else if (!drawsNothing(child)) {
            return false;
        }
        if (!collectDrawing(child, view))
            return false;
    }
    return true;
}

static bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01;
}

// The item whose texture is this item's whole picture, unchanged: the
// source of the only thing inside that draws, an OffscreenItemView that
// covers the item exactly (no scale, flip, rotation or offset on the way,
// full opacity, not clipped) on a transparent background. Null when the
// picture has to be rendered.
QQuickItem *OffscreenItem::sharedSource() const
{
    if (!m_window || m_window->color().alpha() != 0 || pixelSize().isEmpty())
        return nullptr;
    OffscreenItemView *view = nullptr;
    if (!collectDrawing(const_cast<OffscreenItem *>(this), &view) || !view)
        return nullptr;
    QQuickItem *source = view->source();
    if (!source || source == this || !source->isTextureProvider() || !view->childItems().isEmpty())
        return nullptr;
    const QRectF whole(0, 0, width(), height());
    qreal opacity = 1;
    for (QQuickItem *item = view; item; item = item->parentItem()) {
        opacity *= item->opacity();
        if (item != view && item->clip()) {
            const QRectF clip = item->mapRectToItem(this, item->boundingRect());
            if (!clip.adjusted(-0.01, -0.01, 0.01, 0.01).contains(whole))
                return nullptr;
        }
        if (item == this)
            break;
    }
    if (opacity < 1)
        return nullptr;
    const qreal w = view->width(), h = view->height();
    if (!near(view->mapToItem(this, QPointF(0, 0)), QPointF(0, 0))
            || !near(view->mapToItem(this, QPointF(w, 0)), QPointF(width(), 0))
            || !near(view->mapToItem(this, QPointF(0, h)), QPointF(0, height())))
        return nullptr;
    return source;
}

// Hands out the texture of the item inside instead of rendering, when the
// picture is that texture unchanged. The scene graph is still brought up to
// date, so that the next change inside is noticed.
bool OffscreenItem::shareSourceTexture()
{
    if (!m_window || !ensureContext())
        return false;
    m_renderControl->polishItems();
    QQuickItem *source = sharedSource();
    QSGTextureProvider *provider = source ? source->textureProvider() : nullptr;
    QSGTexture *texture = provider ? provider->texture() : nullptr;
    if (!texture || texture->textureId() <= 0)
        return false;
    if (!m_context->makeCurrent(m_surface))
        return false;
    m_rendering = true;
    m_renderControl->sync();
    m_window->resetOpenGLState();
    m_rendering = false;
    m_renderTimer.stop();

    if (provider != m_shareProvider || source != m_shareSource) {
        stopSharing();
        m_shareProvider = provider;
        m_shareSource = source;
        // Each new picture of the source is this item's new picture, at once.
        connect(provider, &QSGTextureProvider::textureChanged, this, &OffscreenItem::forwardSourceTexture);
        connect(source, &QObject::destroyed, this, [this] {
            stopSharing();
            scheduleRender();
        });
        emit sharesSourceTextureChanged();
        forwardSourceTexture();
    } else if (uint(texture->textureId()) != uint(m_texture->textureId())) {
        forwardSourceTexture();
    }
    return true;
}

void OffscreenItem::stopSharing()
{
    if (!m_shareProvider && !m_shareSource)
        return;
    if (m_shareProvider)
        disconnect(m_shareProvider, nullptr, this, nullptr);
    if (m_shareSource)
        disconnect(m_shareSource, nullptr, this, nullptr);
    m_shareProvider = nullptr;
    m_shareSource = nullptr;
    emit sharesSourceTextureChanged();
}

void OffscreenItem::forwardSourceTexture()
{
    QSGTexture *texture = m_shareProvider ? m_shareProvider->texture() : nullptr;
    if (!texture)
        return;
    // The levels of another off-screen item's picture are made on demand
    // for all who share it (MipmapLevels), once per picture.
    const bool mipmaps = texture->hasMipmaps() || (m_mipmap && qobject_cast<OffscreenTexture *>(texture));
    m_texture->setTexture(uint(texture->textureId()), texture->textureSize(), mipmaps);
    ++m_frameCount;
    emit m_provider->textureChanged();
    emit frameRendered();
}

void OffscreenItem::deleteFbo(QOpenGLFramebufferObject **fbo)
{
    if (*fbo)
        MipmapLevels::instance()->forget((*fbo)->texture());
    delete *fbo;
    *fbo = nullptr;
}

int OffscreenItem::mipmapLevelsMade() const
{
    return m_levels->made.loadRelaxed();
}
