#pragma once

#include <QObject>
#include <QVector2D>

class Node;

// Poses a node's tracks. animationState is (track index, time in ms);
// (-1, 0) poses nothing.
class AnimationController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Node *node READ node CONSTANT FINAL)
    Q_PROPERTY(QVector2D animationState READ animationState WRITE setAnimationState NOTIFY animationStateChanged FINAL)

public:
    explicit AnimationController(Node *node, QObject *parent = nullptr);

    Node *node() const { return m_node; }
    QVector2D animationState() const { return m_state; }
    // Poses the node's track at the given time (every time, also when the
    // value is unchanged, so a pose that something else moved is restored),
    // then emits animationStateChanged.
    void setAnimationState(const QVector2D &state);

signals:
    // After every posing, and when the state changes to one that poses
    // nothing.
    void animationStateChanged();

private:
    Node *m_node;
    QVector2D m_state = QVector2D(-1, 0);
};
