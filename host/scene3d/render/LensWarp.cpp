#include "LensWarp.h"

#include <QOpenGLShaderProgram>
#include <QSGGeometryNode>
#include <QSGMaterialShader>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace LensWarp {

namespace {

double number(const QVariantMap &map, const char *key)
{
    bool ok = false;
    const double v = map.value(QLatin1String(key)).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// A lens that moves no pixel by this much (in pixels) is drawn as without.
const double Negligible = 0.05;
// Points of each edge of the picture whose undistorted positions bound
// what the framebuffer must hold.
const int EdgeSteps = 64;

// How far (in pixels) the mesh's drawing may stray from the lens's.
const double MeshTolerance = 0.1;
// Cells of the mesh across that the tolerance is first checked with, and
// the most it is given.
const int BaseColumns = 16;
const int MostColumns = 96;

// The mesh draws the framebuffer as Qt Quick's plain texture shader does:
// per pixel nothing but the sample (a software renderer pays for every
// instruction of a fragment shader at every pixel, while a vertex costs
// it little). The texture coordinates are interpolated with the
// perspective weight each vertex carries (qt_VertexWeight, the lens's
// local shrinking of the picture there), which follows the lens's bend
// between vertices better than a linear interpolation does.
const char *vertexShader =
    "uniform highp mat4 qt_Matrix;\n"
    "attribute highp vec4 qt_VertexPosition;\n"
    "attribute highp vec2 qt_VertexTexCoord;\n"
    "attribute highp float qt_VertexWeight;\n"
    "varying highp vec2 v_uv;\n"
    "void main() {\n"
    "    v_uv = qt_VertexTexCoord;\n"
    "    gl_Position = (qt_Matrix * qt_VertexPosition) / qt_VertexWeight;\n"
    "}\n";

const char *fragmentShader =
    "uniform sampler2D u_texture;\n"
    "uniform lowp float qt_Opacity;\n"
    "varying highp vec2 v_uv;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(u_texture, v_uv) * qt_Opacity;\n"
    "}\n";

// The weight of a vertex at the picture's point `lens` that shows the
// rendered point `rendered`: how much the lens shrinks the distance from
// the centre there.
double weightOf(QPointF lens, QPointF rendered)
{
    const double a = std::hypot(lens.x(), lens.y()), b = std::hypot(rendered.x(), rendered.y());
    return a > 1e-9 && b > 1e-9 ? std::min(4.0, std::max(0.25, a / b)) : 1.0;
}

// The largest distance (in pixels, px and py focal lengths a pixel) between
// the rendered point the mesh of columns x rows cells interpolates and the
// one the lens draws, over the cells of the mesh's border (where the lens
// bends most).
double meshError(const Terms &terms, double hw, double hh, double px, double py, int columns, int rows)
{
    auto corner = [&](int c, int r) {
        const QPointF lens((2.0 * c / columns - 1) * hw, (2.0 * r / rows - 1) * hh);
        return lens;
    };
    double largest = 0;
    auto check = [&](int c, int r) {
        // The cell's corners, as the mesh's triangles (a b d, b e d) see them.
        const QPointF cornerLens[] = { corner(c, r), corner(c + 1, r), corner(c, r + 1), corner(c + 1, r + 1) };
        QPointF rendered[4];
        double weight[4];
        for (int i = 0; i < 4; ++i) {
            rendered[i] = undistort(terms, cornerLens[i]);
            weight[i] = weightOf(cornerLens[i], rendered[i]);
        }
        // Points of both triangles (fractions across and down the cell).
        static const double points[][2] = { { 0.5, 0 }, { 0, 0.5 }, { 0.5, 0.5 }, { 1.0 / 3, 1.0 / 3 },
                                             { 2.0 / 3, 2.0 / 3 }, { 1, 0.5 }, { 0.5, 1 } };
        for (const auto &f : points) {
            double l[4] = { 0, 0, 0, 0 };
            if (f[0] + f[1] <= 1) {
                l[0] = 1 - f[0] - f[1];
                l[1] = f[0];
                l[2] = f[1];
            } else {
                l[3] = f[0] + f[1] - 1;
                l[2] = 1 - f[0];
                l[1] = 1 - f[1];
            }
            QPointF sum;
            double total = 0;
            for (int i = 0; i < 4; ++i) {
                sum += rendered[i] * (l[i] * weight[i]);
                total += l[i] * weight[i];
            }
            const QPointF lens(cornerLens[0].x() + f[0] * (cornerLens[1].x() - cornerLens[0].x()),
                               cornerLens[0].y() + f[1] * (cornerLens[2].y() - cornerLens[0].y()));
            const QPointF exact = undistort(terms, lens), error = sum / total - exact;
            largest = std::max(largest, std::hypot(error.x() / px, error.y() / py));
        }
    };
    for (int c = 0; c < columns; ++c) {
        check(c, 0);
        check(c, rows - 1);
    }
    for (int r = 1; r + 1 < rows; ++r) {
        check(0, r);
        check(columns - 1, r);
    }
    return std::isfinite(largest) ? largest : std::numeric_limits<double>::infinity();
}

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
        // One warp per view: only the same material draws alike.
        return this == other ? 0 : (this < other ? -1 : 1);
    }

