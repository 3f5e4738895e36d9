#pragma once

#include "Mesh.h"

#include <QObject>
#include <QQmlListProperty>
#include <QVariantList>
#include <QVector>

class Material;
class Node;

// The meshes of one node, each with its material.
class Model : public QObject
{
    Q_OBJECT
    // The first mesh's material.
    Q_PROPERTY(Material *material READ material CONSTANT FINAL)
    // One entry per mesh, in mesh order; a material shared by two meshes is
    // listed twice.
    Q_PROPERTY(QQmlListProperty<Material> materials READ materialList CONSTANT FINAL)
    // The materials without repeats, in order of first use.
    Q_PROPERTY(QQmlListProperty<Material> uniqueMaterials READ uniqueMaterialList CONSTANT FINAL)
    Q_PROPERTY(Node *node READ node CONSTANT FINAL)

public:
    Model(Node *node, const QVector<Mesh> &meshes, QObject *parent = nullptr);

    Material *material() const;
    QQmlListProperty<Material> materialList();
    QQmlListProperty<Material> uniqueMaterialList();
    const QVector<Material *> &materials() const { return m_materials; }
    const QVector<Material *> &uniqueMaterials() const { return m_uniqueMaterials; }
    const QVector<Mesh> &meshes() const { return m_meshes; }
    Node *node() const { return m_node; }
    // The corners (least and greatest x, y, z) of the box around its
    // vertices in scene space as the node stands now; empty without any.
    Q_INVOKABLE QVariantList bounds() const;

private:
    Node *m_node;
    QVector<Mesh> m_meshes;
    QVector<Material *> m_materials;
    QVector<Material *> m_uniqueMaterials;
};
