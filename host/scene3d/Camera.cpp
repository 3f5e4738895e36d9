/*
 * Holds the lens values of a camera and tells its node when one changes. Each setter stores the
 * value, emits its signal and then calls changeVisual(), so slots connected directly already see
 * the new value and run before the node is told.
 */
#include "Camera.h"

#include "Node.h"

Camera::Camera(Node *node, qreal fov, qreal nearPlane, qreal farPlane, qreal aspect, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_fov(fov)
    , m_nearPlane(nearPlane)
    , m_farPlane(farPlane)
    , m_aspect(aspect)
{
}

void Camera::setFov(qreal fov)
{
    if (qFuzzyCompare(m_fov, fov))
        return;
    m_fov = fov;
    emit fovChanged();
    if (m_node)
        m_node->changeVisual();
}

void Camera::setNearPlane(qreal nearPlane)
{
    if (qFuzzyCompare(m_nearPlane, nearPlane))
        return;
    m_nearPlane = nearPlane;
    emit nearPlaneChanged();
    if (m_node)
        m_node->changeVisual();
}

void Camera::setFarPlane(qreal farPlane)
{
    if (qFuzzyCompare(m_farPlane, farPlane))
        return;
    m_farPlane = farPlane;
    emit farPlaneChanged();
    if (m_node)
        m_node->changeVisual();
}
