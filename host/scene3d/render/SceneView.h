#pragma once

#include "FrameData.h"
#include "LensWarp.h"

#include "Camera.h"
#include "Scene.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QTimer>
#include <QVariantList>

class DebugRenderer;
class Texture;

// Renders a scene through a camera with OpenGL, into a framebuffer object
// that is also the item's texture for others (rows top first, like every Qt
// Quick texture). See render/README.md.
class SceneView : public QQuickFramebufferObject
{
    Q_OBJECT
    Q_PROPERTY(Scene *scene READ scene WRITE setScene NOTIFY sceneChanged FINAL)
    Q_PROPERTY(Camera *camera READ camera WRITE setCamera NOTIFY cameraChanged FINAL)
    Q_PROPERTY(QString render READ renderMode WRITE setRenderMode NOTIFY renderChanged FINAL)
    Q_PROPERTY(qreal frameRate READ frameRate WRITE setFrameRate NOTIFY frameRateChanged FINAL)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged FINAL)
    Q_PROPERTY(bool debugRenderingEnabled READ debugRenderingEnabled WRITE setDebugRenderingEnabled
               NOTIFY debugRenderingEnabledChanged FINAL)
    Q_PROPERTY(int frameCount READ frameCount NOTIFY update FINAL)
    Q_PROPERTY(QVariantMap lensTerms READ lensTerms WRITE setLensTerms NOTIFY lensTermsChanged FINAL)
    Q_PROPERTY(bool lensWarp READ lensWarp WRITE setLensWarp NOTIFY lensWarpChanged FINAL)

public:
    explicit SceneView(QQuickItem *parent = nullptr);
    ~SceneView() override;

    Renderer *createRenderer() const override;

    Scene *scene() const { return m_scene; }
    void setScene(Scene *scene);
    Camera *camera() const { return m_camera; }
    void setCamera(Camera *camera);
    QString renderMode() const { return m_render; }
    void setRenderMode(const QString &mode);
    qreal frameRate() const { return m_frameRate; }
    void setFrameRate(qreal rate);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    bool debugRenderingEnabled() const { return m_debugRenderingEnabled; }
    void setDebugRenderingEnabled(bool enabled);
    int frameCount() const { return m_frameCount; }
    // The camera lens's distortion, { k1, k2, p1, p2 } (OpenCV's model, in
    // focal lengths; empty or all 0: none), and whether the view draws the
    // scene through it (default true). See LensWarp.h.
    QVariantMap lensTerms() const { return m_lensTerms; }
    void setLensTerms(const QVariantMap &terms);
    bool lensWarp() const { return m_lensWarp; }
    void setLensWarp(bool on);

    // Renders now: inside an off-screen item the frame is rendered before
    // the call returns, so a grab right after shows the scene as it is.
    Q_INVOKABLE void requestRendering();
    // Nodes under view pixel (x, y), nearest first: records
    // { node: name, distance, position, material }; empty on a miss.
    Q_INVOKABLE QVariantList pick(qreal x, qreal y) const;

    // Render thread, GUI thread blocked: copies what the next frame draws.
    void fillFrame(FrameData::Frame *frame);
    // GUI thread: the renderer finished a frame.
    void frameRendered();

public slots:
    void requestUpdate();

signals:
    void sceneChanged();
    void cameraChanged();
    void renderChanged();
    void frameRateChanged();
    void backgroundColorChanged();
    void debugRenderingEnabledChanged();
    void lensTermsChanged();
    void lensWarpChanged();
    // Once for each frame the view renders.
    void update();
    // Before each frame while debugRenderingEnabled; handlers add nodes to
    // the debug drawing of that frame.
    void debugRendering(DebugRenderer *debugRenderer);

protected:
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    Camera *effectiveCamera() const;
    void updateContinuousRendering();
    FrameData::TextureRef textureRef(Texture *texture);
    void updateWarp();

    QPointer<Scene> m_scene;
    QPointer<Camera> m_camera;
    QString m_render;
    FrameData::RenderMode m_mode = FrameData::Shaded;
    qreal m_frameRate = 60;
    QColor m_backgroundColor = Qt::black;
    bool m_debugRenderingEnabled = false;
    DebugRenderer *m_debugRenderer;
    QVector<QVector3D> m_debugLines;
    QTimer m_frameTimer;
    int m_frameCount = 0;
    QVariantMap m_lensTerms;
    bool m_lensWarp = true;
    // What the last frame was drawn with (render thread, during the sync).
    LensWarp::Plan m_warpPlan, m_warpCache;
    QVector<QMetaObject::Connection> m_sceneConnections;
    QVector<QMetaObject::Connection> m_cameraConnections;
};
