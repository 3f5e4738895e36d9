#pragma once

#include <QPointer>
#include <private/qquickanimation_p.h>

class AnimationTrack;

// Plays a track. Inside a Transition it takes over the change of the
// track's controller's animationState and plays the track from the old
// state's time to the new one's, forwards or backwards. On its own
// (running, loops) it plays the track from start to end.
class NodeAnimation : public QQuickAbstractAnimation
{
    Q_OBJECT
    Q_PROPERTY(AnimationTrack *track READ track WRITE setTrack NOTIFY trackChanged FINAL)
    // The track's duration divided by speed, in ms (0 without a track).
    Q_PROPERTY(qreal duration READ duration NOTIFY durationChanged FINAL)
    // Playing time is the track time divided by speed; 0 plays at once.
    Q_PROPERTY(qreal speed READ speed WRITE setSpeed NOTIFY speedChanged FINAL)

public:
    explicit NodeAnimation(QObject *parent = nullptr);

    AnimationTrack *track() const { return m_track; }
    void setTrack(AnimationTrack *track);
    qreal duration() const;
    qreal speed() const { return m_speed; }
    void setSpeed(qreal speed);

    QAbstractAnimationJob *transition(QQuickStateActions &actions, QQmlProperties &modified,
                                      TransitionDirection direction, QObject *defaultTarget = nullptr) override;

signals:
    void trackChanged();
    void durationChanged();
    void speedChanged();

private:
    int playTime(qreal trackTime) const;

    QPointer<AnimationTrack> m_track;
    qreal m_speed = 1;
};
