#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QVariantMap>

class QSGNode;
class QSGSimpleTextureNode;

// How a scene view draws its picture through a camera lens's distortion
// (the Brown-Conrady model as OpenCV's calibrateCamera gives it: k1, k2
// radial, p1, p2 tangential, in units of the focal length, principal point
// at the centre), so that the set bends as the real camera's picture does.
// The scene is rendered over the part of the undistorted view that the
// lens brings into the picture (wider than the camera's picture for a
// barrel lens, reaching as far on each side as that side needs), at the
// picture's own pixel size, and Qt Quick draws the framebuffer into the
// window through a mesh whose vertices carry the rendered points that the
// lens draws there, as dense as keeps it within a tenth of a pixel of the
// lens.
namespace LensWarp {

struct Terms
{
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0;
    bool isNull() const { return k1 == 0 && k2 == 0 && p1 == 0 && p2 == 0; }
    bool operator==(const Terms &o) const { return k1 == o.k1 && k2 == o.k2 && p1 == o.p1 && p2 == o.p2; }
    bool operator!=(const Terms &o) const { return !(*this == o); }
};

// { k1, k2, p1, p2 } as a calibration file's intrinsics give them; missing
// or not finite members count as 0.
Terms fromMap(const QVariantMap &map);

// Where the lens draws the undistorted point (x, y), both in units of the
// focal length from the principal point, y down (OpenCV's).
QPointF distort(const Terms &terms, QPointF undistorted);
// The undistorted point the lens draws at (x, y) (iterative).
QPointF undistort(const Terms &terms, QPointF distorted);

// What a view renders to draw a picture of `pixels` (device pixels) whose
// half width and half height are halfWidth and halfHeight focal lengths
// through the lens.
struct Plan
{
    // False when the terms move no pixel of the picture by as much as a
    // twentieth of a pixel: the view then draws as without terms.
    bool active = false;
    Terms terms;
    double halfWidth = 1, halfHeight = 1;
    QSize pixels;
    // What the framebuffer holds, in focal lengths (x right, y down): the
    // undistorted points of the picture's edge with a pixel to spare on
    // every side, and at most twice the picture's half extent from the
    // centre on each side.
    QRectF rendered;
    // Its size in pixels: a rendered pixel spans what a pixel of the
    // picture spans at its centre, where the lens neither stretches nor
    // squeezes, so that the warp keeps the picture's sharpness.
    QSize framebuffer;
    // Cells of the mesh that draws it, across and down.
    int columns = 0, rows = 0;

    bool operator==(const Plan &o) const
    {
        return active == o.active && terms == o.terms && halfWidth == o.halfWidth && halfHeight == o.halfHeight
            && pixels == o.pixels            && rendered == o.rendered && framebuffer == o.framebuffer && columns == o.columns && rows == o.rows;
    }
};

Plan plan(const Terms &terms, double halfWidth, double halfHeight, const QSize &pixels);
// Whether `plan` was made for these.
bool madeFor(const Plan &plan, const Terms &terms, double halfWidth, double halfHeight, const QSize &pixels);

// Installs the warp on the view's texture node (when the plan is active),
// or takes it off. rect: the item's rectangle; opaque: the picture has no
// transparent pixels. Render thread, during the view's sync, after the
// framebuffer node was updated.
void apply(QSGSimpleTextureNode *node, const Plan &plan, const QRectF &rect, bool opaque);

} // namespace LensWarp
