#pragma once

#include <QPointF>
#include <QRectF>
#include <QVariantMap>

class QSGNode;
class QSGSimpleTextureNode;

// How a scene view draws its picture through a camera lens's distortion
// (the Brown-Conrady model as OpenCV's calibrateCamera gives it: k1, k2
// radial, p1, p2 tangential, in units of the focal length, principal point
// at the centre), so that the set bends as the real camera's picture does.
// The scene is rendered with a field of view a little wider than the
// camera's (overscan), so that no edge of the warped picture is left
// without picture, and Qt Quick draws the framebuffer into the window
// through a mesh whose vertices sit where the lens puts the points of the
// rendered picture: the cost is that of the plain copy.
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

// How much wider than the camera's picture (tan of the half angles) the
// scene must be rendered so that the warped picture has no empty edge, for
// a picture whose half width and half height are halfWidth and halfHeight
// focal lengths; 1 for no distortion, at most 2.
double overscan(const Terms &terms, double halfWidth, double halfHeight);

// Installs the warp on the view's texture node (on true), or takes it off.
// rect: the item's rectangle. Render thread, during the view's sync, after
// the framebuffer node was updated.
void apply(QSGSimpleTextureNode *node, bool on, const Terms &terms, double overscan, double halfWidth,
           double halfHeight, const QRectF &rect);

} // namespace LensWarp