    QSGTexture *texture = nullptr;
};

class Shader : public QSGMaterialShader
{
public:
    const char *vertexShader() const override { return LensWarp::vertexShader; }
    const char *fragmentShader() const override { return LensWarp::fragmentShader; }
    const char *const *attributeNames() const override
    {
        static const char *const names[] = { "qt_VertexPosition", "qt_VertexTexCoord", "qt_VertexWeight", nullptr };
        return names;
    }
    void initialize() override
    {
        m_matrix = program()->uniformLocation("qt_Matrix");
        m_opacity = program()->uniformLocation("qt_Opacity");
        program()->setUniformValue("u_texture", 0);
    }
    void updateState(const RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        if (state.isMatrixDirty())
            program()->setUniformValue(m_matrix, state.combinedMatrix());
        if (state.isOpacityDirty())
            program()->setUniformValue(m_opacity, state.opacity());
        auto *material = static_cast<Material *>(newMaterial);
        if (QSGTexture *texture = material->texture) {
            texture->setFiltering(QSGTexture::Linear);
            texture->setMipmapFiltering(QSGTexture::None);
            texture->setHorizontalWrapMode(QSGTexture::ClampToEdge);
            texture->setVerticalWrapMode(QSGTexture::ClampToEdge);
            texture->bind();
        }
    }

private:
    int m_matrix = -1, m_opacity = -1;
};

QSGMaterialShader *Material::createShader() const
{
    return new Shader;
}

struct Vertex
{
    float x, y;   // in the item
    float s, t;   // the texture's point that the lens draws there
    float weight; // the perspective weight of the interpolation
};

const QSGGeometry::AttributeSet &attributes()
{
    static const QSGGeometry::Attribute list[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 2, QSGGeometry::FloatType, QSGGeometry::TexCoordAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 1, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
    };
    static const QSGGeometry::AttributeSet set = { 3, int(sizeof(Vertex)), list };
    return set;
}

// The mesh over the item, a child of the framebuffer's node, drawn in its
// place.
class WarpNode : public QSGGeometryNode
{
public:
    WarpNode()
        : m_geometry(attributes(), 0, 0, QSGGeometry::UnsignedIntType)
    {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
        setGeometry(&m_geometry);
        setMaterial(&m_material);
        setFlag(OwnedByParent);
    }

