/*
 * Feeds a Qt Quick item with OpenGL frames of a scene. Property setters, signals of the scene and
 * camera, and a frame timer lead to requestUpdate, which schedules a polish and a repaint. On the
 * GUI thread updatePolish gathers the debug lines; then, while that thread is blocked, fillFrame
 * flattens scene, camera and materials into a plain FrameData::Frame for the renderer. That order
 * matters: fillFrame copies the lines updatePolish left, and updatePaintNode bends the picture
 * with the warp plan fillFrame left in m_warpPlan.
 */
#include "SceneView.h"

#include "DebugRenderer.h"
#include "EdgeSmoothing.h"
#include "LensWarp.h"

#include <QQuickWindow>
#include <QtMath>
#include "SceneRenderer.h"

#include "Camera.h"
#include "Material.h"
#include "Mesh.h"
#include "Model.h"
#include "Node.h"
#include "NodeList.h"
#include "QtQuickItemTexture.h"
#include "Scene.h"
#include "Texture.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QSGTextureProvider>

SceneView::SceneView(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
    , m_debugRenderer(new DebugRenderer(this))
{
    // The renderer draws the picture top row first, as Qt Quick expects of
    // a texture, so the framebuffer shows without mirroring.
    setMirrorVertically(false);
    // The timer only asks for frames; updateContinuousRendering alone decides whether it runs and
    // how fast.
    connect(&m_frameTimer, &QTimer::timeout, this, &SceneView::requestUpdate);
    connect(this, &QQuickItem::visibleChanged, this, &SceneView::updateContinuousRendering);
    connect(this, &QQuickItem::antialiasingChanged, this, &SceneView::requestUpdate);
    // fillFrame derives the framebuffer size and the warp plan from width and height, so a resize
    // needs a new frame even while the framebuffer does not follow the item's size.
    connect(this, &QQuickItem::widthChanged, this, &SceneView::requestUpdate);
    connect(this, &QQuickItem::heightChanged, this, &SceneView::requestUpdate);
}

SceneView::~SceneView() = default;

QQuickFramebufferObject::Renderer *SceneView::createRenderer() const
{
    // Qt calls this on the render thread and owns the result, so the view keeps no pointer to it.
    return new SceneRenderer;
}

void SceneView::setScene(Scene *scene)
{
    if (m_scene == scene)
        return;
    // The previous scene may live on; left connected, its changes would keep repainting a view
    // that no longer shows it.
    for (const auto &connection : m_sceneConnections)
        disconnect(connection);
    m_sceneConnections.clear();
    m_scene = scene;
    if (scene) {
        m_sceneConnections << connect(scene, &Scene::changed, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::statusChanged, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::childrenChanged, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::defaultCameraChanged, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::categoriesChanged, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::stereoChanged, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::stereoModeChanged, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::stereoBaseChanged, this, &SceneView::requestUpdate)
                           << connect(scene, &Scene::stereoDepthChanged, this, &SceneView::requestUpdate);
    }
    // Needed for a null scene too: the next frame then has no items, and the old picture is
    // replaced by the background.
    requestUpdate();
    emit sceneChanged();
}

void SceneView::setCamera(Camera *camera)
{
    if (m_camera == camera)
        return;
    for (const auto &connection : m_cameraConnections)
        disconnect(connection);
    m_cameraConnections.clear();
    m_camera = camera;
    if (camera) {
        m_cameraConnections << connect(camera, &Camera::fovChanged, this, &SceneView::requestUpdate)
                            << connect(camera, &Camera::nearPlaneChanged, this, &SceneView::requestUpdate)
                            << connect(camera, &Camera::farPlaneChanged, this, &SceneView::requestUpdate);
        // The camera's own signals cover its projection values; changes of the node that carries
        // it arrive through visualChanged. A camera without a node contributes just the three
        // connections above.
        if (Node *node = camera->node())
            m_cameraConnections << connect(node, &Node::visualChanged, this, &SceneView::requestUpdate);
    }
    requestUpdate();
    emit cameraChanged();
}

// Case and surrounding blanks are ignored, so " Flat " gives Unlit. Empty text is a known way to
// ask for Shaded; other unmatched text gives Shaded as well, but with known set to false so that
// the caller can warn.
static FrameData::RenderMode parseRenderMode(const QString &text, bool *known)
{
    const QString mode = text.trimmed().toLower();
    *known = true;
    if (mode == QLatin1String("wireframe"))
        return FrameData::Wireframe;
    if (mode == QLatin1String("unlit") || mode == QLatin1String("flat"))
        return FrameData::Unlit;
    *known = mode.isEmpty() || mode == QLatin1String("shaded") || mode == QLatin1String("default");
    return FrameData::Shaded;
}

void SceneView::setRenderMode(const QString &mode)
{
    if (m_render == mode)
        return;
    // The text is kept as given, even when unknown, and the change test compares that text. Going
    // from "flat" to "unlit" therefore emits renderChanged although m_mode stays Unlit.
    m_render = mode;
    bool known = true;
    m_mode = parseRenderMode(mode, &known);
    if (!known)
        qWarning("SceneView: unknown render mode \"%s\"; using \"shaded\" (known: shaded, unlit, wireframe)",
                 qPrintable(mode));
    requestUpdate();
    emit renderChanged();
}

void SceneView::setFrameRate(qreal rate)
{
    if (qFuzzyCompare(m_frameRate, rate))
        return;
    // Negative rates become 0, which stops the timer and leaves the view to render on changes.
    m_frameRate = qMax<qreal>(0, rate);
    updateContinuousRendering();
    emit frameRateChanged();
}

void SceneView::setBackgroundColor(const QColor &color)
{
    if (m_backgroundColor == color)
        return;
    m_backgroundColor = color;
    requestUpdate();
    emit backgroundColorChanged();
}

void SceneView::setLensTerms(const QVariantMap &terms)
{
    if (m_lensTerms == terms)
        return;
    m_lensTerms = terms;
    updateWarp();
    emit lensTermsChanged();
}

void SceneView::setLensWarp(bool on)
{
    if (m_lensWarp == on)
        return;
    m_lensWarp = on;
    updateWarp();
    emit lensWarpChanged();
}

// While it may warp, the view sizes its framebuffer itself (for the
// part of the undistorted view that the lens brings into the picture).
void SceneView::updateWarp()
{
    // Once the texture stops following the item, fillFrame has to give a framebuffer size for each
    // frame, including those it does not warp, such as stereo ones.
    setTextureFollowsItemSize(!(m_lensWarp && !LensWarp::fromMap(m_lensTerms).isNull()));
    requestUpdate();
}

void SceneView::setDebugRenderingEnabled(bool enabled)
{
    if (m_debugRenderingEnabled == enabled)
        return;
    m_debugRenderingEnabled = enabled;
    requestUpdate();
    emit debugRenderingEnabledChanged();
}

// Both calls are needed: polish() leads to updatePolish, which refreshes the debug lines, and
// update() leads to updatePaintNode, which synchronizes and draws.
void SceneView::requestUpdate()
{
    polish();
    // Must stay qualified: this class declares a signal named update() that hides the item's
    // method, so a bare update() would emit the signal and schedule nothing.
    QQuickItem::update();
}

void SceneView::requestRendering()
{
    requestUpdate();
    // An off-screen item renders on request; an on-screen window renders
    // anyway before a grab of it.
    for (QQuickItem *item = parentItem(); item; item = item->parentItem()) {
        // Finds the nearest ancestor with an invokable renderNow() by name, so no type has to be
        // known here. The direct connection runs it before this call returns; with no such
        // ancestor, the frame is merely scheduled.
        if (item->metaObject()->indexOfMethod("renderNow()") >= 0) {
            QMetaObject::invokeMethod(item, "renderNow", Qt::DirectConnection);
            return;
        }
    }
}

// The explicitly set camera wins over the scene's default. The result is null when neither exists.
Camera *SceneView::effectiveCamera() const
{
    if (m_camera)
        return m_camera;
    return m_scene ? m_scene->defaultCamera() : nullptr;
}

QVariantList SceneView::pick(qreal x, qreal y) const
{
    // Nothing of the picture lies outside the view.
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return QVariantList();
    // The bounds test above takes the left and top edges in and leaves the right and bottom out: a
    // view 100 wide accepts x from 0 to just under 100. A view of zero size has thus already
    // returned an empty list.
    return SceneGeometry::pick(m_scene, effectiveCamera(), float(x), float(y), float(width()), float(height()));
}

void SceneView::updatePolish()
{
    // Cleared before the early return, so that switching debug rendering off also removes the
    // lines of the last frame.
    m_debugLines.clear();
    if (!m_debugRenderingEnabled)
        return;
    // The same DebugRenderer serves each frame; without clearing, the handlers' drawings would
    // pile up from frame to frame.
    m_debugRenderer->clear();
    emit debugRendering(m_debugRenderer);
    m_debugLines = m_debugRenderer->lines();
}

QSGNode *SceneView::updatePaintNode(QSGNode *node, UpdatePaintNodeData *data)
{
    // Has to come first: the base class synchronizes the renderer in here, and the steps below
    // need the m_warpPlan that belongs to this frame.
    node = QQuickFramebufferObject::updatePaintNode(node, data);
    // The framebuffer's node is a texture node; where the renderer does not
    // multisample, the draw of its texture smooths the picture's edges.
    if (node) {
        const bool smooth = antialiasing() && EdgeSmoothing::method() == EdgeSmoothing::Method::EdgePass;
        EdgeSmoothing::apply(static_cast<QSGSimpleTextureNode *>(node), smooth, m_backgroundColor.alpha() == 255);
        // Through the lens: the warp draws the wider picture bent as the
        // lens bends it, in place of the plain copy (and of the edge
        // smoothing).
        LensWarp::apply(static_cast<QSGSimpleTextureNode *>(node), m_warpPlan, QRectF(0, 0, width(), height()),
                        m_backgroundColor.alpha() == 255);
    }
    return node;
}

void SceneView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickFramebufferObject::itemChange(change, value);
    // Runs for a null window too, so that leaving a window stops the timer. The unique connection
    // keeps a return to an earlier window from connecting twice.
    if (change == ItemSceneChange) {
        if (value.window)
            connect(value.window, &QWindow::visibleChanged, this, &SceneView::updateContinuousRendering,
                    Qt::UniqueConnection);
        updateContinuousRendering();
    }
}

