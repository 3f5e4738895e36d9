/*
 * Derives two material lists from the meshes, once, in the constructor, and shows them to QML
 * through a shared pair of count and at callbacks. No append or clear callback is passed, so QML
 * can't alter the lists.
 */
#include "Model.h"

#include "Material.h"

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
        // Null materials are kept here so that indices match the meshes: materials a, b, a give
        // this list a, b, a and the unique list a, b.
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
