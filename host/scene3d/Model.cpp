/*
 * Keeps one node's meshes and gives QML their materials and bounding box. The constructor fills
 * both material vectors once, and the list properties then read those members in place through
 * shared callbacks. The box is worked out afresh on each call, so it follows the node.
 */
#include "Model.h"

#include "Material.h"
#include "Node.h"

#include <cfloat>

namespace {

int materialCount(QQmlListProperty<Material> *list)
{
    return static_cast<const QVector<Material *> *>(list->data)->size();
}

Material *materialAt(QQmlListProperty<Material> *list, int index)
{
    const auto *materials = static_cast<const QVector<Material *> *>(list->data);
    return index >= 0 && index < materials->size() ? materials->at(index) : nullptr;
}

} // namespace

Model::Model(Node *node, const QVector<Mesh> &meshes, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_meshes(meshes)
{
    for (const Mesh &mesh : m_meshes) {
        // Null goes in too, so that entry i stays the material of mesh i; the unique list skips
        // null.
        m_materials.append(mesh.material);
        if (mesh.material && !m_uniqueMaterials.contains(mesh.material))
            m_uniqueMaterials.append(mesh.material);
    }
}

Material *Model::material() const
{
    return m_materials.isEmpty() ? nullptr : m_materials.first();
}

QQmlListProperty<Material> Model::materialList()
{
    return QQmlListProperty<Material>(this, &m_materials, &materialCount, &materialAt);
}

QQmlListProperty<Material> Model::uniqueMaterialList()
{
    return QQmlListProperty<Material>(this, &m_uniqueMaterials, &materialCount, &materialAt);
}

QVariantList Model::bounds() const
{
    // Starts inside out, so the first vertex replaces both corners.
    QVector3D lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    const QMatrix4x4 world = m_node ? m_node->worldMatrix() : QMatrix4x4();
    for (const Mesh &mesh : m_meshes) {
        for (const QVector3D &p : mesh.positions) {
            // Maps vertices, not a local box's corners, which keeps the box tight under rotation.
            const QVector3D w = world.map(p);
            for (int i = 0; i < 3; ++i) {
                lo[i] = qMin(lo[i], w[i]);
                hi[i] = qMax(hi[i], w[i]);
            }
            any = true;
        }
    }
    return any ? QVariantList{QVariant::fromValue(lo), QVariant::fromValue(hi)} : QVariantList();
}
