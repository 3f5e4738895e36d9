#include "SceneLoader.h"

#include "AnimationTrack.h"
#include "Camera.h"
#include "GltfFile.h"
#include "GltfValidator.h"
#include "Material.h"
#include "Model.h"
#include "Node.h"
#include "SceneContent.h"
#include "Texture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QUrl>
#include <QtConcurrent>
#include <QtMath>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cfloat>
#include <cmath>

namespace {

QString toQString(const aiString &s)
{
    return QString::fromUtf8(s.C_Str(), int(s.length));
}

bool isGltf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("gltf") || suffix == QLatin1String("glb");
}

bool isFinite(const aiVector3D &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isFinite(const aiQuaternion &q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// A node transform or a key that is not finite would spread NaN to every
// node below it, the views and whatever follows a camera, so such a file is
// refused: the reason naming the first node or track, empty when all are
// finite. The decomposition is checked too, as a finite matrix can still
// overflow into it.
QString firstNonFinite(const aiScene *scene)
{
    QVector<const aiNode *> pending{scene->mRootNode};
    while (!pending.isEmpty()) {
        const aiNode *node = pending.takeLast();
        const aiMatrix4x4 &m = node->mTransformation;
        bool finite = true;
        for (int i = 0; i < 16; ++i)
            finite = finite && std::isfinite(m[i / 4][i % 4]);
        aiVector3D scaling, position;
        aiQuaternion rotation;
        if (finite) {
            m.Decompose(scaling, rotation, position);
            finite = isFinite(scaling) && isFinite(rotation) && isFinite(position);
        }
        if (!finite)
            return QStringLiteral("node '%1' has a transform that is not finite").arg(toQString(node->mName));
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            pending.append(node->mChildren[i]);
    }
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        const aiAnimation *animation = scene->mAnimations[a];
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            const aiNodeAnim *channel = animation->mChannels[c];
            bool finite = true;
            for (unsigned k = 0; finite && k < channel->mNumPositionKeys; ++k)
                finite = std::isfinite(channel->mPositionKeys[k].mTime) && isFinite(channel->mPositionKeys[k].mValue);
            for (unsigned k = 0; finite && k < channel->mNumRotationKeys; ++k)
                finite = std::isfinite(channel->mRotationKeys[k].mTime) && isFinite(channel->mRotationKeys[k].mValue);
            for (unsigned k = 0; finite && k < channel->mNumScalingKeys; ++k)
                finite = std::isfinite(channel->mScalingKeys[k].mTime) && isFinite(channel->mScalingKeys[k].mValue);
            if (!finite)
                return QStringLiteral("track '%1' has a key of node '%2' that is not finite")
                    .arg(toQString(animation->mName), toQString(channel->mNodeName));
        }
    }
    return QString();
}

class Builder
{
public:
    Builder(const aiScene *scene, const QString &path, GltfFile *gltfFile, SceneContent *content)
        : m_scene(scene), m_path(path), m_dir(QFileInfo(path).absoluteDir()), m_content(content),
          m_gltf(isGltf(path)), m_gltfFile(gltfFile)
    {
    }

    void build()
    {
        buildMaterials();
        buildMeshes();
        for (unsigned i = 0; i < m_scene->mNumCameras; ++i)
            m_cameras.insert(toQString(m_scene->mCameras[i]->mName), m_scene->mCameras[i]);
        buildTopLevel();
        buildTracks();
        computeDistance();
    }

private:
    Texture *texture(const aiString &file)
    {
        const QString name = toQString(file);
        if (m_textures.contains(name))
            return m_textures.value(name);
        QImage image;
        if (name.startsWith(QLatin1Char('*')) || m_scene->GetEmbeddedTexture(file.C_Str())) {
            const aiTexture *embedded = m_scene->GetEmbeddedTexture(file.C_Str());
            if (embedded && embedded->mHeight == 0) {
                image = QImage::fromData(reinterpret_cast<const uchar *>(embedded->pcData), int(embedded->mWidth));
            } else if (embedded) {
                // Uncompressed texels are BGRA8888, which is ARGB32 in memory.
                image = QImage(reinterpret_cast<const uchar *>(embedded->pcData), int(embedded->mWidth),
                               int(embedded->mHeight), QImage::Format_ARGB32).copy();
            }
        } else {
            QString file = QDir::cleanPath(m_dir.absoluteFilePath(name));
            if (!QFileInfo::exists(file))
                file = QDir::cleanPath(m_dir.absoluteFilePath(QUrl::fromPercentEncoding(name.toUtf8())));
            image.load(file);
        }
        if (image.isNull())
            qWarning().noquote() << QStringLiteral("Scene: can't read texture '%1' of '%2'").arg(name, m_path);
        const QUrl url = name.startsWith(QLatin1Char('*')) ? QUrl()
                                                           : QUrl::fromLocalFile(m_dir.absoluteFilePath(name));
        auto *texture = new Texture(image, url, m_content);
        m_textures.insert(name, texture);
        return texture;
    }

