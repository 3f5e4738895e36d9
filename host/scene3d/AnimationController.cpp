/*
 * Turns a two-number state into a pose: x picks one of the node's tracks, y is the time handed to
 * that track.
 */
#include "AnimationController.h"

#include "AnimationTrack.h"
#include "Node.h"

#include <QDebug>

AnimationController::AnimationController(Node *node, QObject *parent)
    : QObject(parent)
    , m_node(node)
{
}

void AnimationController::setAnimationState(const QVector2D &state)
{
    const bool changed = m_state != state;
    m_state = state;
    // Rounds to the nearest track, so 0.6 selects track 1.
    const int index = qRound(state.x());
    if (index < 0) {
        if (changed)
            emit animationStateChanged();
        return;
    }
    const auto &tracks = m_node->animationTracks();
    // The state is already stored here, so an index out of range is kept although nothing is
    // posed.
    if (index >= tracks.size()) {
        qWarning().noquote() << QStringLiteral("AnimationController: node '%1' has no track %2 (it has %3)")
                                    .arg(m_node->name()).arg(index).arg(tracks.size());
        if (changed)
            emit animationStateChanged();
        return;
    }
    tracks.at(index)->pose(state.y());
    emit animationStateChanged();
}
