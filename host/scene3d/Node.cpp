/*
 * Keeps each node's local transform and a cached world transform, and pushes changes down the
 * tree. A transform setter stores its value, emits its own signal and calls updateWorld(), which
 * combines the parent's cached world transform with the local one and recurses into the children.
 * Changes to the picture end in changeVisual(), which also tells the scene. After
 * setLoadedTransform() the cache is stale until appendChild() or updateWorldTransform() runs. The
 * rest turns nodes to the camera and converts steps between nodes' axes.
 */
#include "Node.h"

#include "AnimationController.h"
#include "AnimationTrack.h"
#include "Camera.h"
#include "Model.h"
#include "Scene.h"

#include <QtMath>
#include <cmath>
#include <private/qv4engine_p.h>
#include <private/qv4qobjectwrapper_p.h>
#include <private/qv4scopedvalue_p.h>

namespace {

int nodeCount(QQmlListProperty<Node> *list)
{
    return static_cast<const QVector<Node *> *>(list->data)->size();
}

Node *nodeAt(QQmlListProperty<Node> *list, int index)
{
    const auto *nodes = static_cast<const QVector<Node *> *>(list->data);
    return index >= 0 && index < nodes->size() ? nodes->at(index) : nullptr;
}

int trackCount(QQmlListProperty<AnimationTrack> *list)
{
    return static_cast<const QVector<AnimationTrack *> *>(list->data)->size();
}

AnimationTrack *trackAt(QQmlListProperty<AnimationTrack> *list, int index)
{
    const auto *tracks = static_cast<const QVector<AnimationTrack *> *>(list->data);
    return index >= 0 && index < tracks->size() ? tracks->at(index) : nullptr;
}

} // namespace

// Passing this to the base constructor is what makes the properties and invokable methods of a
// class derived from QQmlPropertyMap reachable from QML.
Node::Node(const QString &name, QObject *parent)
    : QQmlPropertyMap(this, parent)
{
    setLoadedName(name);
}

void Node::setLoadedName(const QString &name)
{
    m_name = name;
    m_category.clear();
    // The last '[' counts, and the name must end in ']'. "Lamp [night]" has 12 characters and its
    // bracket at 5, so mid(6, 5) gives "night".
    const int open = name.lastIndexOf(QLatin1Char('['));
    if (name.endsWith(QLatin1Char(']')) && open >= 0)
        m_category = name.mid(open + 1, name.size() - open - 2).trimmed();
}

Node::~Node() = default;

QQmlListProperty<Node> Node::childrenList()
{
    // The list refers to the vector itself, so children appended later appear in it too.
    return QQmlListProperty<Node>(this, &m_children, &nodeCount, &nodeAt);
}

void Node::appendChild(Node *child)
{
    child->m_parentNode = this;
    child->setParent(this);
    m_children.append(child);
    // Silent, and based on this node's cached world transform: if that is not current yet, the
    // subtree needs updateWorldTransform() later.
    child->updateWorld(false);
}

void Node::setPosition(const QVector3D &position)
{
    if (m_position == position)
        return;
    m_position = position;
    // Handlers run before updateWorld(), so worldPosition() still gives them the old value.
    emit positionChanged();
    updateWorld(true);
}

void Node::setRotation(const QQuaternion &rotation)
{
    if (m_rotation == rotation)
        return;
    m_rotation = rotation;
    emit rotationChanged();
    updateWorld(true);
}

void Node::setScale(const QVector3D &scale)
{
    if (m_scale == scale)
        return;
    m_scale = scale;
    emit scaleChanged();
    updateWorld(true);
}

void Node::setTransform(const QVector3D &position, const QQuaternion &rotation, const QVector3D &scale)
{
    const bool positionMoved = m_position != position;
    const bool rotationMoved = m_rotation != rotation;
    const bool scaleMoved = m_scale != scale;
    if (!positionMoved && !rotationMoved && !scaleMoved)
        return;
    // All three are stored before the first signal, so no handler sees a half-applied pose.
    m_position = position;
    m_rotation = rotation;
    m_scale = scale;
    if (positionMoved)
        emit positionChanged();
    if (rotationMoved)
        emit rotationChanged();
    if (scaleMoved)
        emit scaleChanged();
    updateWorld(true);
}

void Node::setLoadedTransform(const QVector3D &position, const QQuaternion &rotation, const QVector3D &scale)
{
    m_position = position;
    m_rotation = rotation;
    m_scale = scale;
}

QMatrix4x4 Node::localMatrix() const
{
    QMatrix4x4 m;
    // Each call multiplies from the right, so a point is scaled first, then rotated, then moved:
    // with scale 2 and position (1, 0, 0), the point (1, 0, 0) lands at (3, 0, 0).
    m.translate(m_position);
    m.rotate(m_rotation);
    m.scale(m_scale);
    return m;
}

void Node::updateWorldTransform()
{
    updateWorld(true);
}

void Node::updateWorld(bool notify)
{
    const QVector3D oldWorldPosition = m_worldPosition;
    if (m_parentNode) {
        m_worldMatrix = m_parentNode->m_worldMatrix * localMatrix();
        m_worldRotation = m_parentNode->m_worldRotation * m_rotation;
    } else {
        m_worldMatrix = localMatrix();
        m_worldRotation = m_rotation;
    }
    m_worldPosition = m_worldMatrix.map(QVector3D());
    // The children read the matrix and rotation set above, so they come after them. They also come
    // before this node's signals, whose handlers then find the whole subtree up to date.
    for (Node *child : qAsConst(m_children))
        child->updateWorld(notify);
    if (notify) {
        if (m_worldPosition != oldWorldPosition)
            emit worldPositionChanged();
        // Emitted even when the position stayed, since a rotation or scale alone changes the
        // picture.
        changeVisual();
    }
}

