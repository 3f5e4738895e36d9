#include "SceneLoader.h"

#include "AnimationTrack.h"
#include "Camera.h"
#include "FbxFile.h"
#include "FbxFixup.h"
#include "GltfAnimationFilter.h"
#include "GltfFile.h"
#include "GltfJson.h"
#include "FormatChecks.h"
#include "GltfValidator.h"
#include "ImportProcess.h"
#include "Material.h"
#include "Model.h"
#include "Node.h"
#include "SceneContent.h"
#include "SideFiles.h"
#include "Texture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QUrl>
#include <QThread>
#include <QRegExp>
#include <QXmlStreamReader>
#include <QtConcurrent>
#include <QtMath>

#include <assimp/GltfMaterial.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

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

bool hasSuffix(const QString &path, const char *suffix)
{
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// Names and ids of the nodes of a Collada file that hold an orthographic
// camera (assimp reads its xmag as a field of view).
QSet<QString> colladaOrthographicCameraNodes(const QString &path)
{
    QFile file(path);
    QSet<QString> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader xml(&file);
    QSet<QString> orthographic;             // camera ids
    QVector<QPair<QString, QString>> nodes; // open <node>s: name, id
    QString camera;
    QVector<QPair<QString, QString>> instances; // node name, id -> camera url
    QStringList urls;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("camera")) {
                camera = xml.attributes().value(QLatin1String("id")).toString();
            } else if (name == QLatin1String("orthographic") && !camera.isEmpty()) {
                orthographic.insert(camera);
            } else if (name == QLatin1String("node")) {
                nodes.append({xml.attributes().value(QLatin1String("name")).toString(),
                              xml.attributes().value(QLatin1String("id")).toString()});
            } else if (name == QLatin1String("instance_camera") && !nodes.isEmpty()) {
                instances.append(nodes.last());
                urls.append(xml.attributes().value(QLatin1String("url")).toString().mid(1));
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("camera"))
                camera.clear();
            else if (xml.name() == QLatin1String("node") && !nodes.isEmpty())
                nodes.removeLast();
        }
    }
    for (int i = 0; i < instances.size(); ++i) {
        if (!orthographic.contains(urls.at(i)))
            continue;
        if (!instances.at(i).first.isEmpty())
            result.insert(instances.at(i).first);
        if (!instances.at(i).second.isEmpty())
            result.insert(instances.at(i).second);
    }
    return result;
}

// The opacity of each material of a Collada file (by material id and
// name) as its effect's <transparent> and <transparency> give it, and the
// surfaces that the A_ONE rule read literally makes fully transparent.
// Numbers may be written with a decimal comma ("0,000000", 3ds Max's FBX
// COLLADA exporter).
struct ColladaOpacity
{
    QHash<QString, qreal> byMaterial;
    bool anyFullyTransparent = false;
};

ColladaOpacity colladaOpacities(const QString &path, bool inverted)
{
    ColladaOpacity result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    auto numbers = [](const QString &text) {
        QVector<qreal> values;
        const QStringList parts = QString(text).replace(QLatin1Char(','), QLatin1Char('.'))
                                      .split(QRegExp(QStringLiteral("\\s+")), QString::SkipEmptyParts);
        for (const QString &part : parts) {
            bool ok = false;
            const qreal v = part.toDouble(&ok);
            values << (ok && std::isfinite(v) ? v : qQNaN());
        }
        return values;
    };
    struct Effect
    {
        bool hasTransparent = false, hasTransparency = false;
        QString mode = QStringLiteral("A_ONE");
        QVector<qreal> color{1, 1, 1, 1};
        qreal transparency = 1;
    };
    QHash<QString, Effect> effects;
    QHash<QString, QString> materialEffects; // material id or name -> effect id
    QXmlStreamReader xml(&file);
    QString effect, material, materialName;
    QString inside; // "transparent" or "transparency" while in one
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("effect")) {
                effect = xml.attributes().value(QLatin1String("id")).toString();
                effects.insert(effect, Effect());
            } else if (name == QLatin1String("material")) {
                material = xml.attributes().value(QLatin1String("id")).toString();
                materialName = xml.attributes().value(QLatin1String("name")).toString();
            } else if (name == QLatin1String("instance_effect") && !material.isEmpty()) {
                const QString url = xml.attributes().value(QLatin1String("url")).toString().mid(1);
                materialEffects.insert(material, url);
                if (!materialName.isEmpty())
                    materialEffects.insert(materialName, url);
            } else if (!effect.isEmpty() && name == QLatin1String("transparent")) {
                inside = QStringLiteral("transparent");
                Effect &e = effects[effect];
                e.hasTransparent = true;
                const QString mode = xml.attributes().value(QLatin1String("opaque")).toString();
                if (!mode.isEmpty())
                    e.mode = mode;
            } else if (!effect.isEmpty() && name == QLatin1String("transparency")) {
                inside = QStringLiteral("transparency");
            } else if (inside == QLatin1String("transparent") && name == QLatin1String("color")) {
                const QVector<qreal> c = numbers(xml.readElementText());
                if (c.size() >= 3)
                    effects[effect].color = {c.at(0), c.at(1), c.at(2), c.size() >= 4 ? c.at(3) : 1};
            } else if (inside == QLatin1String("transparency") && name == QLatin1String("float")) {
                const QVector<qreal> v = numbers(xml.readElementText());
                if (v.size() == 1 && !qIsNaN(v.first())) {
                    effects[effect].transparency = v.first();
                    effects[effect].hasTransparency = true;
                }
            }
        } else if (xml.isEndElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("effect"))
                effect.clear();
            else if (name == QLatin1String("material"))
                material.clear();
            else if (name == QLatin1String("transparent") || name == QLatin1String("transparency"))
                inside.clear();
        }
    }
    for (auto it = materialEffects.constBegin(); it != materialEffects.constEnd(); ++it) {
        if (!effects.contains(it.value()))
            continue;
        const Effect &e = effects.value(it.value());
        // Neither written: opaque. A colour that is not a number counts as
        // opaque white.
        qreal opacity = 1;
        if (e.hasTransparent || e.hasTransparency) {
            QVector<qreal> c = e.color;
            for (qreal &v : c) {
                if (qIsNaN(v))
                    v = 1;
            }
            const qreal luminance = 0.212671 * c.at(0) + 0.715160 * c.at(1) + 0.072169 * c.at(2);
            const qreal t = e.transparency;
            if (e.mode == QLatin1String("RGB_ZERO"))
                opacity = 1 - t * luminance;
            else if (e.mode == QLatin1String("RGB_ONE"))
                opacity = t * luminance;
            else if (e.mode == QLatin1String("A_ZERO"))
                opacity = 1 - t * c.at(3);
            else if (inverted)
                opacity = 1 - t * c.at(3); // the amount seen through
            else
                opacity = t * c.at(3);
        }
        opacity = qBound<qreal>(0, opacity, 1);
        if (opacity < 1e-3)
            result.anyFullyTransparent = true;
        result.byMaterial.insert(it.key(), opacity);
    }
    return result;
}

