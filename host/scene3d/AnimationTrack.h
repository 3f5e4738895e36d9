#pragma once

#include "TrackChannel.h"

#include <QObject>
#include <QVector>

class AnimationController;
class Node;

// One animation of the file, attached to the deepest node above (or at)
// every node it drives. Posing it at a time poses all those nodes.
class AnimationTrack : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    // Length in milliseconds.
    Q_PROPERTY(qreal duration READ duration CONSTANT FINAL)
    // Position in its node's animationTracks.
    Q_PROPERTY(int index READ index CONSTANT FINAL)
    Q_PROPERTY(AnimationController *controller READ controller CONSTANT FINAL)
    Q_PROPERTY(Node *node READ node CONSTANT FINAL)

public:
    AnimationTrack(const QString &name, qreal duration, const QVector<TrackChannel> &channels,
                   QObject *parent = nullptr);

    QString name() const { return m_name; }
    qreal duration() const { return m_duration; }
    int index() const { return m_index; }
    AnimationController *controller() const;
    Node *node() const { return m_node; }
    const QVector<TrackChannel> &channels() const { return m_channels; }

    // Poses every driven node at time t (ms), clamped to [0, duration].
    void pose(qreal time) const;

    // Set when the track is attached to its node.
    void attach(Node *node, int index);

private:
    QString m_name;
    qreal m_duration;
    QVector<TrackChannel> m_channels;
    Node *m_node = nullptr;
    int m_index = -1;
};
