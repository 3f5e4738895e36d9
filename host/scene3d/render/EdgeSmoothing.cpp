#include "EdgeSmoothing.h"

#include <QAtomicInt>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QSGMaterialShader>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QVector2D>

namespace EdgeSmoothing {

namespace {

Method detect(bool *known)
{
    const QByteArray forced = qgetenv("SCENE3D_ANTIALIASING").trimmed().toLower();
    *known = true;
    if (forced == "multisample")
        return Method::Multisample;
    if (forced == "edge")
        return Method::EdgePass;
    if (!forced.isEmpty())
        qWarning("SceneView: SCENE3D_ANTIALIASING=%s is neither \"multisample\" nor \"edge\"; "
                 "choosing by the renderer", forced.constData());
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context) {
        *known = false;
        return Method::Multisample;
    }
    // The shader needs GLSL 1.30 (desktop OpenGL 3.0).
    if (context->isOpenGLES() || context->format().version() < qMakePair(3, 0))
        return Method::Multisample;
    const auto *name = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = QByteArray(name).toLower();
    static const char *const software[] = { "llvmpipe", "softpipe", "swrast", "software rasterizer" };
    for (const char *s : software) {
        if (renderer.contains(s))
            return Method::EdgePass;
    }
    return Method::Multisample;
}

// GLSL 1.30 for texelFetch: a software renderer samples exact texels much
// faster than it filters them, and it runs every line of a shader for every
// pixel (branches do not skip work), so the shader reads five texels and
// nothing more.
const char *vertexShader =
    "#version 130\n"
    "uniform highp mat4 qt_Matrix;\n"
    "attribute highp vec4 qt_VertexPosition;\n"
    "attribute highp vec2 qt_VertexTexCoord;\n"
    "varying highp vec2 v_uv;\n"
    "void main() {\n"
    "    v_uv = qt_VertexTexCoord;\n"
    "    gl_Position = qt_Matrix * qt_VertexPosition;\n"
    "}\n";

// The texel under the pixel and its four neighbours. Where their luma
// differs by less than the contrast threshold the texel is copied exactly.
// At an edge the pixel is blended towards the neighbour that differs most,
// by how much the pixel stands out from the average of its neighbours: a
// pixel beside a straight edge (one neighbour differs) by 0.2, the corner
// of a stair step by 0.4. So each edge gets a ramp one pixel wide on each
// side, as multisampling gives on average, and stair steps soften most.
const char *fragmentShader =
    "#version 130\n"
    "uniform sampler2D u_texture;\n"
    "uniform highp vec2 u_size;\n"
    "uniform lowp float qt_Opacity;\n"
    "varying highp vec2 v_uv;\n"
    "const vec3 toLuma = vec3(0.299, 0.587, 0.114);\n"
    "void main() {\n"
    "    ivec2 last = ivec2(u_size) - 1;\n"
    "    ivec2 p = clamp(ivec2(v_uv * u_size), ivec2(0), last);\n"
    "    vec4 centre = texelFetch(u_texture, p, 0);\n"
    "    vec4 n = texelFetch(u_texture, ivec2(p.x, max(p.y - 1, 0)), 0);\n"
    "    vec4 s = texelFetch(u_texture, ivec2(p.x, min(p.y + 1, last.y)), 0);\n"
    "    vec4 w = texelFetch(u_texture, ivec2(max(p.x - 1, 0), p.y), 0);\n"
    "    vec4 e = texelFetch(u_texture, ivec2(min(p.x + 1, last.x), p.y), 0);\n"
    "    float lm = dot(centre.rgb, toLuma);\n"
    "    vec4 l = vec4(dot(n.rgb, toLuma), dot(s.rgb, toLuma), dot(w.rgb, toLuma), dot(e.rgb, toLuma));\n"
    "    float lo = min(lm, min(min(l.x, l.y), min(l.z, l.w)));\n"
    "    float hi = max(lm, max(max(l.x, l.y), max(l.z, l.w)));\n"
    "    float range = hi - lo;\n"
    "    vec4 d = abs(l - lm);\n"
    "    vec4 other = d.x >= max(d.y, max(d.z, d.w)) ? n : (d.y >= max(d.z, d.w) ? s : (d.z >= d.w ? w : e));\n"
    "    float average = (l.x + l.y + l.z + l.w) * 0.25;\n"
    "    float amount = min(0.8 * abs(average - lm) / max(range, 1e-4), 0.5);\n"
    // A line one texel wide (both neighbours on one axis differ the same
    // way) is covered whole by its pixels: it stays as drawn.
    "    vec4 t = (l - lm) / max(range, 1e-4);\n"
    "    bool ridge = (t.x * t.y > 0.25) || (t.z * t.w > 0.25);\n"
    "    if (range < max(0.0625, hi * 0.125) || ridge)\n"
    "        amount = 0.0;\n"
    "    gl_FragColor = mix(centre, other, amount) * qt_Opacity;\n"
    "}\n";

class Material : public QSGMaterial
{
public:
    QSGMaterialType *type() const override
    {
        static QSGMaterialType type;
        return &type;
    }
    QSGMaterialShader *createShader() const override;
    int compare(const QSGMaterial *other) const override
    {
        const auto *o = static_cast<const Material *>(other);
        const int a = texture ? texture->textureId() : 0;
        const int b = o->texture ? o->texture->textureId() : 0;
        return a != b ? (a < b ? -1 : 1) : 0;
    }