// The extensions a glTF file requires that the loader does not read (in
// the file's order): a file that requires one can't be shown as meant.
QStringList unsupportedRequiredExtensions(const GltfJson::Json &document)
{
    static const char *const supported[] = {"KHR_draco_mesh_compression", "KHR_mesh_quantization",
                                            "KHR_texture_transform", "KHR_lights_punctual",
                                            "EXT_mesh_gpu_instancing"};
    QStringList result;
    const GltfJson::Json *required = GltfJson::arrayMember(document, "extensionsRequired");
    if (!required)
        return result;
    for (const GltfJson::Json &extension : required->GetArray()) {
        if (!extension.IsString())
            continue;
        const char *name = extension.GetString();
        // Material extensions change the shading only; assimp reads the
        // material's base colour and textures whatever they add.
        bool known = std::strncmp(name, "KHR_materials_", 14) == 0;
        for (const char *s : supported)
            known = known || std::strcmp(name, s) == 0;
        const QString text = QString::fromUtf8(name);
        if (!known && !result.contains(text))
            result << text;
    }
    return result;
}

// The base colour texture's coordinates of each glTF material (by index,
// as assimp keeps them): the UV set it reads (texCoord) and its
// KHR_texture_transform, turned into the meshes' UV space, whose v runs up
// (assimp gives v as 1 - the file's v).
struct TextureMapping
{
    QMatrix3x3 transform;
    int texCoord = 0;
};

QHash<int, TextureMapping> gltfTextureMappings(const GltfJson::Json &document)
{
    using GltfJson::Json;
    QHash<int, TextureMapping> result;
    const Json *materials = GltfJson::arrayMember(document, "materials");
    if (!materials)
        return result;
    auto number = [](const Json *value, double fallback) {
        return value && value->IsNumber() && std::isfinite(value->GetDouble()) ? value->GetDouble() : fallback;
    };
    auto pair = [&number](const Json *value, double fallback, double *a, double *b) {
        *a = *b = fallback;
        if (value && value->IsArray() && value->Size() == 2) {
            *a = number(&(*value)[0], fallback);
            *b = number(&(*value)[1], fallback);
        }
    };
    for (rapidjson::SizeType i = 0; i < materials->Size(); ++i) {
        const Json *pbr = GltfJson::member((*materials)[i], "pbrMetallicRoughness");
        const Json *info = pbr ? GltfJson::member(*pbr, "baseColorTexture") : nullptr;
        if (!info || !info->IsObject())
            continue;
        TextureMapping mapping;
        const Json *texCoord = GltfJson::member(*info, "texCoord");
        if (texCoord && texCoord->IsUint())
            mapping.texCoord = int(qMin(texCoord->GetUint(), 1u << 16));
        const Json *extensions = GltfJson::member(*info, "extensions");
        const Json *transform = extensions ? GltfJson::member(*extensions, "KHR_texture_transform") : nullptr;
        if (transform && transform->IsObject()) {
            double ox, oy, sx, sy;
            pair(GltfJson::member(*transform, "offset"), 0, &ox, &oy);
            pair(GltfJson::member(*transform, "scale"), 1, &sx, &sy);
            const double r = number(GltfJson::member(*transform, "rotation"), 0);
            const Json *override = GltfJson::member(*transform, "texCoord");
            if (override && override->IsUint())
                mapping.texCoord = int(qMin(override->GetUint(), 1u << 16));
            // The file's matrix, offset x rotation x scale, in its UV space
            // (v down); the rotation as the extension defines it.
            const double c = std::cos(r), s = std::sin(r);
            const float file[9] = {float(c * sx), float(-s * sy), float(ox),
                                   float(s * sx), float(c * sy), float(oy),
                                   0, 0, 1};
            // v -> 1 - v on both sides.
            const float flip[9] = {1, 0, 0, 0, -1, 1, 0, 0, 1};
            const QMatrix3x3 f(flip);
            mapping.transform = f * QMatrix3x3(file) * f;
        }
        result.insert(int(i), mapping);
    }
    return result;
}

// Whether assimp's import alone loses something the glTF file says: it
// flattens step and cubic spline samplers, drops instances
// (EXT_mesh_gpu_instancing), and names the root it adds above several
// top-level nodes "ROOT", so a file's own node of that name hides which
// root it is. The file's own reading (GltfFile) then runs beside it.
bool assimpLosesSomething(const GltfJson::Json &document)
{
    using GltfJson::Json;
    if (const Json *animations = GltfJson::arrayMember(document, "animations")) {
        for (const Json &animation : animations->GetArray()) {
            const Json *samplers = GltfJson::arrayMember(animation, "samplers");
            if (!samplers)
                continue;
            for (const Json &sampler : samplers->GetArray()) {
                const Json *interpolation = GltfJson::member(sampler, "interpolation");
                if (interpolation && interpolation->IsString()
                    && (std::strcmp(interpolation->GetString(), "STEP") == 0
                        || std::strcmp(interpolation->GetString(), "CUBICSPLINE") == 0))
                    return true;
            }
        }
    }
    if (const Json *nodes = GltfJson::arrayMember(document, "nodes")) {
        for (const Json &node : nodes->GetArray()) {
            const Json *name = GltfJson::member(node, "name");
            if (name && name->IsString() && std::strcmp(name->GetString(), "ROOT") == 0)
                return true;
            // Instances, which assimp 5.2 drops.
            const Json *extensions = GltfJson::member(node, "extensions");
            if (extensions && GltfJson::member(*extensions, "EXT_mesh_gpu_instancing"))
                return true;
        }
    }
    return false;
}