    Texture *firstTexture(const aiMaterial *material, std::initializer_list<aiTextureType> types)
    {
        for (aiTextureType type : types) {
            aiString file;
            if (material->GetTextureCount(type) > 0 && material->GetTexture(type, 0, &file) == AI_SUCCESS)
                return texture(file);
        }
        return nullptr;
    }

    void buildMaterials()
    {
        for (unsigned i = 0; i < m_scene->mNumMaterials; ++i) {
            const aiMaterial *source = m_scene->mMaterials[i];
            aiString name;
            source->Get(AI_MATKEY_NAME, name);
            auto *material = new Material(toQString(name), m_content);
            aiColor4D diffuse(1, 1, 1, 1);
            source->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
            material->setDiffuseColor(QColor::fromRgbF(qBound(0.f, diffuse.r, 1.f), qBound(0.f, diffuse.g, 1.f),
                                                       qBound(0.f, diffuse.b, 1.f)));
            float opacity = diffuse.a;
            source->Get(AI_MATKEY_OPACITY, opacity);
            material->setOpacity(qBound(0.f, opacity, 1.f));
            material->setDiffuseTexture(firstTexture(source, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}));
            material->setOpacityTexture(firstTexture(source, {aiTextureType_OPACITY}));
            m_content->materials.append(material);
        }
    }

    void buildMeshes()
    {
        m_meshes.reserve(int(m_scene->mNumMeshes));
        for (unsigned i = 0; i < m_scene->mNumMeshes; ++i) {
            const aiMesh *source = m_scene->mMeshes[i];
            Mesh mesh;
            const int n = int(source->mNumVertices);
            mesh.positions.resize(n);
            for (int v = 0; v < n; ++v)
                mesh.positions[v] = QVector3D(source->mVertices[v].x, source->mVertices[v].y, source->mVertices[v].z);
            if (source->HasNormals()) {
                mesh.normals.resize(n);
                for (int v = 0; v < n; ++v)
                    mesh.normals[v] = QVector3D(source->mNormals[v].x, source->mNormals[v].y, source->mNormals[v].z);
            }
            if (source->HasTextureCoords(0)) {
                mesh.uvs.resize(n);
                for (int v = 0; v < n; ++v)
                    mesh.uvs[v] = QVector2D(source->mTextureCoords[0][v].x, source->mTextureCoords[0][v].y);
            }
            mesh.indices.reserve(int(source->mNumFaces) * 3);
            for (unsigned f = 0; f < source->mNumFaces; ++f) {
                const aiFace &face = source->mFaces[f];
                if (face.mNumIndices != 3)
                    continue;
                mesh.indices << face.mIndices[0] << face.mIndices[1] << face.mIndices[2];
            }
            if (mesh.normals.isEmpty())
                mesh.normals = smoothNormals(mesh.positions, mesh.indices);
            mesh.materialIndex = int(source->mMaterialIndex);
            if (mesh.materialIndex >= 0 && mesh.materialIndex < m_content->materials.size())
                mesh.material = m_content->materials.at(mesh.materialIndex);
            m_meshes.append(mesh);
        }
    }

    // Area-weighted vertex normals. The z mirror turns the file's winding
    // round, so the cross product of the mirrored edges points away from the
    // front the file meant: it is negated.
    static QVector<QVector3D> smoothNormals(const QVector<QVector3D> &positions, const QVector<quint32> &indices)
    {
        QVector<QVector3D> normals(positions.size());
        for (int i = 0; i + 2 < indices.size(); i += 3) {
            const quint32 a = indices.at(i), b = indices.at(i + 1), c = indices.at(i + 2);
            if (a >= quint32(positions.size()) || b >= quint32(positions.size()) || c >= quint32(positions.size()))
                continue;
            const QVector3D n = -QVector3D::crossProduct(positions.at(int(b)) - positions.at(int(a)),
                                                         positions.at(int(c)) - positions.at(int(a)));
            normals[int(a)] += n;
            normals[int(b)] += n;
            normals[int(c)] += n;
        }
        for (QVector3D &n : normals)
            n.normalize();
        return normals;
    }

    // Vertical field of view in degrees. assimp 5.2 gives a glTF camera's
    // yfov multiplied by its aspect ratio as mHorizontalFOV; other importers
    // give the horizontal angle.
    qreal verticalFov(const aiCamera *camera) const
    {
        const qreal aspect = camera->mAspect > 0 ? camera->mAspect : 1;
        if (m_gltf)
            return qRadiansToDegrees(qreal(camera->mHorizontalFOV) / aspect);
        return qRadiansToDegrees(2 * std::atan(std::tan(qreal(camera->mHorizontalFOV) / 2) / aspect));
    }

    Node *buildNode(const aiNode *source, Node *parent)
    {
        auto *node = new Node(toQString(source->mName), parent ? static_cast<QObject *>(parent) : m_content);
        aiVector3D scaling, position;
        aiQuaternion rotation;
        source->mTransformation.Decompose(scaling, rotation, position);
        node->setTransform(QVector3D(position.x, position.y, position.z),
                           QQuaternion(rotation.w, rotation.x, rotation.y, rotation.z).normalized(),
                           QVector3D(scaling.x, scaling.y, scaling.z));
        if (parent)
            parent->appendChild(node);
        else
            node->updateWorldTransform();
        m_content->allNodes.append(node);
        if (source->mNumMeshes > 0) {
            QVector<Mesh> meshes;
            for (unsigned i = 0; i < source->mNumMeshes; ++i) {
                if (source->mMeshes[i] < unsigned(m_meshes.size()))
                    meshes.append(m_meshes.at(int(source->mMeshes[i])));
            }
            node->setModel(new Model(node, meshes));
        }
        if (const aiCamera *camera = m_cameras.value(node->name())) {
            node->setCamera(new Camera(node, verticalFov(camera), camera->mClipPlaneNear, camera->mClipPlaneFar,
                                       camera->mAspect));
            if (!m_content->defaultCamera)
                m_content->defaultCamera = node->camera();
        }
        for (unsigned i = 0; i < source->mNumChildren; ++i)
            buildNode(source->mChildren[i], node);
        return node;
    }

    // assimp wraps several top-level nodes of a file in a root node of its
    // own; a glTF file with a single scene node gets that node as the root.
    void buildTopLevel()
    {
        const aiNode *root = m_scene->mRootNode;
        bool rootIsFileNode = root->mNumMeshes > 0;
        if (m_gltfFile)
            rootIsFileNode = m_gltfFile->sceneRootCount() == 1;
        else if (m_gltf)
            rootIsFileNode = toQString(root->mName) != QLatin1String("ROOT"); // the file has no "ROOT"
        if (rootIsFileNode) {
            m_content->topLevelNodes.append(buildNode(root, nullptr));
            return;
        }
        for (unsigned i = 0; i < root->mNumChildren; ++i)
            m_content->topLevelNodes.append(buildNode(root->mChildren[i], nullptr));
    }

    Node *findNode(const QString &name)
    {
        if (m_byName.isEmpty()) {
            for (int i = m_content->allNodes.size() - 1; i >= 0; --i)
                m_byName.insert(m_content->allNodes.at(i)->name(), m_content->allNodes.at(i));
        }
        return m_byName.value(name);
    }

    // assimp gives a glTF channel that animates only some paths one key
    // with the node's rest value for each other path; such a key changes
    // nothing, so the path is left without keys, as in the file.
    template <typename T>
    static void dropRestKey(TrackChannel::Keys<T> *keys, const T &rest)
    {
        if (keys->values.size() == 1 && qFuzzyIsNull((keys->values.first() - rest).length()))
            *keys = TrackChannel::Keys<T>();
    }

    static QVector<Node *> ancestry(Node *node)
    {
        QVector<Node *> chain;
        for (; node; node = node->parentNode())
            chain.prepend(node);
        return chain;
    }

    // The deepest node that is (or is above) every driven node.
    static Node *commonAncestor(const QVector<TrackChannel> &channels)
    {
        QVector<Node *> common;
        bool first = true;
        for (const TrackChannel &channel : channels) {
            const QVector<Node *> chain = ancestry(channel.node);
            if (first) {
                common = chain;
                first = false;
                continue;
            }
            int n = 0;
            while (n < common.size() && n < chain.size() && common.at(n) == chain.at(n))
                ++n;
            common.resize(n);
        }
        return common.isEmpty() ? nullptr : common.last();
    }

    struct TrackData
    {
        QString name;
        QVector<TrackChannel> channels;
    };

    void buildTracks()
    {
        QVector<TrackData> tracks;
        bool fromFile = false;
        if (m_gltfFile) {
            // The file's own samplers: exact interpolation (step, cubic
            // spline with tangents), which assimp 5.2 flattens to linear.
            QVector<GltfFile::Animation> animations;
            if (m_gltfFile->animations(m_content->topLevelNodes, &animations)) {
                fromFile = true;
                for (int a = 0; a < animations.size(); ++a) {
                    QString name = animations.at(a).name;
                    if (name.isEmpty() && unsigned(a) < m_scene->mNumAnimations)
                        name = toQString(m_scene->mAnimations[a]->mName);
                    tracks.append({name, animations.at(a).channels});
                }
            } else {
                qWarning().noquote() << QStringLiteral("Scene: reading the animations of '%1' through assimp: %2")
                                            .arg(m_path, m_gltfFile->error());
            }
        }
        if (!fromFile) {
            for (unsigned a = 0; a < m_scene->mNumAnimations; ++a)
                tracks.append({toQString(m_scene->mAnimations[a]->mName), assimpChannels(m_scene->mAnimations[a])});
        }
        for (const TrackData &track : qAsConst(tracks)) {
            if (track.channels.isEmpty())
                continue;
            qreal duration = 0;
            for (const TrackChannel &channel : track.channels)
                duration = qMax(duration, channel.lastTime());
            Node *owner = commonAncestor(track.channels);
            if (!owner)
                continue;
            owner->appendAnimationTrack(new AnimationTrack(track.name, duration, track.channels));
            ++m_content->trackCount;
        }
    }

    QVector<TrackChannel> assimpChannels(const aiAnimation *source)
    {
        // Ticks per second 0 means the file gave none; assimp then assumes 25.
        const double toMs = 1000.0 / (source->mTicksPerSecond > 0 ? source->mTicksPerSecond : 25.0);
        QVector<TrackChannel> channels;
        for (unsigned c = 0; c < source->mNumChannels; ++c) {
            const aiNodeAnim *anim = source->mChannels[c];
            TrackChannel channel;
            channel.node = findNode(toQString(anim->mNodeName));
            if (!channel.node)
                continue;
            for (unsigned k = 0; k < anim->mNumPositionKeys; ++k) {
                const aiVectorKey &key = anim->mPositionKeys[k];
                channel.position.times << key.mTime * toMs;
                channel.position.values << QVector3D(key.mValue.x, key.mValue.y, key.mValue.z);
            }
            for (unsigned k = 0; k < anim->mNumRotationKeys; ++k) {
                const aiQuatKey &key = anim->mRotationKeys[k];
                channel.rotation.times << key.mTime * toMs;
                channel.rotation.values << QQuaternion(key.mValue.w, key.mValue.x, key.mValue.y, key.mValue.z);
            }
            for (unsigned k = 0; k < anim->mNumScalingKeys; ++k) {
                const aiVectorKey &key = anim->mScalingKeys[k];
                channel.scale.times << key.mTime * toMs;
                channel.scale.values << QVector3D(key.mValue.x, key.mValue.y, key.mValue.z);
            }
            if (m_gltf) {
                dropRestKey(&channel.position, channel.node->position());
                dropRestKey(&channel.scale, channel.node->scale());
                if (channel.rotation.values.size() == 1
                    && qAbs(QQuaternion::dotProduct(channel.rotation.values.first(), channel.node->rotation()))
                        > 1.f - 1e-6f)
                    channel.rotation = TrackChannel::Keys<QQuaternion>();
            }
            channels.append(channel);
        }
        return channels;
    }

    void computeDistance()
    {
        QVector3D lo(FLT_MAX, FLT_MAX, FLT_MAX);
        QVector3D hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        bool any = false;
        auto add = [&](const QVector3D &p) {
            lo = QVector3D(qMin(lo.x(), p.x()), qMin(lo.y(), p.y()), qMin(lo.z(), p.z()));
            hi = QVector3D(qMax(hi.x(), p.x()), qMax(hi.y(), p.y()), qMax(hi.z(), p.z()));
            any = true;
        };
        for (Node *node : qAsConst(m_content->allNodes)) {
            if (!node->model())
                continue;
            const QMatrix4x4 world = node->worldMatrix();
            for (const Mesh &mesh : node->model()->meshes()) {
                for (const QVector3D &p : mesh.positions)
                    add(world.map(p));
            }
        }
        if (!any) {
            for (Node *node : qAsConst(m_content->allNodes))
                add(node->worldPosition());
        }
        m_content->distance = any ? qreal((hi - lo).length()) : 0;
    }

    const aiScene *m_scene;
    QString m_path;
    QDir m_dir;
    SceneContent *m_content;
    bool m_gltf;
    QVector<Mesh> m_meshes;
    QHash<QString, const aiCamera *> m_cameras;
    QHash<QString, Texture *> m_textures;
    GltfFile *m_gltfFile;
    QHash<QString, Node *> m_byName;
};

} // namespace

