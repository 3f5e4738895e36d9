#include "NodeAnimation.h"

#include "AnimationController.h"
#include "AnimationTrack.h"

#include <QVector2D>
#include <QtMath>
#include <private/qabstractanimationjob_p.h>

namespace {

// Moves a controller's animationState from one time of a track to another.
// A backward job (a reversed transition) runs its clock from the end to the
// start; its progress is mirrored so the values still go from `from` to `to`.
class TrackTimeJob : public QAbstractAnimationJob
{
public:
    TrackTimeJob(AnimationTrack *track, qreal from, qreal to, int duration, bool reverse)
        : m_track(track), m_from(from), m_to(to), m_duration(duration), m_reverse(reverse)
    {
    }

    int duration() const override { return m_duration; }

protected:
    void updateCurrentTime(int time) override
    {
        if (!m_track || !m_track->controller())
            return;
        qreal progress = m_duration > 0 ? qreal(time) / m_duration : (m_reverse ? 0 : 1);
        if (m_reverse)
            progress = 1 - progress;
        const qreal trackTime = m_from + (m_to - m_from) * progress;
        m_track->controller()->setAnimationState(QVector2D(m_track->index(), float(trackTime)));
    }

private:
    QPointer<AnimationTrack> m_track;
    qreal m_from;
    qreal m_to;
    int m_duration;
    bool m_reverse;
};

} // namespace

NodeAnimation::NodeAnimation(QObject *parent)
    : QQuickAbstractAnimation(parent)
{
}

void NodeAnimation::setTrack(AnimationTrack *track)
{
    if (m_track == track)
        return;
    m_track = track;
    emit trackChanged();
    emit durationChanged();
}

qreal NodeAnimation::duration() const
{
    if (!m_track || m_speed <= 0)
        return 0;
    return m_track->duration() / m_speed;
}

void NodeAnimation::setSpeed(qreal speed)
{
    if (qFuzzyCompare(m_speed, speed))
        return;
    m_speed = speed;
    emit speedChanged();
    emit durationChanged();
}

int NodeAnimation::playTime(qreal trackTime) const
{
    if (m_speed <= 0)
        return 0;
    return qRound(qAbs(trackTime) / m_speed);
}

QAbstractAnimationJob *NodeAnimation::transition(QQuickStateActions &actions, QQmlProperties &modified,
                                                 TransitionDirection direction, QObject *defaultTarget)
{
    Q_UNUSED(defaultTarget)
    AnimationController *controller = m_track ? m_track->controller() : nullptr;

    // Played on its own: the whole track, start to end, each loop.
    if (!userControlDisabled()) {
        if (!controller)
            return initInstance(new TrackTimeJob(nullptr, 0, 0, 0, false));
        return initInstance(new TrackTimeJob(m_track, 0, m_track->duration(),
                                             playTime(m_track->duration()), false));
    }

    // Inside a Transition: take over the change of this track's controller.
    for (QQuickStateAction &action : actions) {
        if (!controller || action.event || action.property.object() != controller
            || action.property.name() != QLatin1String("animationState"))
            continue;
        const QVector2D to = action.toValue.value<QVector2D>();
        if (qRound(to.x()) != m_track->index())
            continue;
        const QVector2D from = action.fromValue.value<QVector2D>();
        // Coming from another track (or none), start at the far end.
        const qreal fromTime = qRound(from.x()) == m_track->index()
            ? qreal(from.y())
            : (to.y() > 0 ? 0 : m_track->duration());
        modified << action.property;
        return initInstance(new TrackTimeJob(m_track, fromTime, to.y(), playTime(to.y() - fromTime),
                                             direction == Backward));
    }
    return initInstance(new TrackTimeJob(nullptr, 0, 0, 0, false));
}
