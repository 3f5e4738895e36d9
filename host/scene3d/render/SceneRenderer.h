#pragma once

#include "FrameData.h"

#include <QHash>
#include <QOpenGLFunctions>
#include <QPair>
#include <QPointer>
#include <QQuickFramebufferObject>

class QOpenGLShaderProgram;
class QOpenGLTexture;
class QQuickWindow;
class SceneView;

// The OpenGL side of a SceneView, on the view's render thread: keeps the
// meshes and images of the frames it draws in buffers and textures, and
// draws each frame (mono or stereo) into the view's framebuffer.
class SceneRenderer : public QQuickFramebufferObject::Renderer, protected QOpenGLFunctions
{
public:
    SceneRenderer();
    ~SceneRenderer() override;

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override;
    void synchronize(QQuickFramebufferObject *item) override;
    void render() override;

private:
    struct GpuMesh {
        GLuint positions = 0, normals = 0, uvs = 0, indices = 0, lines = 0;
        int indexCount = 0;
        int lineCount = 0;
        bool hasUvs = false;
        // Keeps the source arrays (and so the cache key) alive.
        QVector<QVector3D> keepPositions;
        QVector<quint32> keepIndices;
        int lastUsed = 0;
    };
    struct GpuTexture {
        QOpenGLTexture *texture = nullptr;
        int lastUsed = 0;
    };
    using MeshKey = QPair<const void *, const void *>;
    // Uniforms of the scene shader, looked up once.
    enum Uniform {
        U_alphaCutoff,
        U_alphaMode,
        U_ambient,
        U_color,
        U_diffuse,
        U_flipDiffuse,
        U_flipOpacity,
        U_lit,
        U_mvp,
        U_normalMatrix,
        U_opacity,
        U_opacityTexture,
        U_premultipliedDiffuse,
        U_useDiffuse,
        U_useOpacity,
        U_uvTransform,
        UniformCount
    };


    // Binds the variant of the scene program for the key (VariantFlag bits),
    // made the first time it is needed; m_program and m_uniforms are then
    // that variant's.
    void useProgram(int key);
    void initialize();
    GpuMesh *meshFor(const FrameData::DrawItem &item);
    void buildLines(GpuMesh *mesh, const QVector<quint32> &indices);
    // minified: the surface shows the texture smaller than it is, so an
    // item's texture is sampled through its mipmap levels (made if stale).
    bool bindTexture(const FrameData::TextureRef &ref, int unit, bool minified);
    bool drawnSmaller(const FrameData::DrawItem &item, const QMatrix4x4 &mvp, const QSize &textureSize) const;
    void drawEye(const QMatrix4x4 &view, const QMatrix4x4 &projection);
    void drawItem(const FrameData::DrawItem &item, const QMatrix4x4 &view,
                  const QMatrix4x4 &projection, bool lit, bool wire);
    void drawDebugLines(const QMatrix4x4 &viewProjection);
    void evictUnused();

    FrameData::Frame m_frame;
    QPointer<SceneView> m_view;
    QQuickWindow *m_window = nullptr;
    struct Program {
        QOpenGLShaderProgram *program = nullptr;
        int uniforms[UniformCount] = {};
    };
    QHash<int, Program> m_programs;
    QOpenGLShaderProgram *m_program = nullptr;
    QOpenGLShaderProgram *m_lineProgram = nullptr;
    int m_uniforms[UniformCount] = {};
    QHash<MeshKey, GpuMesh> m_meshes;
    QHash<qint64, GpuTexture> m_textures;
    int m_frameNumber = 0;
    // The viewport of the eye drawn now, in pixels.
    QSize m_viewport;
    int m_samples = 0;
    bool m_initialized = false;
};
