#include "FbxFixup.h"

#include "FbxFile.h"

#include <QHash>
#include <QMatrix3x3>
#include <QQuaternion>
#include <QSet>
#include <QVector>

#include <assimp/SceneCombiner.h>
#include <assimp/anim.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Model = FbxFile::Model;

QMatrix4x4 toQt(const aiMatrix4x4 &m)
{
    return QMatrix4x4(m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4);
}

aiMatrix4x4 toAi(const QMatrix4x4 &m)
{
    return aiMatrix4x4(m(0, 0), m(0, 1), m(0, 2), m(0, 3), m(1, 0), m(1, 1), m(1, 2), m(1, 3), m(2, 0), m(2, 1),
                       m(2, 2), m(2, 3), m(3, 0), m(3, 1), m(3, 2), m(3, 3));
}

// The file's right-handed space as the imported scene has it: z mirrored
// (assimp's aiProcess_MakeLeftHanded does the same to every transform).
QMatrix4x4 mirrored(const QMatrix4x4 &m)
{
    QMatrix4x4 f;
    f.scale(1, 1, -1);
    return f * m * f;
}

bool nearlyEqual(const QMatrix4x4 &a, const QMatrix4x4 &b)
{
    float scale = 1;
    for (int i = 0; i < 3; ++i)
        scale = std::max(scale, std::abs(a(i, 3)));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float tolerance = c == 3 ? 1e-5f * scale : 1e-5f;
            if (std::abs(a(r, c) - b(r, c)) > tolerance)
                return false;
        }
    }
    return true;
}

QString nameOf(const aiNode *node)
{
    return QString::fromUtf8(node->mName.C_Str(), int(node->mName.length));
}

// The node's transform as assimp 5.2 gives its track's keys (without
// pivots, which it keys on nodes of their own): T Rpre R Rpost S, the
// post-rotation not inverted, the pre- and post-rotation in XYZ order and
// the rotation in the model's order whether or not rotation is active.
QMatrix4x4 assimpKeyMatrix(const Model &model)
{
    QMatrix4x4 m;
    m.translate(model.translation);
    m *= Model::eulerMatrix(model.preRotation, 0);
    m *= Model::eulerMatrix(model.rotation, model.rotationOrder);
    m *= Model::eulerMatrix(model.postRotation, 0);
    m.scale(model.scaling);
    return m;
}

struct Decomposed
{
    QVector3D translation;
    QQuaternion rotation;
    QVector3D scale{1, 1, 1};
};

// A transform's parts; a matrix that scales an axis to nothing (an object
// scaled to 0 to hide it) has no rotation of its own: it keeps turn.
Decomposed decompose(const QMatrix4x4 &m, const QQuaternion &turn = QQuaternion())
{
    aiVector3D s, t;
    aiQuaternion r;
    toAi(m).Decompose(s, r, t);
    Decomposed d{QVector3D(t.x, t.y, t.z), QQuaternion(r.w, r.x, r.y, r.z).normalized(), QVector3D(s.x, s.y, s.z)};
    const QQuaternion &q = d.rotation;
    if (!(std::isfinite(q.scalar()) && std::isfinite(q.x()) && std::isfinite(q.y()) && std::isfinite(q.z()))
        || q.lengthSquared() < 0.5f)
        d.rotation = turn;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(d.scale[i]))
            d.scale[i] = 0;
    }
    return d;
}

QMatrix4x4 compose(const QVector3D &t, const QQuaternion &r, const QVector3D &s)
{
    QMatrix4x4 m;
    m.translate(t);
    m.rotate(r);
    m.scale(s);
    return m;
}

// A channel's value at a time, as the loader plays it (linear between
// keys, spherical for rotations, held before the first and after the last).
template <typename Key, typename Value, typename Mix>
Value sample(const Key *keys, unsigned count, double time, const Value &rest, Mix mix)
{
    if (count == 0)
        return rest;
    if (time <= keys[0].mTime)
        return keys[0].mValue;
    for (unsigned i = 1; i < count; ++i) {
        if (time <= keys[i].mTime) {
            const double span = keys[i].mTime - keys[i - 1].mTime;
            const float t = span > 0 ? float((time - keys[i - 1].mTime) / span) : 1.f;
            return mix(keys[i - 1].mValue, keys[i].mValue, t);
        }
    }
    return keys[count - 1].mValue;
}

