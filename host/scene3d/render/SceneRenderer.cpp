/*
 * Draws a view's meshes, wireframes, debug lines and stereo pairs with OpenGL into a Qt Quick
 * framebuffer object. synchronize copies the view's state into m_frame, and render draws from that
 * copy: drawEye sorts the surfaces and sets depth and blend state, and drawItem draws each one
 * with what meshFor, bindTexture and useProgram hand it. Meshes, image textures and program
 * variants are made on first use and cached. Meshes and textures carry the number of the last
 * frame that used them, by which evictUnused frees stale ones; programs stay until the destructor
 * runs.
 */
#include "SceneRenderer.h"

#include "EdgeSmoothing.h"
#include "SceneView.h"
#include "Texture.h"

#include <QCoreApplication>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QQuickWindow>
#include <QSet>
#include <QtMath>
#include <algorithm>
#include <cmath>

// Buffers and textures that no frame has used for this many frames go.
static const int KeepFrames = 120;
// The light left on a surface seen edge on: the shader scales colour by 0.35 + 0.65 * n, so a
// surface facing the viewer (n = 1) keeps its full colour.
static const float Ambient = 0.35f;

// The normal arrives in eye space, so the fragment shader can read from its z how far the surface
// faces the viewer. The UV is transformed with a third component of 1, which lets the matrix's
// last column shift it.
static const char *vertexShader =
    "attribute highp vec3 a_position;\n"
    "attribute highp vec3 a_normal;\n"
    "attribute highp vec2 a_uv;\n"
    "uniform highp mat4 u_mvp;\n"
    "uniform highp mat3 u_normalMatrix;\n"
    "uniform highp mat3 u_uvTransform;\n"
    "varying highp vec3 v_normal;\n"
    "varying highp vec2 v_uv;\n"
    "void main() {\n"
    "    v_normal = u_normalMatrix * a_normal;\n"
    "    v_uv = (u_uvTransform * vec3(a_uv, 1.0)).xy;\n"
    "    gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";

// Colour × diffuse texture, alpha × opacity texture (red) × opacity (the
// material's alpha mode: opaque ignores the alpha, mask cuts at the cutoff,
// blend keeps it); a light from the camera plus ambient. Out: premultiplied,
// as Qt Quick blends.
// u_useDiffuse, u_flipDiffuse, u_premultipliedDiffuse, u_useOpacity,
// u_flipOpacity, u_lit and u_alphaMode are constants of each variant of the
// program (variantSource), so that a surface pays only for what it uses: a
// software renderer runs every branch of a shader for every pixel, and
// only a shader without discard lets it test depth before shading.
static const char *fragmentShader =
    "uniform lowp vec4 u_color;\n"
    "uniform lowp float u_opacity;\n"
    "uniform sampler2D u_diffuse;\n"
    "uniform sampler2D u_opacityTexture;\n"
    "uniform lowp float u_ambient;\n"
    "uniform lowp float u_alphaCutoff;\n"
    "varying highp vec3 v_normal;\n"
    "varying highp vec2 v_uv;\n"
    "void main() {\n"
    "    vec4 c = u_color;\n"
    "    if (u_useDiffuse > 0.5) {\n"
    "        vec2 uv = vec2(v_uv.x, u_flipDiffuse > 0.5 ? 1.0 - v_uv.y : v_uv.y);\n"
    "        vec4 t = texture2D(u_diffuse, uv);\n"
    "        if (u_premultipliedDiffuse > 0.5)\n"
    "            t = t.a > 0.0 ? vec4(t.rgb / t.a, t.a) : vec4(0.0);\n"
    "        c *= t;\n"
    "    }\n"
    "    float a = c.a;\n"
    "    if (u_useOpacity > 0.5) {\n"
    "        vec2 uv = vec2(v_uv.x, u_flipOpacity > 0.5 ? 1.0 - v_uv.y : v_uv.y);\n"
    "        a *= texture2D(u_opacityTexture, uv).r;\n"
    "    }\n"
    "    if (u_alphaMode < 0.5) {\n"
    "        a = 1.0;\n"
    "    } else if (u_alphaMode < 1.5) {\n"
    "        if (a < u_alphaCutoff)\n"
    "            discard;\n"
    "        a = 1.0;\n"
    "    }\n"
    "    a *= u_opacity;\n"
    "    vec3 rgb = c.rgb;\n"
    "    if (u_lit > 0.5) {\n"
    "        float n = length(v_normal) > 0.0 ? abs(normalize(v_normal).z) : 1.0;\n"
    "        rgb *= u_ambient + (1.0 - u_ambient) * n;\n"
    "    }\n"
    "    gl_FragColor = vec4(rgb * a, a);\n"
    "}\n";