    void update(QSGTexture *texture, const Plan &plan, const QRectF &rect, bool opaque)
    {
        bool dirtyMaterial = false;
        if (m_material.texture != texture) {
            m_material.texture = texture;
            dirtyMaterial = true;
        }
        if (bool(m_material.flags() & QSGMaterial::Blending) != !opaque) {
            m_material.setFlag(QSGMaterial::Blending, !opaque);
            dirtyMaterial = true;
        }
        const QRectF sub = texture ? texture->normalizedTextureSubRect() : QRectF(0, 0, 1, 1);
        if (!(plan == m_plan) || sub != m_sub || rect != m_rect) {
            m_plan = plan;
            m_sub = sub;
            m_rect = rect;
            build();
            markDirty(DirtyGeometry);
        }
        if (dirtyMaterial)
            markDirty(DirtyMaterial);
    }

private:
    // Vertex (c, r) sits at the point (c / columns, r / rows) of the item
    // and carries the texture's point that the lens draws there.
    void build()
    {
        const double hw = m_plan.halfWidth, hh = m_plan.halfHeight;
        const int columns = m_plan.columns, rows = m_plan.rows;
        const QRectF &r = m_plan.rendered;
        m_geometry.allocate((columns + 1) * (rows + 1), columns * rows * 6);
        auto *vertex = static_cast<Vertex *>(m_geometry.vertexData());
        for (int row = 0; row <= rows; ++row) {
            for (int c = 0; c <= columns; ++c) {
                const double s = double(c) / columns, t = double(row) / rows;
                const QPointF lens((2 * s - 1) * hw, (2 * t - 1) * hh);
                QPointF rendered = undistort(m_plan.terms, lens);
                if (!std::isfinite(rendered.x()) || !std::isfinite(rendered.y()))
                    rendered = lens;
                const double u = m_sub.x() + (rendered.x() - r.x()) / r.width() * m_sub.width();
                const double v = m_sub.y() + (rendered.y() - r.y()) / r.height() * m_sub.height();
                *vertex++ = { float(m_rect.x() + s * m_rect.width()), float(m_rect.y() + t * m_rect.height()),
                              float(u), float(v), float(weightOf(lens, rendered)) };
            }
        }
        quint32 *index = m_geometry.indexDataAsUInt();
        for (int row = 0; row < rows; ++row) {
            for (int c = 0; c < columns; ++c) {
                const quint32 a = quint32(row * (columns + 1) + c), b = a + 1, d = a + columns + 1, e = d + 1;
                const quint32 cell[] = { a, b, d, b, e, d };
                index = std::copy(cell, cell + 6, index);
            }
        }
    }

    QSGGeometry m_geometry;
    Material m_material;
    Plan m_plan;
    QRectF m_rect, m_sub;
};

WarpNode *warpNodeOf(QSGNode *node)
{
    for (QSGNode *child = node->firstChild(); child; child = child->nextSibling()) {
        if (auto *warp = dynamic_cast<WarpNode *>(child))
            return warp;
    }
    return nullptr;
}

} // namespace

Terms fromMap(const QVariantMap &map)
{
    Terms terms;
    terms.k1 = number(map, "k1");
    terms.k2 = number(map, "k2");
    terms.p1 = number(map, "p1");
    terms.p2 = number(map, "p2");
    return terms;
}

QPointF distort(const Terms &t, QPointF undistorted)
{
    const double x = undistorted.x(), y = undistorted.y();
    const double r2 = x * x + y * y;
    const double radial = 1.0 + t.k1 * r2 + t.k2 * r2 * r2;
    return QPointF(x * radial + 2 * t.p1 * x * y + t.p2 * (r2 + 2 * x * x),
                   y * radial + t.p1 * (r2 + 2 * y * y) + 2 * t.p2 * x * y);
}

QPointF undistort(const Terms &t, QPointF distorted)
{
    // Newton's method from the radial model's first-order undoing, as the
    // warp's shader does (but to convergence).
    const double x = distorted.x(), y = distorted.y();
    const double r2 = x * x + y * y;
    QPointF p = distorted / std::max(1.0 + r2 * (t.k1 + t.k2 * r2), 0.25);
    for (int i = 0; i < 50; ++i) {
        const double u = p.x(), v = p.y(), s = u * u + v * v;
        const double radial = 1.0 + s * (t.k1 + t.k2 * s), g = 2.0 * (t.k1 + 2.0 * t.k2 * s);
        const QPointF f = distort(t, p) - distorted;
        const double a = radial + g * u * u + 2 * t.p1 * v + 6 * t.p2 * u;
        const double b = g * u * v + 2 * (t.p1 * u + t.p2 * v);
        const double c = radial + g * v * v + 6 * t.p1 * v + 2 * t.p2 * u;
        const double det = a * c - b * b;
        if (!(std::abs(det) > 1e-12))
            break;
        const QPointF step((c * f.x() - b * f.y()) / det, (a * f.y() - b * f.x()) / det);
        p -= step;
        if (std::abs(step.x()) + std::abs(step.y()) < 1e-13)
            break;
    }
    const QPointF residual = distort(t, p) - distorted;
    if (!(std::abs(residual.x()) + std::abs(residual.y()) < 1e-9))
        return QPointF(qQNaN(), qQNaN());
    return p;
}

