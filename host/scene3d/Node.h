#pragma once

#include <QMatrix4x4>
#include <QQmlListProperty>
#include <QQmlPropertyMap>
#include <QQuaternion>
#include <QVector3D>
#include <QVector>

class AnimationController;
class QQmlV4Function;
class AnimationTrack;
class Camera;
class Model;
class Scene;

// One node of a loaded scene: a local transform (position, rotation, scale)
// in the scene's left-handed space, children, and optionally a camera, a
// model and the animation tracks that start at it.
//
// Node is a property map, so QML code can keep a value of its own on a node
// by assigning to a new name (node.trackingBase = node.position); the value
// lives as long as the node.
class Node : public QQmlPropertyMap
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    // The text in square brackets at the end of the name ("Lamp [night]"
    // is in category "night"); empty when there is none.
    Q_PROPERTY(QString category READ category CONSTANT FINAL)
    Q_PROPERTY(QQmlListProperty<Node> children READ childrenList CONSTANT FINAL)
    Q_PROPERTY(Node *parentNode READ parentNode CONSTANT FINAL)
    Q_PROPERTY(QVector3D position READ position WRITE setPosition NOTIFY positionChanged FINAL)
    Q_PROPERTY(QQuaternion rotation READ rotation WRITE setRotation NOTIFY rotationChanged FINAL)
    Q_PROPERTY(QVector3D scale READ scale WRITE setScale NOTIFY scaleChanged FINAL)
    Q_PROPERTY(QVector3D worldPosition READ worldPosition NOTIFY worldPositionChanged FINAL)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged FINAL)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity NOTIFY opacityChanged FINAL)
    Q_PROPERTY(QQmlListProperty<AnimationTrack> animationTracks READ animationTrackList CONSTANT FINAL)
    Q_PROPERTY(Camera *camera READ camera CONSTANT FINAL)
    Q_PROPERTY(Model *model READ model CONSTANT FINAL)
    Q_PROPERTY(AnimationController *animationController READ animationController CONSTANT FINAL)

public:
    explicit Node(const QString &name, QObject *parent = nullptr);
    ~Node() override;

    // For a loader that makes its nodes before it knows their names: names
    // a node that nothing has seen yet (the name is constant from then on).
    void setLoadedName(const QString &name);

    QString name() const { return m_name; }
    QString category() const { return m_category; }

    QQmlListProperty<Node> childrenList();
    const QVector<Node *> &childNodes() const { return m_children; }
    Node *parentNode() const { return m_parentNode; }
    // Adds child as the last child; used while a scene is built.
    void appendChild(Node *child);

    QVector3D position() const { return m_position; }
    void setPosition(const QVector3D &position);
    QQuaternion rotation() const { return m_rotation; }
    void setRotation(const QQuaternion &rotation);
    QVector3D scale() const { return m_scale; }
    void setScale(const QVector3D &scale);
    // Sets all three at once, announcing each change and updating world
    // transforms once; used when a track poses the node.
    void setTransform(const QVector3D &position, const QQuaternion &rotation, const QVector3D &scale);
    // The transform a loader gives a node nobody has seen yet: set without
    // announcing it or updating world transforms, which the loader does
    // once the node has its parent (appendChild, updateWorldTransform).
    void setLoadedTransform(const QVector3D &position, const QQuaternion &rotation, const QVector3D &scale);

    // Translation * rotation * scale, in the parent's space.
    QMatrix4x4 localMatrix() const;
    // Transform from this node's space to scene space.
    QMatrix4x4 worldMatrix() const { return m_worldMatrix; }
    QQuaternion worldRotation() const { return m_worldRotation; }
    QVector3D worldPosition() const { return m_worldPosition; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Enabled here and in every ancestor.
    bool isEnabledInTree() const;
    // Drawn: enabled in the tree, and neither it nor an ancestor is in a
    // category that the scene's categories leave out.
    Q_INVOKABLE bool isShown() const;
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    QQmlListProperty<AnimationTrack> animationTrackList();
    const QVector<AnimationTrack *> &animationTracks() const { return m_tracks; }
    // Adds a track starting at this node and creates the controller with the
    // first one; used while a scene is built.
    void appendAnimationTrack(AnimationTrack *track);

    Camera *camera() const { return m_camera; }
    void setCamera(Camera *camera);
    Model *model() const { return m_model; }
    void setModel(Model *model);
    AnimationController *animationController() const { return m_controller; }

    Scene *scene() const { return m_scene; }
    void setScene(Scene *scene);

    Q_INVOKABLE void setEnabledRecursive(bool on);
    Q_INVOKABLE void lookAtCamera();
    // Turns delta, a step along the axes of node (this node when null), into
    // the same step along the axes of this node's position (its parent's).
    QVector3D translation(const QVector3D &delta, const Node *node = nullptr) const;
    // QML: translation(delta[, node]). One method taking the raw arguments,
    // since QML does not resolve overloads (or default arguments) of a
    // property map's methods.
    Q_INVOKABLE void translation(QQmlV4Function *args) const;

    // Recomputes world transforms of this node and its subtree from the
    // parent's; emits worldPositionChanged where the position moved.
    void updateWorldTransform();

    // Emits visualChanged() and the scene's changed(): what changes the
    // picture of the node (its camera's too) says so through here.
    void changeVisual();

signals:
    void positionChanged();
    void rotationChanged();
    void scaleChanged();
    void worldPositionChanged();
    void enabledChanged();
    void opacityChanged();
    // Anything that changes the picture of this node (transform, world
    // transform, enabled, opacity); a view re-renders on it.
    void visualChanged();

private:
    void updateWorld(bool notify);

    QString m_name;
    QString m_category;
    Node *m_parentNode = nullptr;
    QVector<Node *> m_children;
    QVector3D m_position;
    QQuaternion m_rotation;
    QVector3D m_scale = QVector3D(1, 1, 1);
    QMatrix4x4 m_worldMatrix;
    QQuaternion m_worldRotation;
    QVector3D m_worldPosition;
    bool m_enabled = true;
    qreal m_opacity = 1;
    QVector<AnimationTrack *> m_tracks;
    Camera *m_camera = nullptr;
    Model *m_model = nullptr;
    AnimationController *m_controller = nullptr;
    Scene *m_scene = nullptr;
};
