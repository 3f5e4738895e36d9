#pragma once

#include <QObject>

class Node;

// A camera on a node. It looks along its node's local +z, with +y up and +x
// to the right of the picture.
class Camera : public QObject
{
    Q_OBJECT
    // Vertical field of view in degrees.
    Q_PROPERTY(qreal fov READ fov WRITE setFov NOTIFY fovChanged FINAL)
    Q_PROPERTY(Node *node READ node CONSTANT FINAL)
    // Clip planes in scene units and the aspect ratio the file gives (0 when
    // it gives none, then the view's aspect applies).
    Q_PROPERTY(qreal nearPlane READ nearPlane WRITE setNearPlane NOTIFY nearPlaneChanged FINAL)
    Q_PROPERTY(qreal farPlane READ farPlane WRITE setFarPlane NOTIFY farPlaneChanged FINAL)
    Q_PROPERTY(qreal aspect READ aspect CONSTANT FINAL)

public:
    Camera(Node *node, qreal fov, qreal nearPlane, qreal farPlane, qreal aspect, QObject *parent = nullptr);

    qreal fov() const { return m_fov; }
    void setFov(qreal fov);
    Node *node() const { return m_node; }
    qreal nearPlane() const { return m_nearPlane; }
    void setNearPlane(qreal nearPlane);
    qreal farPlane() const { return m_farPlane; }
    void setFarPlane(qreal farPlane);
    qreal aspect() const { return m_aspect; }

signals:
    void fovChanged();
    void nearPlaneChanged();
    void farPlaneChanged();

private:
    Node *m_node;
    qreal m_fov;
    qreal m_nearPlane;
    qreal m_farPlane;
    qreal m_aspect;
};