bool isIdentity(const aiMatrix4x4 &m)
{
    const float e[16] = {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4,
                         m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
    for (int i = 0; i < 16; ++i) {
        if (qAbs(e[i] - ((i % 5) == 0 ? 1.f : 0.f)) > 1e-6f)
            return false;
    }
    return true;
}

// The scale of a node whose frame turns by q on the right (M x q): exact
// for uniform scales and for turns that swap axes.
QVector3D turnedScale(const QVector3D &scale, const QQuaternion &q)
{
    QVector3D result;
    for (int i = 0; i < 3; ++i) {
        QVector3D axis;
        axis[i] = 1;
        const QVector3D turned = q.rotatedVector(axis);
        result[i] = qAbs(turned.x()) * scale.x() + qAbs(turned.y()) * scale.y() + qAbs(turned.z()) * scale.z();
    }
    return result;
}

// Nodes made on another worker while assimp imports the file. A node is a
// property map with a meta-object of its own, and making one is most of the
// builder's time per node; made ahead, they are only named and placed.
// The worker hands them to the loader's thread when it is done.
class NodeStock
{
public:
    // The most nodes made ahead; a larger scene makes the rest as it goes.
    static int most() { return 1 << 16; }

    NodeStock(int count, QThread *loader)
    {
        count = qBound(0, count, most());
        m_future = QtConcurrent::run([count, loader] {
            QVector<Node *> nodes;
            nodes.reserve(count);
            // Without a parent, so that placing one later is one change of
            // parent, not two.
            for (int i = 0; i < count; ++i) {
                auto *node = new Node(QString());
                node->moveToThread(loader);
                nodes.append(node);
            }
            return nodes;
        });
    }

    // Nodes not taken go with it.
    ~NodeStock()
    {
        const QVector<Node *> &nodes = made();
        for (int i = m_next; i < nodes.size(); ++i)
            delete nodes.at(i);
    }

    // A node named name under parent: one made ahead while any are left.
    Node *take(const QString &name, QObject *parent)
    {
        const QVector<Node *> &nodes = made();
        if (m_next >= nodes.size())
            return new Node(name, parent);
        Node *node = nodes.at(m_next++);
        node->setLoadedName(name);
        node->setParent(parent);
        return node;
    }

private:
    const QVector<Node *> &made()
    {
        if (!m_taken) {
            m_nodes = m_future.result();
            m_taken = true;
        }
        return m_nodes;
    }

    QFuture<QVector<Node *>> m_future;
    QVector<Node *> m_nodes;
    bool m_taken = false;
    int m_next = 0;
};

class Builder
{
public:
    Builder(const aiScene *scene, const QString &path, GltfFile *gltfFile, SceneContent *content)
        : m_scene(scene), m_path(path), m_dir(QFileInfo(path).absoluteDir()), m_content(content),
          m_gltf(isGltf(path)), m_gltfFile(gltfFile)
    {
    }

    // Nodes made ahead, taken before new ones are made.
    void setNodeStock(NodeStock *stock) { m_stock = stock; }

    // What the loader read of an FBX file itself (cameras, axes and unit).
    void setFbxFile(const FbxFile *file) { m_fbx = file; }

    // The base colour texture's UV set and transform of each glTF material.
    void setTextureMappings(const QHash<int, TextureMapping> &mappings) { m_textureMappings = mappings; }

    // Animations of the glTF file that were taken out before the import
    // (file indices), and whether some kept ones lost channels.
    void setRemovedAnimations(const QSet<int> &removed, bool channelsRemoved)
    {
        m_removedAnimations = removed;
        m_channelsRemoved = channelsRemoved;
    }

    void build()
    {
        if (hasSuffix(m_path, "dae")) {
            m_orthographicNodes = colladaOrthographicCameraNodes(m_path);
            // Exporters that write the amount seen through as
            // <transparency> (0 for opaque: 3ds Max's FBX COLLADA exporter,
            // Blender's old one) make surfaces that the A_ONE rule leaves
            // fully transparent, which no set means: such a file is read
            // their way.
            m_colladaOpacity = colladaOpacities(m_path, false);
            if (m_colladaOpacity.anyFullyTransparent) {
                m_colladaOpacity = colladaOpacities(m_path, true);
                note(QStringLiteral("opacity read as 1 - <transparency>: the file's surfaces would be fully "
                                    "transparent read by the COLLADA rule, as its exporter writes "
                                    "<transparency> 0 for opaque ones"));
            }
        }
        if (hasSuffix(m_path, "obj"))
            noteMissingMaterialLibraries();
        buildMaterials();
        buildMeshes();
        for (unsigned i = 0; i < m_scene->mNumCameras; ++i)
            m_cameras.insert(toQString(m_scene->mCameras[i]->mName), m_scene->mCameras[i]);
        buildTopLevel();
        buildInstances();
        buildTracks();
        computeDistance();
    }

    // Said once as a warning and kept for the scene's message.
    void note(const QString &text)
    {
        qWarning().noquote() << QStringLiteral("Scene: %1 (in '%2')").arg(text, m_path);
        m_content->notes.append(text);
    }

private:
    // assimp loads an OBJ file whose material library is missing with its
    // default material alone, and says so only in its log: the library is
    // named in the scene's message.
    void noteMissingMaterialLibraries()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QStringList named;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(1 << 16).trimmed();
            if (!line.startsWith("mtllib") || line.size() < 7 || (line.at(6) != ' ' && line.at(6) != '\t'))
                continue;
            // As assimp reads it: the rest of the line is the file's name.
            const QString name = QString::fromUtf8(line.mid(7).trimmed());
            if (name.isEmpty() || named.contains(name))
                continue;
            named << name;
            const QString slashed = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (!QFileInfo(m_dir.absoluteFilePath(slashed)).isFile())
                note(QStringLiteral("can't read material library '%1': file not found beside the scene; its "
                                    "surfaces show a plain default material").arg(name));
        }
    }

    // Where a texture file the scene names really is: the path as written
    // (relative to the scene or absolute, "\\" as "/", percent-encoded or
    // not), else a file of that name (case aside) in the scene's folder or
    // below it, the nearest first. Tools write paths of the machine the set
    // was made on (".\\SpiderTex.jpg", "D:\\projects\\wood.jpg"). Only files
    // that the side-file rule allows are taken (the scene's folder and the
    // shared folders, links followed); a file found elsewhere is named in
    // *refused ("'<path>' <why>") when nothing allowed is found.
    QString findTextureFile(const QString &name, QString *refused)
    {
        QStringList tries;
        const QString slashed = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        tries << name << slashed << QUrl::fromPercentEncoding(slashed.toUtf8());
        for (const QString &t : qAsConst(tries)) {
            const QString file = QDir::cleanPath(m_dir.absoluteFilePath(t));
            if (!QFileInfo::exists(file))
                continue;
            const QString reason = SideFiles::refusal(file, m_dir.absolutePath(), m_sharedFolders);
            if (reason.isEmpty())
                return file;
            if (refused->isEmpty())
                *refused = QStringLiteral("'%1' %2").arg(file, reason);
        }
        QString fileName = slashed.mid(slashed.lastIndexOf(QLatin1Char('/')) + 1);
        if (fileName.isEmpty())
            return QString();
        if (!m_folderIndexed) {
            m_folderIndexed = true;
            // Enough for any set's folder; a scene lying in a huge tree
            // (a home folder) is not searched to its end.
            const int limit = 20000;
            int seen = 0;
            QDirIterator it(m_dir.absolutePath(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext() && seen++ < limit) {
                const QString file = it.next();
                const QString key = it.fileName().toLower();
                const QString known = m_folderFiles.value(key);
                if (known.isEmpty() || file.count(QLatin1Char('/')) < known.count(QLatin1Char('/')))
                    m_folderFiles.insert(key, file);
            }
        }
        QString found = m_folderFiles.value(fileName.toLower());
        if (found.isEmpty())
            found = m_folderFiles.value(QUrl::fromPercentEncoding(fileName.toUtf8()).toLower());
        if (found.isEmpty())
            return QString();
        // A link in the folder may lead out of it.
        const QString reason = SideFiles::refusal(found, m_dir.absolutePath(), m_sharedFolders);
        if (reason.isEmpty())
            return found;
        if (refused->isEmpty())
            *refused = QStringLiteral("'%1' %2").arg(found, reason);
        return QString();
    }

    // A texture that can't be found or read is named in a warning; it shows
    // nothing, so the surface is drawn with its colour alone.
    Texture *texture(const aiString &file)
    {
        const QString name = toQString(file);
        if (m_textures.contains(name))
            return m_textures.value(name);
        QImage image;
        QUrl url;
        if (name.startsWith(QLatin1Char('*')) || m_scene->GetEmbeddedTexture(file.C_Str())) {
            const aiTexture *embedded = m_scene->GetEmbeddedTexture(file.C_Str());
            if (embedded && embedded->mHeight == 0) {
                image = QImage::fromData(reinterpret_cast<const uchar *>(embedded->pcData), int(embedded->mWidth));
            } else if (embedded) {
                // Uncompressed texels are BGRA8888, which is ARGB32 in memory.
                image = QImage(reinterpret_cast<const uchar *>(embedded->pcData), int(embedded->mWidth),
                               int(embedded->mHeight), QImage::Format_ARGB32).copy();
            }
            if (image.isNull())
                note(QStringLiteral("can't read texture '%1': the embedded image is unreadable").arg(name));
        } else {
            QString refused;
            const QString path = findTextureFile(name, &refused);
            if (!path.isEmpty())
                url = QUrl::fromLocalFile(path);
            else if (refused.isEmpty())
                url = QUrl::fromLocalFile(m_dir.absoluteFilePath(name));
            if (path.isEmpty() && !refused.isEmpty())
                note(QStringLiteral("can't read texture '%1': %2 (%3)").arg(name, refused, SideFiles::ruleText()));
            else if (path.isEmpty())
                note(QStringLiteral("can't read texture '%1': file not found beside the scene or in its sub-folders")
                         .arg(name));
            else if (!image.load(path))
                note(QStringLiteral("can't read texture '%1': '%2' is not a readable image").arg(name, path));
        }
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
            // The file's opacity; never the diffuse colour's alpha, which
            // tools fill with anything (LightWave writes 0 for opaque
            // surfaces). Collada's as its effect gives it.
            float opacity = 1;
            source->Get(AI_MATKEY_OPACITY, opacity);
            if (hasSuffix(m_path, "dae"))
                opacity = float(m_colladaOpacity.byMaterial.value(toQString(name), 1));
            material->setOpacity(qBound(0.f, opacity, 1.f));
            material->setDiffuseTexture(firstTexture(source, {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}));
            material->setOpacityTexture(firstTexture(source, {aiTextureType_OPACITY}));
            setAlphaMode(source, material);
            if (m_textureMappings.contains(int(i)))
                material->setTextureTransform(m_textureMappings.value(int(i)).transform);
            m_content->materials.append(material);
        }
    }

    static bool hasTransparentPixels(const QImage &image)
    {
        if (!image.hasAlphaChannel())
            return false;
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                if (qAlpha(line[x]) < 255)
                    return true;
            }
        }
        return false;
    }

    // glTF says how its alpha is meant (OPAQUE ignores it, MASK cuts at
    // alphaCutoff, BLEND blends). Other formats blend what is transparent:
    // an opacity below 1, an opacity map, or a diffuse picture that really
    // holds pixels below full alpha (not only an alpha channel).
    void setAlphaMode(const aiMaterial *source, Material *material)
    {
        aiString mode;
        if (m_gltf && source->Get(AI_MATKEY_GLTF_ALPHAMODE, mode) == AI_SUCCESS) {
            const QString text = toQString(mode);
            if (text == QLatin1String("BLEND")) {
                material->setAlphaMode(Material::Blend);
            } else if (text == QLatin1String("MASK")) {
                float cutoff = 0.5f;
                source->Get(AI_MATKEY_GLTF_ALPHACUTOFF, cutoff);
                material->setAlphaMode(Material::Mask);
                material->setAlphaCutoff(qreal(cutoff));
            } else {
                material->setAlphaMode(Material::Opaque);
                material->setOpacity(1);
            }
            return;
        }
        if (m_gltf) {
            // glTF's default mode.
            material->setAlphaMode(Material::Opaque);
            material->setOpacity(1);
            return;
        }
        const Texture *diffuse = material->diffuseTexture();
        const bool blend = material->opacity() < 1 || material->opacityTexture()
            || (diffuse && hasTransparentPixels(diffuse->image()));
        material->setAlphaMode(blend ? Material::Blend : Material::Opaque);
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
            // The UV set the material's picture reads (glTF's texCoord).
            const int set = m_textureMappings.value(int(source->mMaterialIndex)).texCoord;
            const unsigned uvSet = set > 0 && set < AI_MAX_NUMBER_OF_TEXTURECOORDS && source->HasTextureCoords(unsigned(set))
                ? unsigned(set) : 0;
            if (source->HasTextureCoords(uvSet)) {
                mesh.uvs.resize(n);
                for (int v = 0; v < n; ++v)
                    mesh.uvs[v] = QVector2D(source->mTextureCoords[uvSet][v].x, source->mTextureCoords[uvSet][v].y);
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

    // Vertical field of view in degrees, or 0 for a camera that can't be
    // shown in perspective (orthographic, or no angle). assimp 5.2 gives a
    // glTF camera's yfov multiplied by its aspect ratio as mHorizontalFOV,
    // and an FBX camera's FieldOfView whatever the file meant by it (its
    // aperture mode), so FBX cameras are read from the file itself; other
    // importers give the horizontal angle.
    qreal verticalFov(const aiCamera *camera, const QString &name, qreal *aspect) const
    {
        *aspect = camera->mAspect;
        const qreal a = camera->mAspect > 0 ? camera->mAspect : 1;
        if (camera->mOrthographicWidth > 0 || m_orthographicNodes.contains(name))
            return 0;
        if (m_fbx) {
            if (const FbxFile::CameraInfo *info = m_fbx->camera(name)) {
                if (info->orthographic)
                    return 0;
                if (info->aspect > 0)
                    *aspect = info->aspect;
                if (info->verticalFov > 0)
                    return info->verticalFov;
            }
        }
        if (m_gltf)
            return qRadiansToDegrees(qreal(camera->mHorizontalFOV) / a);
        return qRadiansToDegrees(2 * std::atan(std::tan(qreal(camera->mHorizontalFOV) / 2) / a));
    }

    // The turn from the scene's camera frame (looking along +z, +y up) to
    // the one the file gives in its node's space (assimp's mLookAt and mUp,
    // mirrored in z like the rest of the scene): FBX cameras look along +x.
    static QQuaternion cameraFrame(const aiCamera *camera)
    {
        QVector3D look(camera->mLookAt.x, camera->mLookAt.y, -camera->mLookAt.z);
        QVector3D up(camera->mUp.x, camera->mUp.y, -camera->mUp.z);
        if (look.lengthSquared() < 1e-12f)
            return QQuaternion();
        look.normalize();
        up -= look * QVector3D::dotProduct(look, up);
        if (up.lengthSquared() < 1e-12f)
            up = qAbs(look.y()) < 0.9f ? QVector3D(0, 1, 0) : QVector3D(0, 0, -1);
        up.normalize();
        const QVector3D right = QVector3D::crossProduct(up, look);
        const QQuaternion frame = QQuaternion::fromAxes(right, up, look).normalized();
        return qAbs(frame.scalar()) > 1 - 1e-6f ? QQuaternion() : frame;
    }

    // A camera whose file frame is not the scene's (an FBX camera looks
    // along +x) gets its node turned by that frame, so that the node's +z is
    // where it looks (the studio, the mouse and the tracking turn camera
    // nodes on that understanding); the node's children and the tracks'
    // keys are turned back, so nothing else moves.
    Node *buildNode(const aiNode *source, Node *parent)
    {
        const QString name = toQString(source->mName);
        QObject *owner = parent ? static_cast<QObject *>(parent) : m_content;
        Node *node = m_stock ? m_stock->take(name, owner) : new Node(name, owner);
        aiVector3D scaling, position;
        aiQuaternion rotation;
        source->mTransformation.Decompose(scaling, rotation, position);
        QVector3D p(position.x, position.y, position.z);
        QQuaternion r = QQuaternion(rotation.w, rotation.x, rotation.y, rotation.z).normalized();
        QVector3D s(scaling.x, scaling.y, scaling.z);
        if (parent && m_cameraFrames.contains(parent)) {
            const QQuaternion back = m_cameraFrames.value(parent).inverted();
            p = back.rotatedVector(p);
            r = back * r;
        }
        const aiCamera *camera = m_cameras.value(name);
        if (camera) {
            const QQuaternion frame = cameraFrame(camera);
            if (!frame.isIdentity()) {
                m_cameraFrames.insert(node, frame);
                r = (r * frame).normalized();
                s = turnedScale(s, frame);
            }
        }
        node->setLoadedTransform(p, r, s);
        if (parent)
            parent->appendChild(node);
        else
            node->updateWorldTransform();
        m_content->allNodes.append(node);
        // The first node of a name in depth-first order keeps it.
        if (m_content->nodesByName.find(node->name()) == m_content->nodesByName.end())
            m_content->nodesByName.insert(node->name(), node);
        if (source->mNumMeshes > 0) {
            QVector<Mesh> meshes;
            meshes.reserve(int(source->mNumMeshes));
            for (unsigned i = 0; i < source->mNumMeshes; ++i) {
                if (source->mMeshes[i] < unsigned(m_meshes.size()))
                    meshes.append(m_meshes.at(int(source->mMeshes[i])));
            }
            node->setModel(new Model(node, meshes));
        }
        if (camera) {
            qreal aspect = 0;
            const qreal fov = verticalFov(camera, name, &aspect);
            if (fov > 0 && fov < 180) {
                // Collada gives the clip planes in the camera's own space,
                // so the file's unit (on the root) scales them; FBX gives
                // them in the file's unit (centimetres times its
                // UnitScaleFactor) whatever the node's scale, glTF in scene
                // units.
                qreal clipScale = 1;
                if (m_fbx) {
                    clipScale = m_fbx->axes().unitScaleFactor / 100;
                } else if (hasSuffix(m_path, "dae")) {
                    const QMatrix4x4 world = node->worldMatrix();
                    clipScale = qreal(world.column(0).toVector3D().length() + world.column(1).toVector3D().length()
                                      + world.column(2).toVector3D().length()) / 3;
                }
                node->setCamera(new Camera(node, fov, camera->mClipPlaneNear * clipScale,
                                           camera->mClipPlaneFar * clipScale, aspect));
                if (!m_content->defaultCamera)
                    m_content->defaultCamera = node->camera();
            } else {
                note(QStringLiteral("camera '%1' left out: %2").arg(name,
                    fov == 0 ? QStringLiteral("orthographic cameras are not shown")
                             : QStringLiteral("no usable field of view")));
            }
        }
        for (unsigned i = 0; i < source->mNumChildren; ++i)
            buildNode(source->mChildren[i], node);
        return node;
    }

    // assimp wraps several top-level nodes of a file in a root node of its
    // own; a glTF file with a single scene node gets that node as the root.
    // Other formats keep their root node when it holds meshes or a
    // transform (Collada puts the file's unit and up axis there).
    void buildTopLevel()
    {
        const aiNode *root = m_scene->mRootNode;
        m_rootName = toQString(root->mName);
        bool rootIsFileNode = root->mNumMeshes > 0 || !isIdentity(root->mTransformation);
        if (m_gltfFile)
            rootIsFileNode = m_gltfFile->sceneRootCount() == 1;
        else if (m_gltf)
            rootIsFileNode = toQString(root->mName) != QLatin1String("ROOT"); // the file has no "ROOT"
        if (rootIsFileNode) {
            m_content->topLevelNodes.append(buildNode(root, nullptr));
            m_rootIsNode = true;
            return;
        }
        for (unsigned i = 0; i < root->mNumChildren; ++i)
            m_content->topLevelNodes.append(buildNode(root->mChildren[i], nullptr));
    }

    // glTF's EXT_mesh_gpu_instancing, which assimp 5.2 drops: a node's
    // meshes are drawn once per instance, each copy moved by the instance's
    // transform in the node's space (mirrored like the rest of the scene).
    // A node's model holds at most maxInstanceVertices vertices; instances
    // beyond that are left out, with a message.
    static int maxInstanceVertices() { return 1 << 24; }

    void buildInstances()
    {
        if (!m_gltfFile)
            return;
        QHash<Node *, QVector<QMatrix4x4>> instances;
        if (!m_gltfFile->instances(m_content->topLevelNodes, &instances)) {
            note(QStringLiteral("instances (EXT_mesh_gpu_instancing) left out: %1").arg(m_gltfFile->error()));
            return;
        }
        QMatrix4x4 mirror;
        mirror.scale(1, 1, -1);
        for (auto it = instances.constBegin(); it != instances.constEnd(); ++it) {
            Node *node = it.key();
            Model *model = node->model();
            if (!model)
                continue;
            qint64 perInstance = 0;
            for (const Mesh &mesh : model->meshes())
                perInstance += mesh.positions.size();
            int count = it.value().size();
            if (perInstance > 0 && count * perInstance > maxInstanceVertices()) {
                const int kept = int(maxInstanceVertices() / perInstance);
                note(QStringLiteral("node '%1': %2 of its %3 instances left out: more than %4 vertices")
                         .arg(node->name()).arg(count - kept).arg(count).arg(maxInstanceVertices()));
                count = kept;
            }
            QVector<Mesh> meshes;
            for (const Mesh &mesh : model->meshes()) {
                Mesh merged = mesh;
                merged.positions.clear();
                merged.normals.clear();
                merged.uvs.clear();
                merged.indices.clear();
                merged.positions.reserve(mesh.positions.size() * count);
                merged.indices.reserve(mesh.indices.size() * count);
                for (int i = 0; i < count; ++i) {
                    const QMatrix4x4 m = mirror * it.value().at(i) * mirror;
                    const QMatrix3x3 normalMatrix = m.normalMatrix();
                    const quint32 base = quint32(merged.positions.size());
                    for (const QVector3D &p : mesh.positions)
                        merged.positions << m.map(p);
                    for (const QVector3D &n : mesh.normals) {
                        const float *e = normalMatrix.constData(); // column-major
                        merged.normals << QVector3D(e[0] * n.x() + e[3] * n.y() + e[6] * n.z(),
                                                    e[1] * n.x() + e[4] * n.y() + e[7] * n.z(),
                                                    e[2] * n.x() + e[5] * n.y() + e[8] * n.z()).normalized();
                    }
                    merged.uvs << mesh.uvs;
                    for (quint32 index : mesh.indices)
                        merged.indices << base + index;
                }
                meshes << merged;
            }
            node->setModel(new Model(node, meshes));
            delete model;
        }
    }

    Node *findNode(const QString &name)
    {
        return m_content->nodesByName.value(name);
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
            // The file's animations that were taken out before the import
            // are skipped here too, so that the rest line up with assimp's;
            // channels taken out of a kept one are only known to assimp.
            QVector<GltfFile::Animation> animations;
            if (m_channelsRemoved) {
                qWarning().noquote() << QStringLiteral("Scene: reading the animations of '%1' through assimp: "
                                                       "some of their channels were left out").arg(m_path);
            } else if (m_gltfFile->animations(m_content->topLevelNodes, &animations)) {
                fromFile = true;
                int imported = 0;
                for (int a = 0; a < animations.size(); ++a) {
                    if (m_removedAnimations.contains(a))
                        continue;
                    QString name = animations.at(a).name;
                    if (name.isEmpty() && unsigned(imported) < m_scene->mNumAnimations)
                        name = toQString(m_scene->mAnimations[imported]->mName);
                    ++imported;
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
        for (TrackData &track : tracks) {
            if (track.channels.isEmpty()) {
                note(QStringLiteral("track '%1' left out: it drives no node of the scene").arg(track.name));
                continue;
            }
            for (TrackChannel &channel : track.channels)
                turnCameraKeys(&channel);
            qreal duration = 0;
            for (const TrackChannel &channel : track.channels)
                duration = qMax(duration, channel.lastTime());
            Node *owner = commonAncestor(track.channels);
            // Channels on several top-level nodes: the track goes on the
            // scene's root, which becomes a node for it.
            if (!owner)
                owner = rootNode();
            owner->appendAnimationTrack(new AnimationTrack(track.name, duration, track.channels));
            ++m_content->trackCount;
        }
    }

    // The file's root node above the top-level nodes; made a node when a
    // track needs it (its transform is the identity, else it is one already).
    Node *rootNode()
    {
        if (m_rootIsNode)
            return m_content->topLevelNodes.first();
        auto *root = new Node(m_rootName.isEmpty() ? QStringLiteral("ROOT") : m_rootName, m_content);
        for (Node *node : qAsConst(m_content->topLevelNodes))
            root->appendChild(node);
        root->updateWorldTransform();
        m_content->topLevelNodes = {root};
        m_content->allNodes.prepend(root);
        // First in depth-first order: it takes its name over.
        m_content->nodesByName.insert(root->name(), root);
        m_rootIsNode = true;
        return root;
    }

    // Keys of a turned camera node (see buildNode) and of its children.
    void turnCameraKeys(TrackChannel *channel) const
    {
        if (m_cameraFrames.contains(channel->node)) {
            const QQuaternion frame = m_cameraFrames.value(channel->node);
            for (QQuaternion &q : channel->rotation.values)
                q = q * frame;
            for (QQuaternion &q : channel->rotation.inTangents)
                q = q * frame;
            for (QQuaternion &q : channel->rotation.outTangents)
                q = q * frame;
            for (QVector3D &v : channel->scale.values)
                v = turnedScale(v, frame);
        }
        Node *parent = channel->node ? channel->node->parentNode() : nullptr;
        if (parent && m_cameraFrames.contains(parent)) {
            const QQuaternion back = m_cameraFrames.value(parent).inverted();
            for (auto *keys : {&channel->position.values, &channel->position.inTangents,
                               &channel->position.outTangents}) {
                for (QVector3D &v : *keys)
                    v = back.rotatedVector(v);
            }
            for (auto *keys : {&channel->rotation.values, &channel->rotation.inTangents,
                               &channel->rotation.outTangents}) {
                for (QQuaternion &q : *keys)
                    q = back * q;
            }
        }
    }

    QVector<TrackChannel> assimpChannels(const aiAnimation *source)
    {
        // Ticks per second 0 means the file gave none; assimp then assumes 25.
        const double toMs = 1000.0 / (source->mTicksPerSecond > 0 ? source->mTicksPerSecond : 25.0);
        QVector<TrackChannel> channels;
        channels.reserve(int(source->mNumChannels));
        for (unsigned c = 0; c < source->mNumChannels; ++c) {
            const aiNodeAnim *anim = source->mChannels[c];
            TrackChannel channel;
            channel.node = findNode(toQString(anim->mNodeName));
            if (!channel.node) {
                note(QStringLiteral("track '%1': channel for '%2' left out: no node of that name")
                         .arg(toQString(source->mName), toQString(anim->mNodeName)));
                continue;
            }
            channel.position.times.reserve(int(anim->mNumPositionKeys));
            channel.position.values.reserve(int(anim->mNumPositionKeys));
            channel.rotation.times.reserve(int(anim->mNumRotationKeys));
            channel.rotation.values.reserve(int(anim->mNumRotationKeys));
            channel.scale.times.reserve(int(anim->mNumScalingKeys));
            channel.scale.values.reserve(int(anim->mNumScalingKeys));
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
    const FbxFile *m_fbx = nullptr;
    QSet<QString> m_orthographicNodes;
    ColladaOpacity m_colladaOpacity;
    QHash<int, TextureMapping> m_textureMappings;
    QHash<Node *, QQuaternion> m_cameraFrames;
    QString m_rootName;
    bool m_rootIsNode = false;
    QSet<int> m_removedAnimations;
    bool m_channelsRemoved = false;
    bool m_folderIndexed = false;
    QHash<QString, QString> m_folderFiles; // lower-case file name -> path
    QStringList m_sharedFolders = SideFiles::sharedFolders();
    NodeStock *m_stock = nullptr;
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
    // An animation that can't be read would refuse the whole file: such
    // animations (and channels) are taken out of a copy that is imported.
    // The checks then apply to that copy, which is what assimp reads.
    QScopedPointer<GltfAnimationFilter> filter;
    QScopedPointer<NodeStock> stock;
    // What assimp reads of a glTF, FBX or Collada file: the bytes that were
    // checked, not the file read again (it could have changed in between).
    QByteArray sceneBytes;
    QHash<int, TextureMapping> textureMappings;
    if (gltfPath) {
        // The file is read and parsed once for the filter and the checks;
        // only a filtered copy is parsed again.
        QString problem;
        GltfValidator::Parsed parsed;
        if (!GltfValidator::readFile(path, &sceneBytes, &problem) || !GltfValidator::parse(sceneBytes, &parsed, &problem))
            return fail(QStringLiteral("not a valid glTF file (%1)").arg(problem));
        // An unsupported required extension is named before any check: its
        // data (a compressed buffer's fallback without a uri) would be
        // refused as broken otherwise.
        const QStringList unsupported = unsupportedRequiredExtensions(parsed.document);
        if (!unsupported.isEmpty())
            return fail(QStringLiteral("the file requires the glTF extension%1 %2, which %3 not supported")
                            .arg(unsupported.size() > 1 ? QStringLiteral("s") : QString(),
                                 QLatin1Char('"') + unsupported.join(QStringLiteral("\", \"")) + QLatin1Char('"'),
                                 unsupported.size() > 1 ? QStringLiteral("are") : QStringLiteral("is")));
        textureMappings = gltfTextureMappings(parsed.document);
        filter.reset(new GltfAnimationFilter(sceneBytes, parsed.document));
        GltfValidator::Parsed filtered;
        const GltfValidator::Parsed *checked = &parsed;
        if (filter->changed()) {
            sceneBytes = filter->data();
            if (!GltfValidator::parse(sceneBytes, &filtered, &problem))
                return fail(QStringLiteral("not a valid glTF file (%1)").arg(problem));
            checked = &filtered;
        }
        if (!GltfValidator::check(*checked, info.absolutePath(), &problem))
            return fail(QStringLiteral("not a valid glTF file (%1)").arg(problem));
        readGltf = assimpLosesSomething(checked->document);
        // assimp makes a node per node of the file, and one root above
        // several top-level nodes.
        const rapidjson::SizeType nodes = GltfJson::arraySize(checked->document, "nodes");
        if (nodes > 0)
            stock.reset(new NodeStock(int(qMin<quint64>(nodes, quint64(NodeStock::most()))) + 1,
                                      QThread::currentThread()));
    }
    // FBX and Collada files are checked for what assimp would crash on,
    // and assimp reads the bytes that were checked.
    if (hasSuffix(path, "fbx") || hasSuffix(path, "dae")) {
        const bool fbx = hasSuffix(path, "fbx");
        const QString format = fbx ? QStringLiteral("FBX") : QStringLiteral("Collada");
        QString problem;
        if (!GltfValidator::readFile(path, &sceneBytes, &problem))
            return fail(QStringLiteral("can't read the file (%1)").arg(problem));
        if (!(fbx ? FormatChecks::checkFbx(sceneBytes, &problem) : FormatChecks::checkCollada(sceneBytes, &problem)))
            return fail(QStringLiteral("not a valid %1 file (%2)").arg(format, problem));
    }
    QFuture<GltfFile *> gltfFuture;
    if (readGltf)
        gltfFuture = QtConcurrent::run([path] { return new GltfFile(path, true); });
    // assimp runs in a process of its own, under a memory and a time limit,
    // so that a file that crashes it fails this load and nothing else; the
    // scene it hands back is turned into nodes here as before.
    QString importError;
    QStringList refused;
    std::unique_ptr<aiScene> imported(ImportProcess::import(path, sceneBytes, &importError, &refused));
    const aiScene *scene = imported.get();
    QScopedPointer<GltfFile> gltf(readGltf ? gltfFuture.result() : nullptr);
    if (!scene && importError.startsWith(ImportProcess::failurePrefix()))
        return fail(importError);
    if (!scene) {
        if (gltfPath && !gltf)
            gltf.reset(new GltfFile(path));
        // assimp answers "no suitable reader" for any broken glTF; say what
        // is wrong with the file instead.
        if (gltf && !gltf->error().isEmpty())
            return fail(QStringLiteral("not a valid glTF file (%1)").arg(gltf->error()));
        if (gltf && !gltf->hasAsset())
            return fail(QStringLiteral("not a glTF file (no \"asset\" member)"));
        // assimp refuses FBX 6.1 and older with its own words; say which
        // exporter setting writes a file that loads.
        if (hasSuffix(path, "fbx")) {
            QFile file(path);
            const int version = file.open(QIODevice::ReadOnly) ? FbxFile::fileVersion(file.read(4096)) : 0;
            if (version > 0 && version < 7100)
                return fail(QStringLiteral("FBX %1.%2 files are not read (3ds Max 2009 and older write them, and other "
                                           "exporters' FBX 2010 and older settings): export with the FBX 2011 "
                                           "setting or later").arg(version / 1000).arg(version % 1000 / 100));
        }
        return fail(importError.trimmed());
    }
    // assimp flags a scene without meshes as incomplete; nodes, cameras and
    // tracks alone are still a scene here.
    if (!scene->mRootNode)
        return fail(QStringLiteral("the file holds no nodes"));
    if (gltf && gltf->isMalformed())
        return fail(QStringLiteral("not a valid glTF file (%1)").arg(gltf->error()));
    // What assimp 5.2 gets wrong of an FBX file's transforms, axes, unit and
    // camera targets is mended in its scene from the file's own data. The
    // scene is this loader's own until it is handed on below.
    QScopedPointer<FbxFile> fbx;
    if (hasSuffix(path, "fbx")) {
        fbx.reset(new FbxFile(path));
        FbxFixup::apply(const_cast<aiScene *>(scene), *fbx);
    }
    const QString notFinite = firstNonFinite(scene);
    if (!notFinite.isEmpty())
        return fail(notFinite);

    auto *content = new SceneContent;
    Builder builder(scene, path, gltf.data(), content);
    builder.setNodeStock(stock.data());
    for (const QString &text : qAsConst(refused))
        builder.note(text);
    builder.setFbxFile(fbx.data());
    builder.setTextureMappings(textureMappings);
    if (filter && filter->changed()) {
        for (const QString &text : filter->notes())
            builder.note(text);
        builder.setRemovedAnimations(filter->removedAnimations(), filter->channelsRemoved());
    }
    builder.build();
    // assimp's scene is freed on another worker, so that its freeing does
    // not hold back the new scene.
    aiScene *done = imported.release();
    QtConcurrent::run([done] { delete done; });
    if (content->allNodes.isEmpty()) {
        delete content;
        return fail(QStringLiteral("the file holds no nodes"));
    }
    return content;
}
