/*
 * Measures the scene, places the eye that a view looks through and finds the nodes under a pixel.
 * Boxes grow point by point; eyeFor uses the scene's box to fit a default camera or to replace
 * unusable clip planes, and pick sends its ray out from that same eye. Nothing is cached here:
 * each call walks the nodes and meshes again, so the cost of bounds and picks grows with the
 * vertex count.
 */
#include "SceneGeometry.h"

#include "Camera.h"
#include "Material.h"
#include "Mesh.h"
#include "Model.h"
#include "Node.h"
#include "NodeList.h"
#include "Scene.h"

#include <QVariantMap>
#include <QtMath>
#include <algorithm>
#include <limits>

namespace SceneGeometry {

void Box::add(const QVector3D &p)
{
    min = QVector3D(qMin(min.x(), p.x()), qMin(min.y(), p.y()), qMin(min.z(), p.z()));
    max = QVector3D(qMax(max.x(), p.x()), qMax(max.y(), p.y()), qMax(max.z(), p.z()));
}

void Box::add(const Box &box, const QMatrix4x4 &transform)
{
    // The corners of an empty box lie at ±1e30 and would stretch this one over everything.
    if (box.isEmpty())
        return;
    // The bits of i choose the corner: 5 (binary 101) takes max x, min y and max z. The result
    // encloses the transformed box, not the mesh itself, so it can be larger than needed: a unit
    // square turned by 45° counts as about 1.41 wide.
    for (int i = 0; i < 8; ++i) {
        add(transform.map(QVector3D((i & 1) ? box.max.x() : box.min.x(),
                                    (i & 2) ? box.max.y() : box.min.y(),
                                    (i & 4) ? box.max.z() : box.min.z())));
    }
}

Box meshBounds(const Mesh &mesh)
{
    Box box;
    for (const QVector3D &p : mesh.positions)
        box.add(p);
    return box;
}

// toRoot leads from the node's own space to that of the node where localBounds started. The
// starting node counts even when it is not shown, while a child that is not shown drops out with
// its whole subtree.
static void addSubtree(Box &box, Node *node, const QMatrix4x4 &toRoot, bool withChildren)
{
    if (Model *model = node->model()) {
        for (const Mesh &mesh : model->meshes())
            box.add(meshBounds(mesh), toRoot);
    }
    if (!withChildren)
        return;
    for (Node *child : node->childNodes()) {
        if (child->isShown())
            addSubtree(box, child, toRoot * child->localMatrix(), true);
    }
}

Box localBounds(Node *node, bool withChildren)
{
    Box box;
    if (node)
        addSubtree(box, node, QMatrix4x4(), withChildren);
    return box;
}

Box sceneBounds(Scene *scene)
{
    Box box;
    if (!scene)
        return box;
    for (Node *node : scene->nodes()->nodes()) {
        if (!node->model() || !node->isShown())
            continue;
        for (const Mesh &mesh : node->model()->meshes())
            box.add(meshBounds(mesh), node->worldMatrix());
    }
    return box;
}

// A null node gives 1; a node of 0.5 under a parent of 0.5 gives 0.25.
qreal treeOpacity(const Node *node)
{
    qreal opacity = 1;
    for (; node; node = node->parentNode())
        opacity *= node->opacity();
    return opacity;
}

// OpenGL's eye space looks down -z, the scene's cameras along +z: the view
// matrix mirrors z.
static QMatrix4x4 viewFrom(const QMatrix4x4 &cameraWorld)
{
    QMatrix4x4 mirror;
    mirror.scale(1, 1, -1);
    // The inverse applies first, then the mirror: a point 5 units ahead of the camera ends at z =
    // -5.
    return mirror * cameraWorld.inverted();
}

Eye eyeFor(Scene *scene, Camera *camera)
{
    Eye eye;
    const Box bounds = sceneBounds(scene);
    // Half the box's diagonal, the radius of a sphere around the whole scene. The lower limit
    // keeps a scene of a single point from giving a distance of zero below.
    const float radius = bounds.isEmpty() ? 1.0f : qMax(0.001f, (bounds.max - bounds.min).length() / 2);
    if (camera && camera->node()) {
        Node *node = camera->node();
        // Only position and rotation go in, so that a scaled camera node does not scale the
        // picture.
        eye.cameraWorld.translate(node->worldPosition());
        eye.cameraWorld.rotate(node->worldRotation());
        eye.fov = float(camera->fov());
        eye.nearPlane = float(camera->nearPlane());
        eye.farPlane = float(camera->farPlane());
        // The negated comparisons also catch NaN. Both planes are then replaced together: a camera
        // 10 from the centre of a scene of radius 2 has a reach of 12 and gets planes at 24 and
        // 0.0024.
        if (!(eye.nearPlane > 0) || !(eye.farPlane > eye.nearPlane) || !qIsFinite(eye.farPlane)) {
            const float reach = bounds.isEmpty() ? 100.0f
                : (node->worldPosition() - bounds.center()).length() + radius;
            eye.farPlane = qMax(reach * 2, 1.0f);
            eye.nearPlane = eye.farPlane / 10000;
        }
    } else {
        const QVector3D center = bounds.isEmpty() ? QVector3D() : bounds.center();
        // With radius 1 and 45° this is 1 / 0.414 × 1.1 + 1, about 3.66, so the planes below come
        // to about 1.66 and 5.66 and the sphere, from 2.66 to 4.66, lies between them.
        const float distance = radius / float(qTan(qDegreesToRadians(eye.fov / 2))) * 1.1f + radius;
        eye.cameraWorld.translate(center - QVector3D(0, 0, distance));
        eye.nearPlane = qMax(distance - radius * 2, distance / 1000);
        eye.farPlane = distance + radius * 2;
    }
    if (!(eye.fov > 0.01f) || eye.fov >= 179)
        eye.fov = 45;
    eye.view = viewFrom(eye.cameraWorld);
    return eye;
}

QMatrix4x4 projection(const Eye &eye, float aspect)
{
    QMatrix4x4 m;
    m.perspective(eye.fov, aspect > 0 ? aspect : 1, eye.nearPlane, eye.farPlane);
    return m;
}

// Intersects the ray's ranges of t between each pair of parallel faces; the ray hits if a range is
// left. From z = -5 along +z, a box from -1 to 1 gives 4 to 6. An origin inside the box counts as
// a hit, since only tmax has to be non-negative.
static bool hitsBox(const Box &box, const QVector3D &o, const QVector3D &d)
{
    float tmin = -std::numeric_limits<float>::max();
    float tmax = std::numeric_limits<float>::max();
    for (int i = 0; i < 3; ++i) {
        // Parallel to this pair of faces: dividing by d would be useless, so the origin must
        // already lie between them.
        if (qFuzzyIsNull(d[i])) {
            if (o[i] < box.min[i] || o[i] > box.max[i])
                return false;
            continue;
        }
        float t1 = (box.min[i] - o[i]) / d[i];
        float t2 = (box.max[i] - o[i]) / d[i];
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = qMax(tmin, t1);
        tmax = qMin(tmax, t2);
        if (tmin > tmax)
            return false;
    }
    return tmax >= 0;
}

// Möller-Trumbore, both faces; t along d (not normalised).
static bool hitsTriangle(const QVector3D &o, const QVector3D &d,
                         const QVector3D &a, const QVector3D &b, const QVector3D &c, float *t)
{
    const QVector3D e1 = b - a;
    const QVector3D e2 = c - a;
    const QVector3D p = QVector3D::crossProduct(d, e2);
    const float det = QVector3D::dotProduct(e1, p);
    // The ray runs parallel to the triangle, or the triangle has no area.
    if (qAbs(det) < 1e-12f)
        return false;
    const float inv = 1 / det;
    const QVector3D s = o - a;
    const float u = QVector3D::dotProduct(s, p) * inv;
    if (u < 0 || u > 1)
        return false;
    const QVector3D q = QVector3D::crossProduct(s, e1);
    const float v = QVector3D::dotProduct(d, q) * inv;
    if (v < 0 || u + v > 1)
        return false;
    *t = QVector3D::dotProduct(e2, q) * inv;
    return *t > 0;
}

QVariantList pick(Scene *scene, Camera *camera, float x, float y, float width, float height)
{
    QVariantList result;
    if (!scene || width <= 0 || height <= 0)
        return result;
    const Eye eye = eyeFor(scene, camera);
    const QMatrix4x4 inverse = (projection(eye, width / height) * eye.view).inverted();
    // Pixels to OpenGL's -1 to 1 with y up: in a 200 × 100 view, pixel (150, 25) becomes (0.5,
    // 0.5). The ray then aims at that point on the far plane.
    const float nx = 2 * x / width - 1;
    const float ny = 1 - 2 * y / height;
    // From the camera itself, so that distances are the camera's.
    const QVector3D from = eye.cameraWorld.map(QVector3D());
    const QVector3D to = inverse.map(QVector3D(nx, ny, 1));
    const QVector3D direction = (to - from).normalized();

    struct Hit { float t; Node *node; Material *material; };
    QVector<Hit> hits;
    for (Node *node : scene->nodes()->nodes()) {
        Model *model = node->model();
        if (!model || !node->isShown() || treeOpacity(node) <= 0)
            continue;
        bool invertible = false;
        const QMatrix4x4 toLocal = node->worldMatrix().inverted(&invertible);
        if (!invertible)
            continue;
        const QVector3D o = toLocal.map(from);
        // Not normalised again on purpose: t then measures scene units in every node's space and
        // hits of different nodes compare directly. Under a scale of 2 the direction shrinks to
        // half, so a face 3 local units away gives t = 6.
        const QVector3D d = toLocal.mapVector(direction);
        Hit best { std::numeric_limits<float>::max(), node, nullptr };
        for (const Mesh &mesh : model->meshes()) {
            if (!hitsBox(meshBounds(mesh), o, d))
                continue;
            // Leaves out an incomplete last triangle: 8 indices count as 6.
            const int count = mesh.indices.size() - mesh.indices.size() % 3;
            for (int i = 0; i < count; i += 3) {
                const quint32 ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
                if (int(qMax(ia, qMax(ib, ic))) >= mesh.positions.size())
                    continue;
                float t;
                if (hitsTriangle(o, d, mesh.positions[int(ia)], mesh.positions[int(ib)],
                                 mesh.positions[int(ic)], &t) && t < best.t) {
                    best.t = t;
                    best.material = mesh.material;
                }
            }
        }
        // One hit for each node, its nearest triangle over all its meshes, whose material goes
        // into the record.
        if (best.t < std::numeric_limits<float>::max())
            hits.append(best);
    }
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.t < b.t; });
    for (const Hit &hit : hits) {
        QVariantMap record;
        record.insert(QStringLiteral("node"), hit.node->name());
        record.insert(QStringLiteral("distance"), hit.t);
        record.insert(QStringLiteral("position"), QVariant::fromValue(from + direction * hit.t));
        record.insert(QStringLiteral("material"), hit.material ? hit.material->name() : QString());
        result.append(record);
    }
    return result;
}

} // namespace SceneGeometry