void Node::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
    changeVisual();
}

bool Node::isEnabledInTree() const
{
    for (const Node *node = this; node; node = node->m_parentNode) {
        if (!node->m_enabled)
            return false;
    }
    return true;
}

bool Node::isShown() const
{
    if (!isEnabledInTree())
        return false;
    // Asks about every ancestor's category, so leaving out a parent's category hides its whole
    // subtree. Without a scene nothing is filtered.
    for (const Node *node = this; node; node = node->m_parentNode) {
        if (m_scene && !m_scene->showsCategory(node->m_category))
            return false;
    }
    return true;
}

void Node::setOpacity(qreal opacity)
{
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    emit opacityChanged();
    changeVisual();
}

QQmlListProperty<AnimationTrack> Node::animationTrackList()
{
    return QQmlListProperty<AnimationTrack>(this, &m_tracks, &trackCount, &trackAt);
}

void Node::appendAnimationTrack(AnimationTrack *track)
{
    if (!m_controller)
        m_controller = new AnimationController(this, this);
    track->setParent(this);
    // The size before the append is the track's index: 0 for the first.
    track->attach(this, m_tracks.size());
    m_tracks.append(track);
}

void Node::setCamera(Camera *camera)
{
    m_camera = camera;
    if (camera)
        camera->setParent(this);
}

void Node::setModel(Model *model)
{
    m_model = model;
    if (model)
        model->setParent(this);
}

void Node::setScene(Scene *scene)
{
    m_scene = scene;
}

// The scene's changed() follows each node's visualChanged() through this
// call rather than a connection per node, which a scene of thousands of
// nodes would make on the GUI thread as it installs them.
void Node::changeVisual()
{
    emit visualChanged();
    if (m_scene)
        emit m_scene->changed();
}

void Node::setEnabledRecursive(bool on)
{
    // An unchanged node returns early from setEnabled(), but the walk goes on, so differing nodes
    // below it are still reached.
    setEnabled(on);
    for (Node *child : qAsConst(m_children))
        child->setEnabledRecursive(on);
}

// Turns the node about the vertical axis so that its local +z points along
// the line from the camera to the node: it faces the camera the way the
// camera faces the scene.
void Node::lookAtCamera()
{
    if (!m_scene || !m_scene->defaultCamera())
        return;
    const Node *cameraNode = m_scene->defaultCamera()->node();
    if (!cameraNode || cameraNode == this)
        return;
    const QVector3D d = m_worldPosition - cameraNode->worldPosition();
    // A position that is not finite gives no direction; turning to NaN would
    // differ from the rotation every time and recurse through rotationChanged.
    if (!std::isfinite(d.x()) || !std::isfinite(d.z()))
        return;
    // The angle from +z towards +x; height is left out, so the node only turns about the vertical.
    // With the camera at the origin and the node at (5, 0, 0), yaw is 90 degrees, which turns +z
    // onto +x.
    const float yaw = float(qRadiansToDegrees(std::atan2(double(d.x()), double(d.z()))));
    const QQuaternion world = QQuaternion::fromEulerAngles(0, yaw, 0);
    const QQuaternion parentWorld = m_parentNode ? m_parentNode->m_worldRotation : QQuaternion();
    // Solves parentWorld * local = world. Under a parent turned 30 degrees about the vertical, a
    // yaw of 90 becomes a local turn of 60.
    QQuaternion local = parentWorld.inverted() * world;
    local.normalize();
    if (!std::isfinite(local.scalar()) || !std::isfinite(local.x()) || !std::isfinite(local.y())
        || !std::isfinite(local.z()))
        return;
    // Avoid re-announcing a rotation that only differs by rounding, since
    // callers connect rotationChanged back to this function.
    if (qAbs(QQuaternion::dotProduct(local, m_rotation)) > 1.f - 1e-6f)
        return;
    // Two quaternions of opposite sign are the same rotation, hence the absolute value in the test
    // above.
    setRotation(local);
}

QVector3D Node::translation(const QVector3D &delta, const Node *node) const
{
    const Node *reference = node ? node : this;
    const QQuaternion parentWorld = m_parentNode ? m_parentNode->m_worldRotation : QQuaternion();
    // Takes delta from the reference's axes to world axes, then into the parent's. Only rotations
    // count, so its length is kept. With the parent turned 90 degrees about the vertical and the
    // reference unturned in the world, (1, 0, 0) becomes (0, 0, 1).
    return (parentWorld.inverted() * reference->m_worldRotation).rotatedVector(delta);
}

void Node::translation(QQmlV4Function *args) const
{
    QV4::Scope scope(args->v4engine());
    QV4::ScopedValue deltaValue(scope, (*args)[0]);
    QV4::ScopedValue nodeValue(scope, (*args)[1]);
    const QVariant delta = scope.engine->toVariant(deltaValue, qMetaTypeId<QVector3D>());
    const Node *node = nullptr;
    // A value that is not a Node leaves this null, and the step is then taken along this node's
    // own axes.
    if (const QV4::QObjectWrapper *wrapper = nodeValue->as<QV4::QObjectWrapper>())
        node = qobject_cast<const Node *>(wrapper->object());
    // A bad delta gets a warning and no return value is set.
    if (args->length() < 1 || !delta.canConvert<QVector3D>()) {
        qWarning().noquote() << QStringLiteral("Node '%1': translation(delta[, node]) needs a vector3d").arg(m_name);
        return;
    }
    const QVector3D result = translation(delta.value<QVector3D>(), node);
    args->setReturnValue(scope.engine->fromVariant(QVariant::fromValue(result)));
}