// Debug line vertices are already in scene space, so u_mvp is just projection times view here.
static const char *lineVertexShader =
    "attribute highp vec3 a_position;\n"
    "uniform highp mat4 u_mvp;\n"
    "void main() { gl_Position = u_mvp * vec4(a_position, 1.0); }\n";

static const char *lineFragmentShader =
    "uniform lowp vec4 u_color;\n"
    "void main() { gl_FragColor = u_color; }\n";

// Bits of a program variant's key.
enum VariantFlag {
    UseDiffuse = 1,
    // The shader reads the flip and premultiplied constants only inside the branch that UseDiffuse
    // opens, so this bit alone changes nothing on screen.
    ItemDiffuse = 2, // flipped and premultiplied
    UseOpacity = 4,
    ItemOpacity = 8, // flipped
    Lit = 16,
    AlphaOpaque = 32, // Material::AlphaMode; neither bit: blend
    AlphaMask = 64,
};

// Puts the constants in front of the shared fragment shader, which uses them without declaring
// them. Key 17 (UseDiffuse and Lit), for example, sets u_useDiffuse and u_lit to 1.0, u_alphaMode
// to 2.0 (blend) and the rest to 0.0.
static QByteArray variantSource(int key)
{
    // A masked key such as key & Lit is 16 or 0; the bool parameter turns any nonzero value into
    // true.
    auto constant = [](const char *name, bool on) {
        return QByteArray("const lowp float ") + name + (on ? " = 1.0;\n" : " = 0.0;\n");
    };
    return constant("u_useDiffuse", key & UseDiffuse) + constant("u_flipDiffuse", key & ItemDiffuse)
        + constant("u_premultipliedDiffuse", key & ItemDiffuse) + constant("u_useOpacity", key & UseOpacity)
        + constant("u_flipOpacity", key & ItemOpacity) + constant("u_lit", key & Lit)
        + "const lowp float u_alphaMode = " + (key & AlphaOpaque ? "0.0" : key & AlphaMask ? "1.0" : "2.0") + ";\n"
        + fragmentShader;
}

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer()
{
    // Before initialize has run, the GL functions are unresolved and no GL object exists.
    if (!m_initialized)
        return;
    // A mesh never drawn as wireframe has 0 for its line buffer, and glDeleteBuffers skips zeros.
    for (GpuMesh &mesh : m_meshes) {
        const GLuint buffers[] = { mesh.positions, mesh.normals, mesh.uvs, mesh.indices, mesh.lines };
        glDeleteBuffers(5, buffers);
    }
    for (GpuTexture &texture : m_textures)
        delete texture.texture;
    for (const Program &program : qAsConst(m_programs))
        delete program.program;
    delete m_lineProgram;
}

// Qt Quick calls this after synchronize, so m_samples and m_frame already describe the frame about
// to be drawn.
QOpenGLFramebufferObject *SceneRenderer::createFramebufferObject(const QSize &size)
{
    QOpenGLFramebufferObjectFormat format;
    // drawEye relies on a depth buffer to sort out opaque surfaces.
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(m_samples);
    // The lens warp's wider picture has a size of the view's choosing.
    return new QOpenGLFramebufferObject(m_frame.framebufferSize.isEmpty() ? size : m_frame.framebufferSize, format);
}

// Runs on the render thread while the GUI thread is blocked, the one time the item may be read
// directly. render has to make do with what is copied here.
void SceneRenderer::synchronize(QQuickFramebufferObject *item)
{
    auto *view = static_cast<SceneView *>(item);
    m_view = view;
    m_window = view->window();
    view->fillFrame(&m_frame);
    // A software renderer smooths edges when the view's texture is drawn
    // (EdgeSmoothing); multisampling would cost it as much as the frame.
    const int samples = m_frame.antialiasing && EdgeSmoothing::method() == EdgeSmoothing::Method::Multisample ? 4 : 0;
    // A framebuffer's sample count is fixed when it is created, so a change needs a new one. That
    // one also takes the current size, which is why the size is compared only in the other branch.
    if (samples != m_samples) {
        m_samples = samples;
        invalidateFramebufferObject();
    } else if (!m_frame.framebufferSize.isEmpty() && framebufferObject()
               && framebufferObject()->size() != m_frame.framebufferSize) {
        invalidateFramebufferObject();
    }
}

// Needs a current context, so it waits for the first render instead of running in the constructor.
void SceneRenderer::initialize()
{
    initializeOpenGLFunctions();
    m_lineProgram = new QOpenGLShaderProgram;
    m_lineProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, lineVertexShader);
    m_lineProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, lineFragmentShader);
    // Attribute locations take effect at linking, so this has to come before link; drawDebugLines
    // feeds its vertices through location 0.
    m_lineProgram->bindAttributeLocation("a_position", 0);
    if (!m_lineProgram->link())
        qWarning("SceneView: cannot link the line shader: %s", qPrintable(m_lineProgram->log()));
    // Set even if linking failed, so the warning appears once and not on each frame, and the
    // destructor still frees the program.
    m_initialized = true;
}

