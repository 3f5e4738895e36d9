/*
 * Turns the nodes added for a frame into a flat list of line end points. Boxes are measured in
 * each node's own space and their corners mapped to the scene, so an outline turns and scales with
 * its node. Entries stay until clear() is called.
 */
#include "DebugRenderer.h"

#include "SceneGeometry.h"

#include "Node.h"

DebugRenderer::DebugRenderer(QObject *parent)
    : QObject(parent)
{
}

void DebugRenderer::addNode(Node *node, bool withChildren)
{
    if (node)
        m_entries.append({ node, withChildren });
}

void DebugRenderer::clear()
{
    m_entries.clear();
}

QVector<QVector3D> DebugRenderer::lines() const
{
    QVector<QVector3D> result;
    for (const Entry &entry : m_entries) {
        // The QPointer turns null when a node is destroyed after being added.
        if (!entry.node)
            continue;
        const SceneGeometry::Box box = SceneGeometry::localBounds(entry.node, entry.withChildren);
        const QMatrix4x4 world = entry.node->worldMatrix();
        if (box.isEmpty()) {
            // No geometry: a cross of a fixed size at the node's origin.
            const float s = 0.05f;
            const QVector3D o = entry.node->worldPosition();
            result << o - QVector3D(s, 0, 0) << o + QVector3D(s, 0, 0)
                   << o - QVector3D(0, s, 0) << o + QVector3D(0, s, 0)
                   << o - QVector3D(0, 0, s) << o + QVector3D(0, 0, s);
            continue;
        }
        QVector3D c[8];
        // Bits 0, 1 and 2 of i pick max over min for x, y and z: corner 5 is max x, min y, max z.
        for (int i = 0; i < 8; ++i) {
            const QVector3D local((i & 1) ? box.max.x() : box.min.x(),
                                  (i & 2) ? box.max.y() : box.min.y(),
                                  (i & 4) ? box.max.z() : box.min.z());
            c[i] = world.map(local);
        }
        // Corners joined by an edge differ in one bit: the rows run along x, y and z.
        static const int edges[12][2] = {
            { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 },
            { 0, 2 }, { 1, 3 }, { 4, 6 }, { 5, 7 },
            { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 },
        };
        for (const auto &edge : edges)
            result << c[edge[0]] << c[edge[1]];
    }
    return result;
}