    QSGTexture *texture = nullptr;
    // The node's own materials, given back when smoothing ends; they are
    // members of the node, so they live as long as this material does.
    QSGMaterial *nodeMaterial = nullptr;
    QSGMaterial *nodeOpaqueMaterial = nullptr;
};

class Shader : public QSGMaterialShader
{
public:
    const char *vertexShader() const override { return EdgeSmoothing::vertexShader; }
    const char *fragmentShader() const override { return EdgeSmoothing::fragmentShader; }
    const char *const *attributeNames() const override
    {
        static const char *const names[] = { "qt_VertexPosition", "qt_VertexTexCoord", nullptr };
        return names;
    }
    void initialize() override
    {
        m_matrix = program()->uniformLocation("qt_Matrix");
        m_opacity = program()->uniformLocation("qt_Opacity");
        m_size = program()->uniformLocation("u_size");
        program()->setUniformValue("u_texture", 0);
    }
    void updateState(const RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        if (state.isMatrixDirty())
            program()->setUniformValue(m_matrix, state.combinedMatrix());
        if (state.isOpacityDirty())
            program()->setUniformValue(m_opacity, state.opacity());
        QSGTexture *texture = static_cast<Material *>(newMaterial)->texture;
        if (!texture)
            return;
        const QSize size = texture->textureSize();
        program()->setUniformValue(m_size, QVector2D(qMax(1, size.width()), qMax(1, size.height())));
        texture->bind();
    }

private:
    int m_matrix = -1;
    int m_opacity = -1;
    int m_size = -1;
};

QSGMaterialShader *Material::createShader() const
{
    return new Shader;
}

} // namespace

Method method()
{
    // -1: not known yet (no context was current at the first call).
    static QAtomicInt cached(-1);
    const int value = cached.loadAcquire();
    if (value >= 0)
        return Method(value);
    bool known = false;
    const Method detected = detect(&known);
    if (known)
        cached.storeRelease(int(detected));
    return detected;
}

void apply(QSGSimpleTextureNode *node, bool on, bool opaque)
{
    static const QSGMaterialType *const ours = Material().type();
    Material *material = node->material() && node->material()->type() == ours
            ? static_cast<Material *>(node->material()) : nullptr;
    if (!on) {
        if (material) {
            node->setFlag(QSGNode::OwnsMaterial, false);
            node->setMaterial(material->nodeMaterial);
            node->setOpaqueMaterial(material->nodeOpaqueMaterial);
            delete material;
        }
        return;
    }
    if (!material) {
        material = new Material;
        material->nodeMaterial = node->material();
        material->nodeOpaqueMaterial = node->opaqueMaterial();
        node->setOpaqueMaterial(nullptr);
        node->setMaterial(material);
        node->setFlag(QSGNode::OwnsMaterial, true);
    }
    bool dirty = false;
    if (material->texture != node->texture()) {
        material->texture = node->texture();
        dirty = true;
    }
    const bool blending = !opaque;
    if (bool(material->flags() & QSGMaterial::Blending) != blending) {
        material->setFlag(QSGMaterial::Blending, blending);
        dirty = true;
    }
    if (dirty)
        node->markDirty(QSGNode::DirtyMaterial);
}

} // namespace EdgeSmoothing
