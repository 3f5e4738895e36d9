#pragma once

#include <QHash>
#include <QObject>
#include <QVector>

class Node;

// All nodes of a scene in depth-first order.
class NodeList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    explicit NodeList(QObject *parent = nullptr);

    int count() const { return m_nodes.size(); }
    const QVector<Node *> &nodes() const { return m_nodes; }
    // The first node of that name in depth-first order, or null.
    Q_INVOKABLE Node *find(const QString &name) const;
    Q_INVOKABLE Node *at(int index) const;

    void setNodes(const QVector<Node *> &nodes);
    // The same with the map of names already made (the first node of each
    // name in depth-first order), as the loader makes it.
    void setNodes(const QVector<Node *> &nodes, const QHash<QString, Node *> &byName);

signals:
    void countChanged();
    // The set of nodes was replaced (a new scene loaded or released).
    void changed();

private:
    QVector<Node *> m_nodes;
    QHash<QString, Node *> m_byName;
};
