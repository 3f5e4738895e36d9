#include "LensWarp.h"

#include <QSGGeometryNode>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QSGTextureMaterial>

#include <algorithm>
#include <cmath>

namespace LensWarp {

namespace {

// Cells of the mesh across and down: a curve that the lens bends is drawn
// as straight pieces this short (under a tenth of a pixel off at 1080p
// for the terms of a wide broadcast lens).
const int Columns = 64;
const int Rows = 36;

double number(const QVariantMap &map, const char *key)
{
    bool ok = false;
    const double v = map.value(QLatin1String(key)).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// The mesh, a child of the framebuffer's node, drawn in its place.
class WarpNode : public QSGGeometryNode
{
public:
    WarpNode()
        : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), (Columns + 1) * (Rows + 1),
                     Columns * Rows * 6, QSGGeometry::UnsignedIntType)
    {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
        setGeometry(&m_geometry);
        m_material.setFiltering(QSGTexture::Linear);
        m_opaque.setFiltering(QSGTexture::Linear);
        setMaterial(&m_material);
        setOpaqueMaterial(&m_opaque);
        quint32 *index = m_geometry.indexDataAsUInt();
        for (int r = 0; r < Rows; ++r) {
            for (int c = 0; c < Columns; ++c) {
                const quint32 a = quint32(r * (Columns + 1) + c), b = a + 1, d = a + Columns + 1, e = d + 1;
                *index++ = a;
                *index++ = b;
                *index++ = d;
                *index++ = b;
                *index++ = e;
                *index++ = d;
            }
        }
        setFlag(OwnedByParent);
    }

    void update(QSGTexture *texture, const Terms &terms, double overscan, double halfWidth, double halfHeight,
                const QRectF &rect)
    {
        m_material.setTexture(texture);
        m_opaque.setTexture(texture);
        const QRectF sub = texture ? texture->normalizedTextureSubRect() : QRectF(0, 0, 1, 1);
        if (terms == m_terms && overscan == m_overscan && rect == m_rect && sub == m_sub
            && halfWidth == m_halfWidth && halfHeight == m_halfHeight) {
            markDirty(DirtyMaterial);
            return;
        }
        m_terms = terms;
        m_overscan = overscan;
        m_rect = rect;
        m_sub = sub;
        m_halfWidth = halfWidth;
        m_halfHeight = halfHeight;
        // Vertex (c, r) is the point (c / Columns, r / Rows) of the rendered
        // picture, which spans overscan times the camera's half width and
        // height; it is drawn where the lens puts that point.
        QSGGeometry::TexturedPoint2D *vertex = m_geometry.vertexDataAsTexturedPoint2D();
        for (int r = 0; r <= Rows; ++r) {
            for (int c = 0; c <= Columns; ++c) {
                const double s = double(c) / Columns, t = double(r) / Rows;
                const QPointF undistorted((2 * s - 1) * overscan * halfWidth, (2 * t - 1) * overscan * halfHeight);
                const QPointF p = distort(terms, undistorted);
                const float x = float(rect.x() + (p.x() / halfWidth + 1) * 0.5 * rect.width());
                const float y = float(rect.y() + (p.y() / halfHeight + 1) * 0.5 * rect.height());
                vertex->set(x, y, float(sub.x() + s * sub.width()), float(sub.y() + t * sub.height()));
                ++vertex;
            }
        }
        markDirty(DirtyGeometry | DirtyMaterial);
    }

private:
    QSGGeometry m_geometry;
    QSGTextureMaterial m_material;
    QSGOpaqueTextureMaterial m_opaque;
    Terms m_terms;
    double m_overscan = -1, m_halfWidth = -1, m_halfHeight = -1;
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
    QPointF p = distorted;
    for (int i = 0; i < 30; ++i) {
        const QPointF d = distort(t, p);
        p += distorted - d;
    }
    return p;
}

double overscan(const Terms &terms, double halfWidth, double halfHeight)
{
    if (terms.isNull())
        return 1.0;
    // The points of the picture's edge, undistorted: the rendered picture
    // must reach the farthest of them, along each axis.
    double scale = 1.0;
    const int steps = 32;
    for (int i = 0; i <= steps; ++i) {
        const double f = 2.0 * i / steps - 1.0;
        const QPointF edges[] = { { f * halfWidth, -halfHeight }, { f * halfWidth, halfHeight },
                                  { -halfWidth, f * halfHeight }, { halfWidth, f * halfHeight } };
        for (const QPointF &e : edges) {
            const QPointF u = undistort(terms, e);
            if (!std::isfinite(u.x()) || !std::isfinite(u.y()))
                return 2.0;
            scale = std::max({ scale, std::abs(u.x()) / halfWidth, std::abs(u.y()) / halfHeight });
        }
    }
    // A little more, for the straight pieces of the mesh and the texture's
    // last texel.
    return std::min(2.0, scale * 1.01);
}

void apply(QSGSimpleTextureNode *node, bool on, const Terms &terms, double overscan, double halfWidth,
           double halfHeight, const QRectF &rect)
{
    WarpNode *warp = warpNodeOf(node);
    if (!on) {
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
    // The framebuffer's own quad draws nothing; the mesh draws the picture.
    node->setRect(QRectF());
    warp->update(node->texture(), terms, overscan, halfWidth, halfHeight, rect);
}

} // namespace LensWarp
