#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>
#include <QVector3D>

class Node;

// Collects what a scene view outlines in one frame. A view hands it to its
// debugRendering(debugRenderer) handlers, which add nodes; the boxes are
// drawn over the scene in that frame.
class DebugRenderer : public QObject
{
    Q_OBJECT

public:
    explicit DebugRenderer(QObject *parent = nullptr);

    // Outlines the node's bounding box (the box of its own meshes, with its
    // descendants' when withChildren is true). A node without geometry is
    // marked with a small cross at its position.
    Q_INVOKABLE void addNode(Node *node, bool withChildren = true);

    void clear();
    // Scene-space line segments (pairs of points) for everything added.
    QVector<QVector3D> lines() const;

private:
    struct Entry {
        QPointer<Node> node;
        bool withChildren;
    };
    QVector<Entry> m_entries;
};
