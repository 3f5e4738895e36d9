#pragma once

#include <QVector2D>
#include <QVector3D>
#include <QVector>

class Material;

// Triangles of one mesh in its node's local space (left-handed scene
// space). Indices keep the file's order; see the README for winding and UVs.
struct Mesh
{
    QVector<QVector3D> positions;
    QVector<QVector3D> normals;    // empty or one per position
    QVector<QVector2D> uvs;        // empty or one per position
    QVector<quint32> indices;      // three per triangle
    int materialIndex = -1;        // into the scene's material list
    Material *material = nullptr;
};
