/*
 * Keeps a scene's nodes both as an ordered list and as a map from name to node; the two are
 * replaced together, and the nodes are borrowed, not owned.
 */
#include "NodeList.h"

#include "Node.h"

NodeList::NodeList(QObject *parent)
    : QObject(parent)
{
}

Node *NodeList::find(const QString &name) const
{
    return m_byName.value(name);
}

Node *NodeList::at(int index) const
{
    return index >= 0 && index < m_nodes.size() ? m_nodes.at(index) : nullptr;
}

void NodeList::setNodes(const QVector<Node *> &nodes)
{
    QHash<QString, Node *> byName;
    byName.reserve(nodes.size());
    // Walk backwards so the first node of a name wins.
    for (int i = nodes.size() - 1; i >= 0; --i)
        byName.insert(nodes.at(i)->name(), nodes.at(i));
    setNodes(nodes, byName);
}

void NodeList::setNodes(const QVector<Node *> &nodes, const QHash<QString, Node *> &byName)
{
    const int oldCount = m_nodes.size();
    m_nodes = nodes;
    m_byName = byName;
    // Both containers are stored before either signal, so handlers see the new nodes; a new set of
    // the same size emits only changed().
    if (oldCount != m_nodes.size())
        emit countChanged();
    emit changed();
}