// Makes the variant for key current, compiling it on first use, and leaves its uniform locations
// in m_uniforms. drawItem must call this before it sets any uniform.
void SceneRenderer::useProgram(int key)
{
    auto it = m_programs.find(key);
    if (it == m_programs.end()) {
        Program variant;
        variant.program = new QOpenGLShaderProgram;
        variant.program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexShader);
        variant.program->addShaderFromSourceCode(QOpenGLShader::Fragment, variantSource(key));
        // Every variant gets the same three locations, so drawItem can set up vertex arrays
        // without asking which program is bound.
        variant.program->bindAttributeLocation("a_position", 0);
        variant.program->bindAttributeLocation("a_normal", 1);
        variant.program->bindAttributeLocation("a_uv", 2);
        if (!variant.program->link())
            qWarning("SceneView: cannot link the scene shader: %s", qPrintable(variant.program->log()));
        // The U_ constants index this list, so its order and theirs must change together.
        static const char *const uniformNames[UniformCount] = {
            "u_alphaCutoff",
            "u_alphaMode",
            "u_ambient",
            "u_color",
            "u_diffuse",
            "u_flipDiffuse",
            "u_flipOpacity",
            "u_lit",
            "u_mvp",
            "u_normalMatrix",
            "u_opacity",
            "u_opacityTexture",
            "u_premultipliedDiffuse",
            "u_useDiffuse",
            "u_useOpacity",
            "u_uvTransform",
        };
        // Names that a variant holds as constants, such as u_lit, have no location and yield -1.
        // Setting a uniform at -1 does nothing, so drawItem can set the same uniforms for every
        // variant.
        for (int i = 0; i < UniformCount; ++i)
            variant.uniforms[i] = variant.program->uniformLocation(uniformNames[i]);
        // Uniform values can only be set on a bound program and stay with it, so the texture units
        // and the ambient share are set once per variant. Units 0 and 1 must match those drawItem
        // passes to bindTexture.
        variant.program->bind();
        variant.program->setUniformValue(variant.uniforms[U_diffuse], 0);
        variant.program->setUniformValue(variant.uniforms[U_opacityTexture], 1);
        variant.program->setUniformValue(variant.uniforms[U_ambient], Ambient);
        it = m_programs.insert(key, variant);
        // The bind above replaced the current program, so m_program no longer names the bound one.
        m_program = nullptr;
    }
    // Successive surfaces with the same key skip the bind and the copying of locations.
    if (m_program == it->program)
        return;
    m_program = it->program;
    std::copy(it->uniforms, it->uniforms + UniformCount, m_uniforms);
    m_program->bind();
}

