/*
 * Applies one time to a list of channels, which do the actual posing. The controller is found
 * through the node, so attach() has to run before controller() returns anything but null.
 */
#include "AnimationTrack.h"

#include "Node.h"

#include <QtGlobal>

AnimationTrack::AnimationTrack(const QString &name, qreal duration, const QVector<TrackChannel> &channels,
                               QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_duration(duration)
    , m_channels(channels)
{
}

AnimationController *AnimationTrack::controller() const
{
    return m_node ? m_node->animationController() : nullptr;
}

void AnimationTrack::pose(qreal time) const
{
    // With a duration of 1000, a time of 1200 poses the end and -5 the start.
    const qreal t = qBound<qreal>(0, time, m_duration);
    for (const TrackChannel &channel : m_channels)
        channel.apply(t);
}

void AnimationTrack::attach(Node *node, int index)
{
    m_node = node;
    m_index = index;
}
