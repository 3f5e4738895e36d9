#pragma once

#include <QMatrix4x4>
#include <QVariantList>
#include <QVector3D>
#include <QVector>

class Camera;
class Node;
class Scene;
struct Mesh;

// Geometry on the GUI thread: bounds, cameras and ray casts against the
// scene's nodes.
namespace SceneGeometry {

struct Box {
    QVector3D min = QVector3D(1e30f, 1e30f, 1e30f);
    QVector3D max = QVector3D(-1e30f, -1e30f, -1e30f);
    bool isEmpty() const { return min.x() > max.x(); }
    void add(const QVector3D &p);
    void add(const Box &box, const QMatrix4x4 &transform);
    QVector3D center() const { return (min + max) / 2; }
};

Box meshBounds(const Mesh &mesh);
// Bounds of the node's meshes (and of its descendants' when withChildren)
// in the node's own space.
Box localBounds(Node *node, bool withChildren);
// Bounds of every enabled mesh of the scene in scene space.
Box sceneBounds(Scene *scene);

// What a view looks through: eye-space view matrix (OpenGL convention,
// looking down -z) and clip planes.
struct Eye {
    QMatrix4x4 view;        // scene space to OpenGL eye space
    QMatrix4x4 cameraWorld; // the camera's own transform in scene space
    float fov = 45;         // vertical, degrees
    float nearPlane = 0.1f;
    float farPlane = 1000;
};

// The eye of camera; without one, a camera placed in front of the scene
// (looking along +z) so that it sees the whole of it.
Eye eyeFor(Scene *scene, Camera *camera);
QMatrix4x4 projection(const Eye &eye, float aspect);

// Ray cast from view pixel (x, y) of a width × height view through the
// triangles of enabled, visible nodes: one record per node hit,
// { node, distance, position, material }, nearest first.
QVariantList pick(Scene *scene, Camera *camera, float x, float y, float width, float height);

// Opacity of the node times its ancestors'.
qreal treeOpacity(const Node *node);

} // namespace SceneGeometry