void SceneView::updateContinuousRendering()
{
    // Only views in a window on screen render continuously; inside an
    // off-screen item a view renders when something changes.
    const bool run = m_frameRate > 0 && isVisible() && window() && window()->isVisible();
    if (!run) {
        m_frameTimer.stop();
        return;
    }
    // Whole milliseconds, at least 1: a rate of 60 gives 16.67, rounded to 17, and a rate of 5000
    // gives 0.2, which rounds to 0 and is raised to 1. The check above has ruled out division by
    // zero.
    m_frameTimer.setInterval(qMax(1, qRound(1000 / m_frameRate)));
    if (!m_frameTimer.isActive())
        m_frameTimer.start();
}

void SceneView::frameRendered()
{
    ++m_frameCount;
    // This is the class's own signal, which also notifies frameCount; it does not itself schedule
    // a repaint.
    emit update();
}

// Turns a texture into either a live GL texture id or an image. The returned reference stays unset
// when there is no texture or its image is null.
FrameData::TextureRef SceneView::textureRef(Texture *texture)
{
    FrameData::TextureRef ref;
    if (!texture)
        return ref;
    ref.wrapU = texture->addressModeU();
    ref.wrapV = texture->addressModeV();
    if (auto *itemTexture = qobject_cast<QtQuickItemTexture *>(texture)) {
        QQuickItem *source = itemTexture->source();
        // Texture providers belong to the render thread, so this may run only during the sync. The
        // connection below is queued to reach the GUI thread, and unique because this code runs
        // again for each frame.
        QSGTextureProvider *provider = source && source->isTextureProvider() ? source->textureProvider() : nullptr;
        QSGTexture *sgTexture = provider ? provider->texture() : nullptr;
        // Each new picture of the source (the first one too) is a new frame here.
        if (provider)
            connect(provider, &QSGTextureProvider::textureChanged, this, &SceneView::requestUpdate,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        // A source without a GL texture yet falls through to the texture's image below.
        if (sgTexture && sgTexture->textureId() > 0) {
            ref.kind = FrameData::TextureRef::Item;
            ref.itemTexture = uint(sgTexture->textureId());
            ref.itemMipmaps = sgTexture->hasMipmaps();
            ref.itemSize = sgTexture->textureSize();
            // Pictures whose levels are made on demand (off-screen items).
            ref.itemLevels = sgTexture->property("mipmapLevels").value<QObject *>();
            return ref;
        }
    }
    const QImage image = texture->image();
    if (image.isNull())
        return ref;
    ref.kind = FrameData::TextureRef::Image;
    ref.image = image;
    // The cache key stays the same while the image's contents are shared and changes when they are
    // modified, so an unchanged picture can be recognized from frame to frame.
    ref.imageKey = image.cacheKey();
    return ref;
}

void SceneView::fillFrame(FrameData::Frame *frame)
{
    // The frame may still hold the previous contents, so the lists and flags are reset before the
    // early return for a missing scene.
    frame->items.clear();
    frame->background = m_backgroundColor;
    frame->mode = m_mode;
    frame->debugLines = m_debugLines;
    frame->antialiasing = antialiasing();
    frame->stereo = false;
    frame->extent = QRectF();
    frame->framebufferSize = QSize();
    // Starts from a default plan, so that a frame which skips the lens block below is not bent by
    // the plan of the frame before.
    m_warpPlan = LensWarp::Plan();
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up to device pixels and never below 1: a width of 100.5 at ratio 1.5 is 150.75, so
    // 151. Without a window the ratio is 1.
    const QSize itemPixels(qMax(1, qCeil(width() * ratio)), qMax(1, qCeil(height() * ratio)));
    if (!textureFollowsItemSize())
        frame->framebufferSize = itemPixels;
    if (!m_scene)
        return;
    frame->eye = SceneGeometry::eyeFor(m_scene, effectiveCamera());
    frame->stereo = m_scene->stereo();
    const LensWarp::Terms terms = LensWarp::fromMap(m_lensTerms);
    // The height is divided by below, and the tangent of half the field of view grows without
    // bound towards 180 degrees, hence the limits. Stereo frames are drawn without the warp.
    if (m_lensWarp && !terms.isNull() && !frame->stereo && height() > 0 && frame->eye.fov > 0
        && frame->eye.fov < 170) {
        // The camera's picture, in focal lengths from its centre; the scene
        // is rendered over what the lens brings into it, at the picture's
        // pixel size (LensWarp::plan).
        const double halfHeight = qTan(qDegreesToRadians(frame->eye.fov / 2));
        // The field of view is vertical; the width follows from the aspect. At 90 degrees in a
        // 1600 by 900 view, halfHeight is 1 and halfWidth about 1.78.
        const double halfWidth = halfHeight * width() / height();
        // Made again only when something it depends on changed.
        if (!LensWarp::madeFor(m_warpCache, terms, halfWidth, halfHeight, itemPixels))
            m_warpCache = LensWarp::plan(terms, halfWidth, halfHeight, itemPixels);
        m_warpPlan = m_warpCache;
        // With an inactive plan the extent stays empty and the framebuffer keeps the item's pixel
        // size set above.
        if (m_warpPlan.active) {
            frame->extent = m_warpPlan.rendered;
            frame->framebufferSize = m_warpPlan.framebuffer;
        }
    }
    frame->stereoLayout = FrameData::StereoLayout(int(m_scene->stereoMode()));
    frame->stereoBase = float(m_scene->stereoBase());
    frame->stereoDepth = float(m_scene->stereoDepth());

    for (Node *node : m_scene->nodes()->nodes()) {
        Model *model = node->model();
        if (!model || !node->isShown())
            continue;
        const float nodeOpacity = float(SceneGeometry::treeOpacity(node));
        if (nodeOpacity <= 0)
            continue;
        for (const Mesh &mesh : model->meshes()) {
            // Fewer than three indices cannot make a triangle.
            if (mesh.indices.size() < 3 || mesh.positions.isEmpty())
                continue;
            FrameData::DrawItem item;
            // These arrays are implicitly shared, not duplicated. Writing to them here would
            // detach them, giving new addresses and so new keys in the renderer's mesh cache.
            item.positions = mesh.positions;
            item.normals = mesh.normals;
            item.uvs = mesh.uvs;
            item.indices = mesh.indices;
            item.world = node->worldMatrix();
            item.center = item.world.map(SceneGeometry::meshBounds(mesh).center());
            Material *material = mesh.material;
            item.color = material ? material->diffuseColor() : QColor(Qt::white);
            const float materialOpacity = float(material ? material->opacity() : 1);
            item.opacity = nodeOpacity * materialOpacity;
            // A mesh without a material is drawn white at opacity 1 in Blend mode, and ends up
            // unblended if its node is fully opaque.
            Material::AlphaMode alphaMode = material ? material->alphaMode() : Material::Blend;
            if (material) {
                item.overlay = material->overlay();
                item.diffuse = textureRef(material->diffuseTexture());
                item.opacityTexture = textureRef(material->opacityTexture());
                item.alphaCutoff = float(material->alphaCutoff());
                // The file's texture transform goes with the file's picture;
                // a live picture put in its place keeps its own mapping.
                if (item.diffuse.kind == FrameData::TextureRef::Image)
                    item.uvTransform = material->textureTransform();
            }
            // A live picture keeps its own alpha (keyed video).
            if (item.diffuse.kind == FrameData::TextureRef::Item)
                alphaMode = Material::Blend;
            item.alphaMode = int(alphaMode);
            // A masked surface is cut by the material's own alpha; only the
            // node's opacity blends it.
            if (alphaMode == Material::Mask) {
                // With node opacity 0.5, material opacity 0.8 and an opaque colour, the colour's
                // alpha becomes 0.8 and the item's opacity 0.5, instead of the product 0.4.
                item.color.setAlphaF(item.color.alphaF() * materialOpacity);
                item.opacity = nodeOpacity;
            }
            // The material's opacity is tested separately because a masked item's opacity no
            // longer includes it.
            if (item.opacity <= 0 || materialOpacity <= 0)
                continue;
            // A live picture counts as having alpha, since there is no image here to ask.
            const bool diffuseAlpha = item.diffuse.kind == FrameData::TextureRef::Item
                    || (item.diffuse.kind == FrameData::TextureRef::Image && item.diffuse.image.hasAlphaChannel());
            // In Blend mode any source of transparency makes the item blended. In the other modes
            // alpha in the colour or textures does not count, just an opacity below 1.
            if (alphaMode == Material::Blend)
                item.blended = item.opacity < 1 || item.color.alphaF() < 1 || diffuseAlpha
                        || item.opacityTexture.isSet();
            else
                item.blended = item.opacity < 1;
            frame->items.append(item);
        }
    }
}
