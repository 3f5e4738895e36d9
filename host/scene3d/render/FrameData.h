#pragma once

#include <QRectF>
#include <QSize>

#include "SceneGeometry.h"

#include <QColor>
#include <QGenericMatrix>
#include <QImage>
#include <QMatrix4x4>
#include <QVector2D>
#include <QVector3D>
#include <QVector>

// What one frame of a scene view draws, copied from the scene while the GUI
// thread waits, so that the render thread never reads the scene's objects.
// Geometry and images are implicitly shared copies: they stay valid even if
// the scene is released while the frame renders.
namespace FrameData {

struct TextureRef {
    enum Kind { None, Image, Item };
    Kind kind = None;
    QImage image;          // Image: rows top first, uploaded mirrored
    qint64 imageKey = 0;
    uint itemTexture = 0;  // Item: an OpenGL texture whose row 0 is the top
    bool itemMipmaps = false; // may be sampled through mipmap levels
    QSize itemSize;
    // Item: when set, makes the texture's mipmap levels before they are
    // sampled (its invokable update(uint id)); lives as long as the program.
    QObject *itemLevels = nullptr;
    int wrapU = 0;         // Texture::AddressMode
    int wrapV = 0;
    bool isSet() const { return kind != None; }
};

struct DrawItem {
    QVector<QVector3D> positions;
    QVector<QVector3D> normals;
    QVector<QVector2D> uvs;
    QMatrix3x3 uvTransform; // the material's texture transform: uv' = M (u, v, 1)
    QVector<quint32> indices;
    QMatrix4x4 world;
    QColor color;
    float opacity = 1;     // material opacity × the node's tree opacity
    TextureRef diffuse;
    TextureRef opacityTexture;
    bool overlay = false;
    bool blended = false;
    int alphaMode = 2;        // Material::AlphaMode: 0 opaque, 1 mask, 2 blend
    float alphaCutoff = 0.5f; // mask only
    QVector3D center;      // scene space, for sorting by distance
};

enum RenderMode { Shaded, Unlit, Wireframe };
enum StereoLayout { SideBySide, TopBottom, Anaglyph };

struct Frame {
    QVector<DrawItem> items;
    SceneGeometry::Eye eye;
    RenderMode mode = Shaded;
    QColor background = Qt::black;
    bool stereo = false;
    StereoLayout stereoLayout = SideBySide;
    float stereoBase = 0.065f;
    float stereoDepth = 0;
    QVector<QVector3D> debugLines;
    bool antialiasing = false;
    // What the framebuffer shows when the view chooses it (the lens warp's
    // picture), in focal lengths from the camera's axis (x right, y down);
    // empty: the camera's fov at the framebuffer's aspect.
    QRectF extent;
    // The framebuffer's size when the view sets it itself (the warp's
    // wider picture); empty when it follows the item's size.
    QSize framebufferSize;
};

} // namespace FrameData