Plan plan(const Terms &terms, double halfWidth, double halfHeight, const QSize &pixels)
{
    Plan result;
    result.terms = terms;
    result.halfWidth = halfWidth;
    result.halfHeight = halfHeight;
    result.pixels = pixels;
    if (terms.isNull() || pixels.isEmpty() || !(halfWidth > 0) || !(halfHeight > 0))
        return result;
    // Focal lengths a pixel spans, across and down.
    const double px = 2 * halfWidth / pixels.width(), py = 2 * halfHeight / pixels.height();
    double left = 0, right = 0, top = 0, bottom = 0, moved = 0;
    bool undone = true;
    auto take = [&](double x, double y, bool edge) {
        const QPointF u = undistort(terms, QPointF(x, y));
        if (!std::isfinite(u.x()) || !std::isfinite(u.y())) {
            undone = false;
            return;
        }
        moved = std::max(moved, std::hypot((u.x() - x) / px, (u.y() - y) / py));
        if (edge) {
            left = std::min(left, u.x());
            right = std::max(right, u.x());
            top = std::min(top, u.y());
            bottom = std::max(bottom, u.y());
        }
    };
    for (int i = 0; i <= EdgeSteps; ++i) {
        const double f = 2.0 * i / EdgeSteps - 1.0;
        take(f * halfWidth, -halfHeight, true);
        take(f * halfWidth, halfHeight, true);
        take(-halfWidth, f * halfHeight, true);
        take(halfWidth, f * halfHeight, true);
    }
    // The lens's largest shift of a pixel is at the edge for the lenses
    // the model describes; a few points inside make sure.
    for (int i = 1; i < 8; ++i) {
        for (int j = 1; j < 8; ++j)
            take((i / 4.0 - 1) * halfWidth, (j / 4.0 - 1) * halfHeight, false);
    }
    if (undone && moved < Negligible)
        return result;
    result.active = true;
    if (!undone) {
        // A lens that folds the picture's edge back (terms beyond what a
        // real lens has): the widest picture the view renders.
        left = -2 * halfWidth;
        right = 2 * halfWidth;
        top = -2 * halfHeight;
        bottom = 2 * halfHeight;
    }
    // A pixel more on every side, for the sampling of the last texels; at
    // most twice the picture's half extent on each side.
    left = std::max(left - px, -2 * halfWidth);
    right = std::min(right + px, 2 * halfWidth);
    top = std::max(top - py, -2 * halfHeight);
    bottom = std::min(bottom + py, 2 * halfHeight);
    // Whole pixels of the picture's size: the extents grow evenly to them.
    const int width = std::max(1, int(std::ceil((right - left) / px - 1e-6)));
    const int height = std::max(1, int(std::ceil((bottom - top) / py - 1e-6)));
    const double growX = (width * px - (right - left)) / 2, growY = (height * py - (bottom - top)) / 2;
    result.rendered = QRectF(QPointF(left - growX, top - growY), QPointF(right + growX, bottom + growY));
    result.framebuffer = QSize(width, height);
    // Cells about square, as many as keep the mesh within its tolerance
    // (its error shrinks with the square of the cell's size).
    auto rowsFor = [&](int columns) { return std::max(2, int(std::lround(columns * halfHeight / halfWidth))); };
    const double error = undone ? meshError(terms, halfWidth, halfHeight, px, py, BaseColumns, rowsFor(BaseColumns))
                                : std::numeric_limits<double>::infinity();
    const double columns = BaseColumns * std::sqrt(std::max(error, 0.0) / MeshTolerance) * 1.05;
    result.columns = int(std::ceil(std::min(double(MostColumns), std::max(2.0, columns))));
    result.rows = std::min(MostColumns, rowsFor(result.columns));
    return result;
}

bool madeFor(const Plan &plan, const Terms &terms, double halfWidth, double halfHeight, const QSize &pixels)
{
    return plan.terms == terms && plan.halfWidth == halfWidth && plan.halfHeight == halfHeight
        && plan.pixels == pixels;
}

void apply(QSGSimpleTextureNode *node, const Plan &plan, const QRectF &rect, bool opaque)
{
    WarpNode *warp = warpNodeOf(node);
    if (!plan.active) {
        if (warp) {
            node->removeChildNode(warp);
            delete warp;
        }
        return;
    }
    if (!warp) {
        warp = new WarpNode;
        node->appendChildNode(warp);
    }
    // The framebuffer's own quad draws nothing; the warp draws the picture.
    node->setRect(QRectF());
    warp->update(node->texture(), plan, rect, opaque);
}

} // namespace LensWarp