class Fixup
{
public:
    Fixup(aiScene *scene, const FbxFile &file) : m_scene(scene), m_file(file), m_models(file.models()) {}

    void run()
    {
        if (!m_scene->mRootNode)
            return;
        match(m_scene->mRootNode, m_file.topLevelModels(), 0);
        countMeshUses(m_scene->mRootNode);
        for (auto it = m_modelOf.constBegin(); it != m_modelOf.constEnd(); ++it)
            fixTransform(it.key(), m_models.at(it.value()));
        fixKeys();
        mergeChainChannels();
        applyAxes();
        aimAtTargets();
    }

private:
    // Pairs each imported node with its model: assimp makes one node per
    // model, in the order of the file's connections, and names it after
    // the model (a number appended to a name it has already given, a
    // nameless one named after its parent). When the counts or names don't
    // agree, by name alone.
    void match(aiNode *node, const QVector<int> &children, int depth)
    {
        if (depth > 1000 || !node->mChildren)
            return;
        bool inOrder = int(node->mNumChildren) == children.size();
        for (unsigned i = 0; inOrder && i < node->mNumChildren; ++i) {
            const QString &name = m_models.at(children.at(int(i))).name;
            inOrder = name.isEmpty() || nameOf(node->mChildren[i]).startsWith(name);
        }
        QSet<int> used;
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            aiNode *child = node->mChildren[i];
            int model = -1;
            if (inOrder) {
                model = children.at(int(i));
            } else {
                for (int c : children) {
                    if (!used.contains(c) && m_models.at(c).name == nameOf(child)) {
                        model = c;
                        break;
                    }
                }
            }
            if (model < 0 || used.contains(model) || m_nodeOf.contains(model))
                continue;
            used.insert(model);
            m_modelOf.insert(child, model);
            m_nodeOf.insert(model, child);
            match(child, m_models.at(model).children, depth + 1);
        }
    }

    void countMeshUses(const aiNode *node)
    {
        QVector<const aiNode *> pending{node};
        while (!pending.isEmpty()) {
            const aiNode *n = pending.takeLast();
            for (unsigned i = 0; i < n->mNumMeshes; ++i)
                ++m_meshUses[n->mMeshes[i]];
            for (unsigned i = 0; i < n->mNumChildren; ++i)
                pending.append(n->mChildren[i]);
        }
    }

    void fixTransform(aiNode *node, const Model &model)
    {
        const QMatrix4x4 ours = mirrored(model.localMatrix());
        if (!nearlyEqual(ours, toQt(node->mTransformation)))
            node->mTransformation = toAi(ours);
        // What turns assimp's keys into the file's transform.
        const QMatrix4x4 keys = mirrored(assimpKeyMatrix(model));
        bool invertible = false;
        const QMatrix4x4 undo = keys.inverted(&invertible);
        if (invertible && !nearlyEqual(ours, keys))
            m_keyCorrections.insert(nameOf(node), undo * ours);
        const QMatrix4x4 geometric = mirrored(model.geometricMatrix());
        if (!geometric.isIdentity() && !nearlyEqual(geometric, QMatrix4x4()))
            moveIntoMeshes(node, geometric);
    }

    // The geometric offset applies to the model's own meshes; a mesh that
    // other nodes share is copied first.
    void moveIntoMeshes(aiNode *node, const QMatrix4x4 &m)
    {
        const QMatrix3x3 normalMatrix = m.normalMatrix();
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const unsigned index = node->mMeshes[i];
            if (index >= m_scene->mNumMeshes)
                continue;
            aiMesh *mesh = m_scene->mMeshes[index];
            if (m_meshUses.value(index) > 1) {
                aiMesh *copy = nullptr;
                Assimp::SceneCombiner::Copy(&copy, mesh);
                auto **meshes = new aiMesh *[m_scene->mNumMeshes + 1];
                std::copy(m_scene->mMeshes, m_scene->mMeshes + m_scene->mNumMeshes, meshes);
                meshes[m_scene->mNumMeshes] = copy;
                delete[] m_scene->mMeshes;
                m_scene->mMeshes = meshes;
                --m_meshUses[index];
                node->mMeshes[i] = m_scene->mNumMeshes++;
                m_meshUses[node->mMeshes[i]] = 1;
                mesh = copy;
            }
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                aiVector3D &p = mesh->mVertices[v];
                const QVector3D moved = m.map(QVector3D(p.x, p.y, p.z));
                p = aiVector3D(moved.x(), moved.y(), moved.z());
                if (mesh->mNormals) {
                    aiVector3D &n = mesh->mNormals[v];
                    const float *e = normalMatrix.constData(); // column-major
                    QVector3D turned(e[0] * n.x + e[3] * n.y + e[6] * n.z, e[1] * n.x + e[4] * n.y + e[7] * n.z,
                                     e[2] * n.x + e[5] * n.y + e[8] * n.z);
                    turned.normalize();
                    n = aiVector3D(turned.x(), turned.y(), turned.z());
                }
            }
        }
    }

    // Each key of a corrected node, as the matrix assimp made of it, times
    // the node's correction. assimp keys position, rotation and scale of a
    // node at the same times, and makes each key by decomposing its
    // matrix: a key that scales an axis to 0 (an object growing from
    // nothing) loses its rotation there, so such a key takes the rotation
    // of the nearest key that has one.
    void fixKeys()
    {
        for (unsigned a = 0; a < m_scene->mNumAnimations; ++a) {
            const aiAnimation *animation = m_scene->mAnimations[a];
            for (unsigned c = 0; c < animation->mNumChannels; ++c) {
                aiNodeAnim *channel = animation->mChannels[c];
                const bool together = channel->mNumPositionKeys == channel->mNumRotationKeys
                    && channel->mNumScalingKeys == channel->mNumRotationKeys;
                const auto it = m_keyCorrections.constFind(
                    QString::fromUtf8(channel->mNodeName.C_Str(), int(channel->mNodeName.length)));
                QVector<bool> lost(int(channel->mNumRotationKeys), false);
                for (unsigned k = 0; k < channel->mNumRotationKeys; ++k) {
                    const aiQuaternion &q = channel->mRotationKeys[k].mValue;
                    QVector3D t, s(1, 1, 1);
                    if (together) {
                        const aiVector3D &p = channel->mPositionKeys[k].mValue;
                        const aiVector3D &v = channel->mScalingKeys[k].mValue;
                        t = QVector3D(p.x, p.y, p.z);
                        s = QVector3D(v.x, v.y, v.z);
                        lost[int(k)] = std::abs(v.x) < 1e-6f || std::abs(v.y) < 1e-6f || std::abs(v.z) < 1e-6f;
                    }
                    if (it == m_keyCorrections.constEnd())
                        continue;
                    const QQuaternion turn = QQuaternion(q.w, q.x, q.y, q.z).normalized();
                    const Decomposed fixed = decompose(compose(t, turn, s) * it.value(),
                                                       turn * decompose(it.value()).rotation);
                    channel->mRotationKeys[k].mValue =
                        aiQuaternion(fixed.rotation.scalar(), fixed.rotation.x(), fixed.rotation.y(), fixed.rotation.z());
                    if (together) {
                        channel->mPositionKeys[k].mValue =
                            aiVector3D(fixed.translation.x(), fixed.translation.y(), fixed.translation.z());
                        // A scale of 0 stays 0 (the correction can't turn it).
                        if (!lost.at(int(k)))
                            channel->mScalingKeys[k].mValue = aiVector3D(fixed.scale.x(), fixed.scale.y(), fixed.scale.z());
                    }
                }
                fillLostRotations(channel, lost);
            }
        }
    }

    static void fillLostRotations(aiNodeAnim *channel, const QVector<bool> &lost)
    {
        if (!lost.contains(true) || !lost.contains(false))
            return;
        const int n = lost.size();
        // The nearest key before and after each one that has a rotation.
        QVector<int> before(n, -1), after(n, -1);
        for (int k = 0, last = -1; k < n; ++k) {
            before[k] = last;
            if (!lost.at(k))
                last = k;
        }
        for (int k = n - 1, next = -1; k >= 0; --k) {
            after[k] = next;
            if (!lost.at(k))
                next = k;
        }
        const aiQuatKey *keys = channel->mRotationKeys;
        QVector<aiQuaternion> filled(n);
        for (int k = 0; k < n; ++k) {
            int best = before.at(k);
            if (best < 0 || (after.at(k) >= 0 && keys[after.at(k)].mTime - keys[k].mTime < keys[k].mTime - keys[best].mTime))
                best = after.at(k);
            filled[k] = lost.at(k) ? keys[best].mValue : keys[k].mValue;
        }
        for (int k = 0; k < n; ++k)
            channel->mRotationKeys[k].mValue = filled.at(k);
    }

    // assimp keys a node whose transform has pivots, offsets or a
    // geometric part on nodes of their own ("Door_$AssimpFbx$_Rotation"),
    // which it doesn't make when it folds pivots: those channels become
    // one channel of the node, its full transform at every time of any of
    // them (translation, rotation and scaling from the channels, the rest
    // from the model).
    void mergeChainChannels()
    {
        static const char tag[] = "_$AssimpFbx$_";
        QHash<QString, aiNode *> nodes;
        for (auto it = m_modelOf.constBegin(); it != m_modelOf.constEnd(); ++it)
            nodes.insert(nameOf(it.key()), it.key());
        for (unsigned a = 0; a < m_scene->mNumAnimations; ++a) {
            aiAnimation *animation = m_scene->mAnimations[a];
            // Node name -> its component channels.
            QHash<QString, QHash<QString, aiNodeAnim *>> chains;
            QVector<QString> order;
            for (unsigned c = 0; c < animation->mNumChannels; ++c) {
                const QString name = QString::fromUtf8(animation->mChannels[c]->mNodeName.C_Str());
                const int at = name.indexOf(QLatin1String(tag));
                if (at <= 0 || !nodes.contains(name.left(at)))
                    continue;
                if (!chains.contains(name.left(at)))
                    order << name.left(at);
                chains[name.left(at)].insert(name.mid(at + int(sizeof(tag)) - 1), animation->mChannels[c]);
            }
            if (chains.isEmpty())
                continue;
            QVector<aiNodeAnim *> kept;
            for (unsigned c = 0; c < animation->mNumChannels; ++c) {
                const QString name = QString::fromUtf8(animation->mChannels[c]->mNodeName.C_Str());
                const int at = name.indexOf(QLatin1String(tag));
                if (at > 0 && chains.contains(name.left(at)))
                    continue;
                kept << animation->mChannels[c];
            }
            for (const QString &name : qAsConst(order)) {
                aiNode *node = nodes.value(name);
                const QHash<QString, aiNodeAnim *> &parts = chains[name];
                kept << mergedChannel(node, m_models.at(m_modelOf.value(node)), parts.value(QStringLiteral("Translation")),
                                      parts.value(QStringLiteral("Rotation")), parts.value(QStringLiteral("Scaling")));
                for (aiNodeAnim *part : parts)
                    delete part;
            }
            delete[] animation->mChannels;
            animation->mNumChannels = unsigned(kept.size());
            animation->mChannels = new aiNodeAnim *[kept.size()];
            std::copy(kept.constBegin(), kept.constEnd(), animation->mChannels);
        }
    }

    static aiNodeAnim *mergedChannel(const aiNode *node, const Model &model, const aiNodeAnim *t,
                                     const aiNodeAnim *r, const aiNodeAnim *s)
    {
        QVector<double> times;
        if (t) {
            for (unsigned k = 0; k < t->mNumPositionKeys; ++k)
                times << t->mPositionKeys[k].mTime;
        }
        if (r) {
            for (unsigned k = 0; k < r->mNumRotationKeys; ++k)
                times << r->mRotationKeys[k].mTime;
        }
        if (s) {
            for (unsigned k = 0; k < s->mNumScalingKeys; ++k)
                times << s->mScalingKeys[k].mTime;
        }
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        if (times.isEmpty())
            times << 0;
        auto lerp = [](const aiVector3D &a, const aiVector3D &b, float f) { return a + (b - a) * f; };
        auto slerp = [](const aiQuaternion &a, const aiQuaternion &b, float f) {
            aiQuaternion out;
            aiQuaternion::Interpolate(out, a, b, f);
            return out;
        };
        // The channels' values are mirrored like the scene; the model's
        // rule works in the file's space.
        const QMatrix4x4 restRotation = mirrored(Model::eulerMatrix(model.rotation, model.rotationOrder));
        const QQuaternion rest = QQuaternion::fromRotationMatrix(restRotation.normalMatrix());
        const aiVector3D restT(model.translation.x(), model.translation.y(), -model.translation.z());
        const aiVector3D restS(model.scaling.x(), model.scaling.y(), model.scaling.z());
        auto *merged = new aiNodeAnim;
        merged->mNodeName = node->mName;
        const unsigned n = unsigned(times.size());
        merged->mNumPositionKeys = merged->mNumRotationKeys = merged->mNumScalingKeys = n;
        merged->mPositionKeys = new aiVectorKey[n];
        merged->mRotationKeys = new aiQuatKey[n];
        merged->mScalingKeys = new aiVectorKey[n];
        for (unsigned i = 0; i < n; ++i) {
            const double time = times.at(int(i));
            const aiVector3D tv = t ? sample(t->mPositionKeys, t->mNumPositionKeys, time, restT, lerp) : restT;
            const aiQuaternion rq = r ? sample(r->mRotationKeys, r->mNumRotationKeys, time,
                                               aiQuaternion(rest.scalar(), rest.x(), rest.y(), rest.z()), slerp)
                                      : aiQuaternion(rest.scalar(), rest.x(), rest.y(), rest.z());
            const aiVector3D sv = s ? sample(s->mScalingKeys, s->mNumScalingKeys, time, restS, lerp) : restS;
            QMatrix4x4 turn;
            turn.rotate(QQuaternion(rq.w, rq.x, rq.y, rq.z).normalized());
            const QMatrix4x4 local = mirrored(model.localMatrix(QVector3D(tv.x, tv.y, -tv.z), mirrored(turn),
                                                                QVector3D(sv.x, sv.y, sv.z)));
            const Decomposed d = decompose(local, QQuaternion(rq.w, rq.x, rq.y, rq.z).normalized());
            merged->mPositionKeys[i] = aiVectorKey(time, aiVector3D(d.translation.x(), d.translation.y(), d.translation.z()));
            merged->mRotationKeys[i] = aiQuatKey(time, aiQuaternion(d.rotation.scalar(), d.rotation.x(), d.rotation.y(),
                                                                    d.rotation.z()));
            merged->mScalingKeys[i] = aiVectorKey(time, aiVector3D(d.scale.x(), d.scale.y(), d.scale.z()));
        }
        QVector<bool> lost(static_cast<int>(n));
        for (unsigned i = 0; i < n; ++i) {
            const aiVector3D &v = merged->mScalingKeys[i].mValue;
            lost[int(i)] = std::abs(v.x) < 1e-6f || std::abs(v.y) < 1e-6f || std::abs(v.z) < 1e-6f;
        }
        fillLostRotations(merged, lost);
        return merged;
    }

    void applyAxes()
    {
        const QMatrix4x4 axes = mirrored(m_file.axes().toYUpMetres());
        if (nearlyEqual(axes, QMatrix4x4()))
            return;
        m_scene->mRootNode->mTransformation = toAi(axes) * m_scene->mRootNode->mTransformation;
    }

    // ---- Look-at targets

    // The node's transform at a time of an animation (its rest transform
    // when the animation has no channel for it, or without an animation).
    QMatrix4x4 localAt(const aiNode *node, const aiAnimation *animation, double time) const
    {
        const aiNodeAnim *channel = animation ? channelOf(animation, node) : nullptr;
        if (!channel)
            return toQt(node->mTransformation);
        const Decomposed rest = decompose(toQt(node->mTransformation));
        auto lerp = [](const aiVector3D &a, const aiVector3D &b, float t) { return a + (b - a) * t; };
        auto slerp = [](const aiQuaternion &a, const aiQuaternion &b, float t) {
            aiQuaternion out;
            aiQuaternion::Interpolate(out, a, b, t);
            return out;
        };
        const aiVector3D t = sample(channel->mPositionKeys, channel->mNumPositionKeys, time,
            aiVector3D(rest.translation.x(), rest.translation.y(), rest.translation.z()), lerp);
        const aiQuaternion r = sample(channel->mRotationKeys, channel->mNumRotationKeys, time,
            aiQuaternion(rest.rotation.scalar(), rest.rotation.x(), rest.rotation.y(), rest.rotation.z()), slerp);
        const aiVector3D s = sample(channel->mScalingKeys, channel->mNumScalingKeys, time,
            aiVector3D(rest.scale.x(), rest.scale.y(), rest.scale.z()), lerp);
        return compose(QVector3D(t.x, t.y, t.z), QQuaternion(r.w, r.x, r.y, r.z).normalized(), QVector3D(s.x, s.y, s.z));
    }

    QMatrix4x4 worldAt(const aiNode *node, const aiAnimation *animation, double time) const
    {
        QMatrix4x4 m;
        int depth = 0;
        for (; node && depth < 1000; node = node->mParent, ++depth)
            m = localAt(node, animation, time) * m;
        return m;
    }

    static const aiNodeAnim *channelOf(const aiAnimation *animation, const aiNode *node)
    {
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            if (animation->mChannels[c]->mNodeName == node->mName)
                return animation->mChannels[c];
        }
        return nullptr;
    }

    // The camera's local rotation that makes it look (its +x) at the
    // target, its +y towards the scene's up and turned by its roll, at a
    // time of an animation; false where the two stand at one place.
    bool aim(const aiNode *camera, const aiNode *target, qreal roll, const aiAnimation *animation, double time,
             QMatrix4x4 *local) const
    {
        const QMatrix4x4 parent = camera->mParent ? worldAt(camera->mParent, animation, time) : QMatrix4x4();
        const QMatrix4x4 own = localAt(camera, animation, time);
        const QVector3D from = (parent * own).map(QVector3D());
        const QVector3D to = worldAt(target, animation, time).map(QVector3D());
        QVector3D x = to - from;
        if (!(x.length() > 1e-6f * std::max(1.f, from.length())))
            return false;
        x.normalize();
        // In the mirrored space too the third axis is x cross y.
        QVector3D y = QVector3D(0, 1, 0) - x * x.y();
        if (y.lengthSquared() < 1e-8f)
            y = QVector3D(0, 0, 1) - x * x.z();
        y.normalize();
        const QVector3D z = QVector3D::crossProduct(x, y);
        QMatrix4x4 world(x.x(), y.x(), z.x(), 0, x.y(), y.y(), z.y(), 0, x.z(), y.z(), z.z(), 0, 0, 0, 0, 1);
        // The roll turns about the direction it looks (+x); mirrored, the
        // other way round.
        world.rotate(float(-roll), 1, 0, 0);
        const QQuaternion parentTurn = decompose(parent).rotation;
        if (!(parent.determinant() != 0))
            return false;
        QMatrix4x4 turn;
        turn.rotate(parentTurn.inverted());
        const QQuaternion rotation = QQuaternion::fromRotationMatrix((turn * world).normalMatrix()).normalized();
        const Decomposed d = decompose(own);
        *local = compose(d.translation, rotation, d.scale);
        return true;
    }

    void aimAtTargets()
    {
        for (auto it = m_nodeOf.constBegin(); it != m_nodeOf.constEnd(); ++it) {
            const Model &model = m_models.at(it.key());
            if (model.target < 0 || model.kind != "Camera" || !m_nodeOf.contains(model.target))
                continue;
            aiNode *camera = it.value();
            const aiNode *target = m_nodeOf.value(model.target);
            const FbxFile::CameraInfo *info = m_file.camera(model.name);
            const qreal roll = info ? info->roll : 0;
            QMatrix4x4 local;
            if (aim(camera, target, roll, nullptr, 0, &local))
                camera->mTransformation = toAi(local);
            for (unsigned a = 0; a < m_scene->mNumAnimations; ++a)
                aimKeys(m_scene->mAnimations[a], camera, target, roll);
        }
    }

    // In an animation that moves the camera, the target or a node above
    // either, the camera's rotation keys are its aim at every key time.
    void aimKeys(aiAnimation *animation, aiNode *camera, const aiNode *target, qreal roll)
    {
        QVector<double> times;
        for (const aiNode *chain : {static_cast<const aiNode *>(camera), target}) {
            int depth = 0;
            for (const aiNode *n = chain; n && depth < 1000; n = n->mParent, ++depth) {
                const aiNodeAnim *channel = channelOf(animation, n);
                if (!channel)
                    continue;
                for (unsigned k = 0; k < channel->mNumPositionKeys; ++k)
                    times << channel->mPositionKeys[k].mTime;
                for (unsigned k = 0; k < channel->mNumRotationKeys; ++k)
                    times << channel->mRotationKeys[k].mTime;
                for (unsigned k = 0; k < channel->mNumScalingKeys; ++k)
                    times << channel->mScalingKeys[k].mTime;
            }
        }
        if (times.isEmpty())
            return;
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        // Between keys the aim is sampled 30 times a second: the turn
        // between two aims is not the aim at a place between them.
        const double ticksPerSecond = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25;
        const double gap = ticksPerSecond / 30;
        QVector<double> sampled;
        for (int i = 0; i < times.size(); ++i) {
            if (i > 0) {
                const double span = times.at(i) - times.at(i - 1);
                const int steps = int(std::min(std::ceil(span / gap), 4096.0));
                for (int k = 1; k < steps; ++k)
                    sampled << times.at(i - 1) + span * k / steps;
            }
            sampled << times.at(i);
        }
        times = sampled;
        // Enough for any camera move; a longer list is thinned evenly.
        const int most = 1 << 16;
        if (times.size() > most) {
            QVector<double> thinned;
            for (int i = 0; i < most; ++i)
                thinned << times.at(int(qint64(i) * (times.size() - 1) / (most - 1)));
            times = thinned;
        }
        QVector<aiQuatKey> keys;
        keys.reserve(times.size());
        for (double time : qAsConst(times)) {
            QMatrix4x4 local;
            if (!aim(camera, target, roll, animation, time, &local))
                local = localAt(camera, animation, time);
            const QQuaternion q = decompose(local).rotation;
            keys.append(aiQuatKey(time, aiQuaternion(q.scalar(), q.x(), q.y(), q.z())));
        }
        aiNodeAnim *channel = const_cast<aiNodeAnim *>(channelOf(animation, camera));
        if (!channel) {
            channel = new aiNodeAnim;
            channel->mNodeName = camera->mName;
            const Decomposed rest = decompose(toQt(camera->mTransformation));
            channel->mNumPositionKeys = 1;
            channel->mPositionKeys = new aiVectorKey[1];
            channel->mPositionKeys[0] = aiVectorKey(times.first(), aiVector3D(rest.translation.x(),
                                                                                 rest.translation.y(), rest.translation.z()));
            channel->mNumScalingKeys = 1;
            channel->mScalingKeys = new aiVectorKey[1];
            channel->mScalingKeys[0] = aiVectorKey(times.first(), aiVector3D(rest.scale.x(), rest.scale.y(), rest.scale.z()));
            auto **channels = new aiNodeAnim *[animation->mNumChannels + 1];
            std::copy(animation->mChannels, animation->mChannels + animation->mNumChannels, channels);
            channels[animation->mNumChannels] = channel;
            delete[] animation->mChannels;
            animation->mChannels = channels;
            ++animation->mNumChannels;
        }
        delete[] channel->mRotationKeys;
        channel->mNumRotationKeys = unsigned(keys.size());
        channel->mRotationKeys = new aiQuatKey[keys.size()];
        std::copy(keys.constBegin(), keys.constEnd(), channel->mRotationKeys);
    }

    aiScene *m_scene;
    const FbxFile &m_file;
    const QVector<Model> &m_models;
    QHash<aiNode *, int> m_modelOf;
    QHash<int, aiNode *> m_nodeOf;
    QHash<QString, QMatrix4x4> m_keyCorrections; // node name -> what turns its keys right
    QHash<unsigned, int> m_meshUses;
};

} // namespace

void FbxFixup::apply(aiScene *scene, const FbxFile &file)
{
    if (!scene || !file.error().isEmpty())
        return;
    Fixup(scene, file).run();
}