// Smooth normals for meshes that bring none: each vertex sums the normals of its triangles. A
// vertex that no triangle uses keeps a zero normal, which the fragment shader lights as if it
// faced the viewer.
static QVector<QVector3D> vertexNormals(const QVector<QVector3D> &positions, const QVector<quint32> &indices)
{
    QVector<QVector3D> normals(positions.size());
    for (int i = 0; i + 2 < indices.size(); i += 3) {
        const int a = int(indices[i]), b = int(indices[i + 1]), c = int(indices[i + 2]);
        if (qMax(a, qMax(b, c)) >= positions.size())
            continue;
        // The cross product's length is twice the triangle's area, so larger triangles weigh more
        // in the sum. A right triangle with legs of 1 adds a vector of length 1, one with legs of
        // 2 a vector of length 4.
        const QVector3D n = QVector3D::crossProduct(positions[b] - positions[a], positions[c] - positions[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (QVector3D &n : normals)
        n.normalize();
    return normals;
}

// Returns the GPU copy of the surface's mesh, uploading it on first use, and marks it used in this
// frame. The pointer leads into m_meshes, so it should not be held while other meshes are inserted
// or erased.
SceneRenderer::GpuMesh *SceneRenderer::meshFor(const FrameData::DrawItem &item)
{
    // The addresses of the arrays' data identify the mesh. Copies of a QVector share their data
    // until one is written to, so surfaces with the same arrays share one upload, and no contents
    // are compared.
    const MeshKey key(item.positions.constData(), item.indices.constData());
    auto it = m_meshes.find(key);
    if (it == m_meshes.end()) {
        GpuMesh mesh;
        // These references keep the arrays alive as long as the entry. Otherwise their memory
        // could be freed and reused for another mesh, whose key would then match this one.
        mesh.keepPositions = item.positions;
        mesh.keepIndices = item.indices;
        GLuint buffers[4];
        // The line buffer is left out here; buildLines makes it when the mesh is first drawn as
        // wireframe.
        glGenBuffers(4, buffers);
        mesh.positions = buffers[0];
        mesh.normals = buffers[1];
        mesh.uvs = buffers[2];
        mesh.indices = buffers[3];
        glBindBuffer(GL_ARRAY_BUFFER, mesh.positions);
        glBufferData(GL_ARRAY_BUFFER, item.positions.size() * int(sizeof(QVector3D)), item.positions.constData(), GL_STATIC_DRAW);
        // Normals count only when there is one per vertex; any other number has them computed from
        // the triangles.
        const QVector<QVector3D> normals = item.normals.size() == item.positions.size()
                ? item.normals : vertexNormals(item.positions, item.indices);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.normals);
        glBufferData(GL_ARRAY_BUFFER, normals.size() * int(sizeof(QVector3D)), normals.constData(), GL_STATIC_DRAW);
        // Without one UV per vertex the buffer stays without data, and drawItem gives all vertices
        // the UV (0, 0) instead.
        mesh.hasUvs = item.uvs.size() == item.positions.size();
        if (mesh.hasUvs) {
            glBindBuffer(GL_ARRAY_BUFFER, mesh.uvs);
            glBufferData(GL_ARRAY_BUFFER, item.uvs.size() * int(sizeof(QVector2D)), item.uvs.constData(), GL_STATIC_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Indices that point past the vertices would read outside the buffer.
        QVector<quint32> indices;
        indices.reserve(item.indices.size());
        const quint32 limit = quint32(item.positions.size());
        for (int i = 0; i + 2 < item.indices.size(); i += 3) {
            // One bad index drops the whole triangle, so the remaining indices still come in
            // threes.
            if (item.indices[i] < limit && item.indices[i + 1] < limit && item.indices[i + 2] < limit)
                indices << item.indices[i] << item.indices[i + 1] << item.indices[i + 2];
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * int(sizeof(quint32)), indices.constData(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        // The count after dropping, which can be smaller than the item's own; drawing with the
        // item's count would read past the buffer.
        mesh.indexCount = indices.size();
        it = m_meshes.insert(key, mesh);
    }
    it->lastUsed = m_frameNumber;
    return &it.value();
}

// Collects the triangles' edges, each once, for GL_LINES. Triangles 0 1 2 and 2 1 3 have six sides
// but share one, which gives five lines. Indices are checked per edge, so a triangle with one bad
// index still shows the side between its two good corners.
void SceneRenderer::buildLines(GpuMesh *mesh, const QVector<quint32> &indices)
{
    QSet<quint64> seen;
    QVector<quint32> lines;
    const quint32 limit = quint32(mesh->keepPositions.size());
    for (int i = 0; i + 2 < indices.size(); i += 3) {
        for (int e = 0; e < 3; ++e) {
            // The remainder closes the triangle: for e = 2 the edge runs from the third corner
            // back to the first.
            quint32 a = indices[i + e], b = indices[i + (e + 1) % 3];
            if (a >= limit || b >= limit)
                continue;
            // Neighbouring triangles often run along a shared edge in opposite directions; with
            // the smaller index first, 2-1 and 1-2 give the same key.
            if (a > b)
                std::swap(a, b);
            const quint64 edge = (quint64(a) << 32) | b;
            if (seen.contains(edge))
                continue;
            seen.insert(edge);
            lines << a << b;
        }
    }
    // The new name is nonzero even if no edge was found, so drawItem does not build the lines
    // again.
    glGenBuffers(1, &mesh->lines);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->lines);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, lines.size() * int(sizeof(quint32)), lines.constData(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The number of indices, as glDrawElements takes it, not of lines: five edges give 10.
    mesh->lineCount = lines.size();
}

static GLint glWrap(int mode)
{
    switch (mode) {
    case Texture::Clamp: return GL_CLAMP_TO_EDGE;
    case Texture::Mirror: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
    }
}

// Surfaces of more triangles than this are taken as drawn smaller than
// their texture somewhere, without looking at each triangle.
static const int MaxMeasuredTriangles = 64;

// Whether some triangle of the surface shows the texture smaller than it is
// in either of its directions: a step of one texel along u or along v covers
// less than a pixel on screen (the triangle's texel-to-pixel map, from its
// projected corners). In doubt (a corner behind the eye, too many triangles
// to measure), true: mipmap levels look right at any size, a picture drawn
// smaller without them shimmers.
bool SceneRenderer::drawnSmaller(const FrameData::DrawItem &item, const QMatrix4x4 &mvp, const QSize &textureSize) const
{
    if (textureSize.isEmpty() || m_viewport.isEmpty())
        return true;
    const QVector<quint32> &indices = item.indices;
    const int count = item.positions.size();
    // Without UVs every pixel samples the same texel.
    if (item.uvs.size() != count)
        return false;
    if (indices.size() / 3 > MaxMeasuredTriangles)
        return true;
    // Clip coordinates after division run from -1 to 1, so half the viewport's size turns them
    // into pixels. The offset to the centre is left out, since only differences between corners
    // are used.
    const float halfW = m_viewport.width() / 2.0f, halfH = m_viewport.height() / 2.0f;
    bool measured = false;
    for (int i = 0; i + 2 < indices.size(); i += 3) {
        QPointF screen[3], texel[3];
        bool inFront = true;
        for (int k = 0; k < 3; ++k) {
            const quint32 index = indices[i + k];
            if (index >= quint32(count))
                return true;
            const QVector4D clip = mvp * QVector4D(item.positions[int(index)], 1);
            // Dividing by a w of zero or less would put the corner at a meaningless place on
            // screen.
            if (clip.w() <= 1e-6f) {
                inFront = false;
                break;
            }
            screen[k] = QPointF(clip.x() / clip.w() * halfW, clip.y() / clip.w() * halfH);
            const QVector2D uv = item.uvs[int(index)];
            const QVector3D t = item.uvTransform.isIdentity() ? QVector3D(uv, 1)
                : QVector3D(item.uvTransform(0, 0) * uv.x() + item.uvTransform(0, 1) * uv.y() + item.uvTransform(0, 2),
                            item.uvTransform(1, 0) * uv.x() + item.uvTransform(1, 1) * uv.y() + item.uvTransform(1, 2), 1);
            // Measured in texels: u = 0.5 on a texture 256 wide is 128.
            texel[k] = QPointF(t.x() * textureSize.width(), t.y() * textureSize.height());
        }
        if (!inFront)
            return true;
        // screen - screen0 = J (texel - texel0): J = P T^-1.
        const QPointF p1 = screen[1] - screen[0], p2 = screen[2] - screen[0];
        const QPointF t1 = texel[1] - texel[0], t2 = texel[2] - texel[0];
        const double det = t1.x() * t2.y() - t2.x() * t1.y();
        // The triangle's corners lie on one line or point in the texture, so the map has no
        // inverse and there is no size to measure.
        if (qAbs(det) < 1e-9)
            continue;
        // Columns of J: where one texel along u and one along v go on screen.
        const QPointF alongU((p1.x() * t2.y() - p2.x() * t1.y()) / det, (p1.y() * t2.y() - p2.y() * t1.y()) / det);
        // For texel edges (100, 0) and (0, 100) drawn as (50, 0) and (0, 200) pixels, det is
        // 10000, alongU is (0.5, 0) and alongV is (0, 2). The texture is stretched in height but
        // halved in width, so the surface counts as drawn smaller.
        const QPointF alongV((p2.x() * t1.x() - p1.x() * t2.x()) / det, (p2.y() * t1.x() - p1.y() * t2.x()) / det);
        const double pixelsPerTexelU = std::hypot(alongU.x(), alongU.y());
        const double pixelsPerTexelV = std::hypot(alongV.x(), alongV.y());
        // A triangle seen edge on (nothing on screen) draws nothing.
        if (std::abs(p1.x() * p2.y() - p2.x() * p1.y()) < 1e-6)
            continue;
        // The small margin keeps a picture drawn at exactly its own size from counting as smaller
        // through rounding.
        if (pixelsPerTexelU < 0.999 || pixelsPerTexelV < 0.999)
            return true;
        measured = true;
    }
    // If every triangle was skipped, or there was none, nothing is known about the size, and the
    // answer is the one for doubt.
    return !measured;
}

// Binds the texture to the unit with its filters and wrapping, or returns false if the surface has
// none, so that the caller picks a variant that does not sample it. Each return leaves unit 0
// active. minified matters for item textures only; images have their mipmap levels anyway.
bool SceneRenderer::bindTexture(const FrameData::TextureRef &ref, int unit, bool minified)
{
    // Comes first because the binds and parameter calls below act on the active unit.
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (ref.kind == FrameData::TextureRef::Item) {
        glBindTexture(GL_TEXTURE_2D, ref.itemTexture);
        // The levels of a live picture are made only for a surface that
        // shows it smaller than it is, once per picture (whatever number of
        // surfaces do); any other samples the picture itself.
        // A texture the levels object does not know (no longer, or never
        // an off-screen item's) has no levels to trust: its picture itself.
        bool mipmaps = ref.itemMipmaps && minified;
        if (mipmaps && ref.itemLevels) {
            bool made = false;
            // Called by name through the meta-object and directly, so the levels are ready before
            // the draw. If the call fails, made stays false and the picture is sampled without
            // levels.
            QMetaObject::invokeMethod(ref.itemLevels, "update", Qt::DirectConnection,
                                      Q_RETURN_ARG(bool, made), Q_ARG(uint, ref.itemTexture));
            mipmaps = made;
            // Whatever texture update left bound, the parameters below must go to this one.
            glBindTexture(GL_TEXTURE_2D, ref.itemTexture);
        }
        // Chosen at each bind, because the filter is kept by the texture. A mipmap filter on a
        // texture that lacks its levels makes it incomplete, and it would not show its picture.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else if (ref.kind == FrameData::TextureRef::Image) {
        auto it = m_textures.find(ref.imageKey);
        if (it == m_textures.end()) {
            GpuTexture texture;
            // Row 0 of the texture is the bottom of the picture, to match
            // the scene's UVs (v up); QOpenGLTexture uploads rows as given.
            texture.texture = new QOpenGLTexture(ref.image.convertToFormat(QImage::Format_RGBA8888).mirrored());
            // QOpenGLTexture generates the mipmap levels when built from an image, so the mipmap
            // filter can be used without further steps.
            texture.texture->setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
            it = m_textures.insert(ref.imageKey, texture);
        }
        it->lastUsed = m_frameNumber;
        it->texture->bind();
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        return false;
    }
    // Wrapping belongs to the texture object, not to the surface. Two surfaces that share a
    // picture may wrap it differently, so it is set at each bind.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrap(ref.wrapU));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrap(ref.wrapV));
    glActiveTexture(GL_TEXTURE0);
    return true;
}

// Draws one surface under the depth and blend state drawEye has set. The order matters: whether
// each texture could be bound decides the program variant, and only once useProgram has run do
// m_program and m_uniforms fit the surface.
void SceneRenderer::drawItem(const FrameData::DrawItem &item, const QMatrix4x4 &view,
                             const QMatrix4x4 &projection, bool lit, bool wire)
{
    GpuMesh *mesh = meshFor(item);
    if (wire && !mesh->lines)
        buildLines(mesh, item.indices);
    const QMatrix4x4 modelView = view * item.world;
    const QMatrix4x4 mvp = projection * modelView;
    // The cheap tests come first, so triangles are projected and measured only for item textures
    // that can have mipmap levels.
    auto minified = [&](const FrameData::TextureRef &ref) {
        return ref.kind == FrameData::TextureRef::Item && ref.itemMipmaps && drawnSmaller(item, mvp, ref.itemSize);
    };
    const bool diffuse = !wire && bindTexture(item.diffuse, 0, minified(item.diffuse));
    const bool opacity = !wire && bindTexture(item.opacityTexture, 1, minified(item.opacityTexture));
    // Item textures are Qt Quick pictures: top row first, premultiplied.
    const bool itemDiffuse = item.diffuse.kind == FrameData::TextureRef::Item;
    const bool itemOpacity = item.opacityTexture.kind == FrameData::TextureRef::Item;
    // Lines are drawn in blend mode, so a surface's alpha is neither ignored nor cut at the
    // cutoff.
    const int alphaMode = wire ? 2 : item.alphaMode;
    useProgram((diffuse ? UseDiffuse : 0) | (itemDiffuse ? ItemDiffuse : 0) | (opacity ? UseOpacity : 0)
               | (itemOpacity ? ItemOpacity : 0) | (lit ? Lit : 0)
               | (alphaMode == 0 ? AlphaOpaque : alphaMode == 1 ? AlphaMask : 0));
    m_program->setUniformValue(m_uniforms[U_mvp], mvp);
    // The inverse transpose of the model view, which keeps normals perpendicular to the surface
    // under uneven scaling.
    m_program->setUniformValue(m_uniforms[U_normalMatrix], modelView.normalMatrix());
    m_program->setUniformValue(m_uniforms[U_color], item.color);
    m_program->setUniformValue(m_uniforms[U_opacity], item.opacity);
    m_program->setUniformValue(m_uniforms[U_alphaCutoff], item.alphaCutoff);
    m_program->setUniformValue(m_uniforms[U_uvTransform], item.uvTransform);

    glBindBuffer(GL_ARRAY_BUFFER, mesh->positions);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->normals);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    if (mesh->hasUvs) {
        glBindBuffer(GL_ARRAY_BUFFER, mesh->uvs);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        // With the array off, every vertex takes the constant set on the next line; left on, the
        // attribute would read from whichever buffer it was last pointed at.
        glDisableVertexAttribArray(2);
        glVertexAttrib2f(2, 0, 0);
    }
    if (wire) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->lines);
        glDrawElements(GL_LINES, mesh->lineCount, GL_UNSIGNED_INT, nullptr);
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->indices);
        glDrawElements(GL_TRIANGLES, mesh->indexCount, GL_UNSIGNED_INT, nullptr);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // drawDebugLines passes a plain memory pointer, which OpenGL would take for an offset if an
    // array buffer were still bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
}

// Each pair of vertices is one line. Called last for each eye, with depth testing and blending
// off, so the lines show over all surfaces.
void SceneRenderer::drawDebugLines(const QMatrix4x4 &viewProjection)
{
    if (m_frame.debugLines.isEmpty())
        return;
    m_lineProgram->bind();
    m_lineProgram->setUniformValue("u_mvp", viewProjection);
    m_lineProgram->setUniformValue("u_color", QColor(255, 200, 0));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnableVertexAttribArray(0);
    // Reads straight from the frame's array in memory, which works only with no array buffer
    // bound, as drawItem leaves it.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, m_frame.debugLines.constData());
    glDrawArrays(GL_LINES, 0, m_frame.debugLines.size());
    glDisableVertexAttribArray(0);
    m_lineProgram->release();
}

// Draws all surfaces for one eye, called once for a plain view and twice for stereo. It sets all
// the depth and blend state it depends on, since the debug lines of a previous eye leave both
// switched off.
void SceneRenderer::drawEye(const QMatrix4x4 &view, const QMatrix4x4 &projection)
{
    const bool wire = m_frame.mode == FrameData::Wireframe;
    const bool lit = m_frame.mode == FrameData::Shaded;
    // Each surface with its depth in eye space (OpenGL looks down -z: the
    // larger z, the nearer).
    struct Sorted {
        float z;
        // Points into m_frame.items, which must not change until the eye is drawn.
        const FrameData::DrawItem *item;
    };
    QVector<Sorted> opaque, blended, overlay;
    opaque.reserve(m_frame.items.size());
    for (const FrameData::DrawItem &item : m_frame.items) {
        // Each surface is sorted as a whole by its centre, so large or intersecting blended
        // surfaces are ordered only approximately.
        const Sorted sorted { view.map(item.center).z(), &item };
        // Tested first: an overlay that is also blended belongs with the overlays.
        if (item.overlay)
            overlay << sorted;
        else if (item.blended)
            blended << sorted;
        else
            opaque << sorted;
    }
    // Opaque surfaces near to far, so that the depth test rejects what lies
    // behind before it is shaded; blended and overlay surfaces far to near,
    // so that nearer ones cover farther ones.
    auto nearFirst = [](const Sorted &a, const Sorted &b) { return a.z > b.z; };
    auto farFirst = [](const Sorted &a, const Sorted &b) { return a.z < b.z; };
    // Stable sorting keeps surfaces of equal depth in the frame's own order, so they do not swap
    // from frame to frame.
    std::stable_sort(opaque.begin(), opaque.end(), nearFirst);
    std::stable_sort(blended.begin(), blended.end(), farFirst);
    std::stable_sort(overlay.begin(), overlay.end(), farFirst);

    // Each surface binds the variant of the program it needs.
    m_program = nullptr;
    glEnable(GL_DEPTH_TEST);
    // With equality allowed, a surface at exactly the depth of an earlier one is drawn over it.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    // Both sides of a triangle are drawn; the shader takes the absolute value of the normal's z,
    // so back sides are lit like front ones.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    for (const Sorted &sorted : qAsConst(opaque))
        drawItem(*sorted.item, view, projection, lit, wire);

    glEnable(GL_BLEND);
    // The shader's output has its colour already multiplied by alpha, hence GL_ONE for the source.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Blended surfaces are still hidden by opaque ones but write no depth, so one cannot cut away
    // another drawn after it.
    glDepthMask(GL_FALSE);
    for (const Sorted &sorted : qAsConst(blended))
        drawItem(*sorted.item, view, projection, lit, wire);

    // Overlays show over everything, unlit.
    glDisable(GL_DEPTH_TEST);
    for (const Sorted &sorted : qAsConst(overlay))
        drawItem(*sorted.item, view, projection, false, wire);
    // glClear obeys the depth mask, and the anaglyph mode clears depth before its second eye.
    glDepthMask(GL_TRUE);
    if (m_program)
        m_program->release();
    m_program = nullptr;

    drawDebugLines(projection * view);
}

// Draws one frame on the render thread with the framebuffer bound. An empty scene is only cleared
// to the background, but it still evicts, resets state and reports the frame.
void SceneRenderer::render()
{
    if (!m_initialized)
        initialize();
    // Counted before drawing, so that everything used below is stamped with this frame's number.
    ++m_frameNumber;
    const QSize size = framebufferObject()->size();
    const QColor bg = m_frame.background;
    // Premultiplied like the shader's output: white at half opacity clears to 0.5 in all four
    // channels.
    glClearColor(float(bg.redF() * bg.alphaF()), float(bg.greenF() * bg.alphaF()),
                 float(bg.blueF() * bg.alphaF()), float(bg.alphaF()));
    // glClear leaves out whatever the masks exclude, so they are opened before it rather than
    // trusted to be open.
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, size.width(), size.height());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // drawnSmaller measures in pixels of this size; the stereo layouts that split the picture
    // narrow it to one half.
    m_viewport = size;

    if (!m_frame.items.isEmpty() || !m_frame.debugLines.isEmpty()) {
        // The picture goes into the framebuffer top row first (Qt Quick's
        // texture orientation), hence the flip of y.
        QMatrix4x4 flip;
        flip.scale(1, -1, 1);
        const SceneGeometry::Eye &eye = m_frame.eye;
        const float aspect = size.height() > 0 ? float(size.width()) / size.height() : 1.0f;
        if (!m_frame.stereo) {
            QMatrix4x4 projection = SceneGeometry::projection(eye, aspect);
            if (!m_frame.extent.isEmpty()) {
                const QRectF &e = m_frame.extent;
                const float n = eye.nearPlane;
                projection.setToIdentity();
                // The extent is in focal lengths, at distance 1, so multiplying by n carries it to
                // the near plane. Its y runs down while OpenGL's runs up, so edges swap and change
                // sign: top -0.6 and bottom 0.5 become a frustum from -0.5n to 0.6n.
                projection.frustum(float(e.left()) * n, float(e.right()) * n, -float(e.bottom()) * n,
                                   -float(e.top()) * n, n, eye.farPlane);
            }
            drawEye(eye.view, flip * projection);
        } else {
            // Half the picture's height at the near plane: a 90 degree view with the near plane at
            // 0.1 gives 0.1.
            const float top = eye.nearPlane * float(qTan(qDegreesToRadians(eye.fov / 2)));
            const float right = top * aspect;
            const float half = m_frame.stereoBase / 2;
            // Zero parallax at stereoDepth; parallel eyes when it is 0.
            const float shift = m_frame.stereoDepth > 0 ? half * eye.nearPlane / m_frame.stereoDepth : 0;
            // e is -1 for the left eye and 1 for the right.
            for (int e = -1; e <= 1; e += 2) {
                QMatrix4x4 eyeView;
                // Moving the eye one way is moving the scene the other: the left eye sits half the
                // base to the left, so the scene shifts right.
                eyeView.translate(-e * half, 0, 0);
                QMatrix4x4 projection;
                // The frustum leans towards the middle so that both eyes centre on the same point
                // at stereoDepth. With base 0.06, depth 3 and near plane 0.1, shift is 0.001. For
                // the left eye that point lies 0.03 to the right, which is 0.03 * 0.1 / 3 = 0.001
                // on the near plane, the centre of its frustum.
                projection.frustum(-right - e * shift, right - e * shift, -top, top, eye.nearPlane, eye.farPlane);
                const int w = size.width(), h = size.height();
                switch (m_frame.stereoLayout) {
                case FrameData::SideBySide:
                    // aspect is still that of the whole framebuffer, so each half holds the full
                    // picture squeezed to half its width.
                    glViewport(e < 0 ? 0 : w / 2, 0, w / 2, h);
                    m_viewport = QSize(w / 2, h);
                    break;
                case FrameData::TopBottom:
                    // With y flipped, viewport row 0 is the top of the picture, so the left eye is
                    // drawn above the right.
                    glViewport(0, e < 0 ? 0 : h / 2, w, h / 2);
                    m_viewport = QSize(w, h / 2);
                    break;
                case FrameData::Anaglyph:
                    // The left eye writes red, the right green and blue, both over the whole
                    // picture.
                    glColorMask(e < 0, e > 0, e > 0, GL_TRUE);
                    // The first eye's depths would wrongly hide parts of the second eye's view;
                    // its colours stay.
                    glClear(GL_DEPTH_BUFFER_BIT);
                    break;
                }
                drawEye(eyeView * eye.view, flip * projection);
            }
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glViewport(0, 0, size.width(), size.height());
        }
    }
    // Runs after drawing, so whatever this frame used has just been stamped and stays.
    evictUnused();
    if (m_window)
        m_window->resetOpenGLState();
    // The frame signal goes out on the GUI thread, where the view lives.
    QPointer<SceneView> view = m_view;
    // The lambda checks the view again on the GUI thread, since it may be destroyed before the
    // queued call runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [view] {
        if (view)
            view->frameRendered();
    }, Qt::QueuedConnection);
}

void SceneRenderer::evictUnused()
{
    for (auto it = m_meshes.begin(); it != m_meshes.end();) {
        // With 120 frames to keep, a mesh last used in frame 100 survives frame 220 and goes in
        // frame 221.
        if (m_frameNumber - it->lastUsed > KeepFrames) {
            const GLuint buffers[] = { it->positions, it->normals, it->uvs, it->indices, it->lines };
            glDeleteBuffers(5, buffers);
            // Erasing also lets go of the arrays the entry kept alive. Only then can their
            // addresses be reused, when no entry has them as its key any more.
            it = m_meshes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        if (m_frameNumber - it->lastUsed > KeepFrames) {
            delete it->texture;
            it = m_textures.erase(it);
        } else {
            ++it;
        }
    }
}