SceneContent *SceneLoader::load(const QString &path, QString *error)
{
    auto fail = [&](const QString &reason) -> SceneContent * {
        *error = QStringLiteral("Can't load scene '%1': %2").arg(path, reason);
        return nullptr;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file given"));
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("file not found"));
    if (!info.isFile())
        return fail(QStringLiteral("not a file"));
    if (info.size() == 0)
        return fail(QStringLiteral("the file is empty"));

    // assimp 5.2 trusts a glTF file's sizes and ranges and reads (or writes)
    // outside its buffers on some malformed ones, so the file's structure is
    // checked before assimp sees it. assimp also keeps glTF's linear keys
    // exactly but flattens step and cubic spline samplers, and hides whether
    // its root node is the file's only scene node or a wrapper it made. When
    // the file's text can hold any of that, the file's own animation data is
    // decoded beside assimp's import.
    const bool gltfPath = isGltf(path);
    bool readGltf = false;
    if (gltfPath) {
        QByteArray text;
        QString problem;
        if (!GltfValidator::checkFile(path, &problem, &text))
            return fail(QStringLiteral("not a valid glTF file (%1)").arg(problem));
        readGltf = text.contains("STEP") || text.contains("CUBICSPLINE") || text.contains("\"ROOT\"");
    }
    QFuture<GltfFile *> gltfFuture;
    if (readGltf)
        gltfFuture = QtConcurrent::run([path] { return new GltfFile(path, true); });
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(QFile::encodeName(path).constData(), importFlags());
    QScopedPointer<GltfFile> gltf(readGltf ? gltfFuture.result() : nullptr);
    if (!scene) {
        if (gltfPath && !gltf)
            gltf.reset(new GltfFile(path));
        // assimp answers "no suitable reader" for any broken glTF; say what
        // is wrong with the file instead.
        if (gltf && !gltf->error().isEmpty())
            return fail(QStringLiteral("not a valid glTF file (%1)").arg(gltf->error()));
        if (gltf && !gltf->hasAsset())
            return fail(QStringLiteral("not a glTF file (no \"asset\" member)"));
        return fail(QString::fromUtf8(importer.GetErrorString()).trimmed());
    }
    // assimp flags a scene without meshes as incomplete; nodes, cameras and
    // tracks alone are still a scene here.
    if (!scene->mRootNode)
        return fail(QStringLiteral("the file holds no nodes"));
    if (gltf && gltf->isMalformed())
        return fail(QStringLiteral("not a valid glTF file (%1)").arg(gltf->error()));
    const QString notFinite = firstNonFinite(scene);
    if (!notFinite.isEmpty())
        return fail(notFinite);

    auto *content = new SceneContent;
    Builder(scene, path, gltf.data(), content).build();
    if (content->allNodes.isEmpty()) {
        delete content;
        return fail(QStringLiteral("the file holds no nodes"));
    }
    return content;
}
