#include "GltfFile.h"

#include "Node.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>
#include <QtEndian>

#include <cstring>

namespace {

const quint32 glbMagic = 0x46546C67;     // "glTF"
const quint32 glbJsonChunk = 0x4E4F534A; // "JSON"
const quint32 glbBinChunk = 0x004E4942;  // "BIN\0"

quint32 readU32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + offset));
}

TrackChannel::Interpolation interpolation(const QString &name)
{
    if (name == QLatin1String("STEP"))
        return TrackChannel::Step;
    if (name == QLatin1String("CUBICSPLINE"))
        return TrackChannel::CubicSpline;
    return TrackChannel::Linear;
}

// glTF is right-handed; the scene's space mirrors z.
QVector3D toScene(const float *v)
{
    return QVector3D(v[0], v[1], -v[2]);
}

QQuaternion toSceneRotation(const float *v)
{
    return QQuaternion(v[3], -v[0], -v[1], v[2]);
}

QVector3D toSceneScale(const float *v)
{
    return QVector3D(v[0], v[1], v[2]);
}

template <typename T, typename Convert>
void fillKeys(TrackChannel::Keys<T> *keys, TrackChannel::Interpolation mode, const QVector<float> &times,
              const QVector<float> &values, int components, Convert convert)
{
    keys->interpolation = mode;
    const int n = times.size();
    for (int k = 0; k < n; ++k) {
        keys->times << double(times.at(k)) * 1000.0;
        if (mode == TrackChannel::CubicSpline) {
            const float *base = values.constData() + 3 * k * components;
            keys->inTangents << convert(base);
            keys->values << convert(base + components);
            keys->outTangents << convert(base + 2 * components);
        } else {
            keys->values << convert(values.constData() + k * components);
        }
    }
}

} // namespace

GltfFile::GltfFile(const QString &path, bool readAnimations)
    : m_path(path)
{
    load();
    if (readAnimations && m_error.isEmpty())
        decodeAnimations();
}

void GltfFile::load()
{
    const QString &path = m_path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return;
    }
    QByteArray data = file.readAll();
    QByteArray json = data;
    if (data.size() >= 4 && readU32(data, 0) == glbMagic) {
        json.clear();
        if (data.size() < 20 || readU32(data, 8) > quint32(data.size())) {
            m_error = QStringLiteral("the binary file is cut short");
            return;
        }
        int offset = 12;
        while (offset + 8 <= data.size()) {
            const quint32 length = readU32(data, offset);
            const quint32 type = readU32(data, offset + 4);
            if (qint64(offset) + 8 + length > data.size()) {
                m_error = QStringLiteral("the binary file is cut short");
                return;
            }
            const QByteArray chunk = data.mid(offset + 8, int(length));
            if (type == glbJsonChunk && json.isEmpty())
                json = chunk;
            else if (type == glbBinChunk && m_binChunk.isEmpty())
                m_binChunk = chunk;
            offset += 8 + int((length + 3) & ~3u);
        }
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        m_error = QStringLiteral("JSON error at offset %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return;
    }
    if (!doc.isObject()) {
        m_error = QStringLiteral("the JSON text is not an object");
        return;
    }
    m_json = doc.object();
    const int bufferCount = m_json.value(QLatin1String("buffers")).toArray().size();
    m_buffers.resize(bufferCount);
    m_bufferLoaded.fill(false, bufferCount);
}

QJsonArray GltfFile::sceneRoots() const
{
    const QJsonArray scenes = m_json.value(QLatin1String("scenes")).toArray();
    const int scene = m_json.value(QLatin1String("scene")).toInt(0);
    return scenes.at(scene).toObject().value(QLatin1String("nodes")).toArray();
}

int GltfFile::sceneRootCount() const
{
    if (m_json.isEmpty())
        return -1;
    return sceneRoots().size();
}

bool GltfFile::matchNode(int index, Node *node, int depth)
{
    const QJsonArray nodes = m_json.value(QLatin1String("nodes")).toArray();
    if (index < 0 || index >= nodes.size() || depth > 1000)
        return false;
    const QJsonObject object = nodes.at(index).toObject();
    const QString name = object.value(QLatin1String("name")).toString();
    if (!name.isEmpty() && name != node->name())
        return false;
    const QJsonArray children = object.value(QLatin1String("children")).toArray();
    if (children.size() != node->childNodes().size())
        return false;
    m_nodes[index] = node;
    for (int i = 0; i < children.size(); ++i) {
        if (!matchNode(children.at(i).toInt(-1), node->childNodes().at(i), depth + 1))
            return false;
    }
    return true;
}

bool GltfFile::buffer(int index, QByteArray *data)
{
    if (index < 0 || index >= m_buffers.size())
        return false;
    if (!m_bufferLoaded.at(index)) {
        const QJsonObject object = m_json.value(QLatin1String("buffers")).toArray().at(index).toObject();
        const QString uri = object.value(QLatin1String("uri")).toString();
        if (uri.isEmpty()) {
            m_buffers[index] = m_binChunk;
        } else if (uri.startsWith(QLatin1String("data:"))) {
            const int comma = uri.indexOf(QLatin1Char(','));
            m_buffers[index] = QByteArray::fromBase64(uri.mid(comma + 1).toLatin1());
        } else {
            QFile file(QFileInfo(m_path).absoluteDir().absoluteFilePath(QUrl::fromPercentEncoding(uri.toUtf8())));
            if (file.open(QIODevice::ReadOnly))
                m_buffers[index] = file.readAll();
        }
        m_bufferLoaded[index] = true;
    }
    *data = m_buffers.at(index);
    return true;
}

// Reads an accessor as floats, undoing the normalisation of integer types.
bool GltfFile::accessor(int index, int components, QVector<float> *values)
{
    const QJsonObject object = m_json.value(QLatin1String("accessors")).toArray().at(index).toObject();
    if (object.isEmpty() || object.contains(QLatin1String("sparse")))
        return false;
    const int count = object.value(QLatin1String("count")).toInt();
    const int type = object.value(QLatin1String("componentType")).toInt();
    const int viewIndex = object.value(QLatin1String("bufferView")).toInt(-1);
    const QJsonObject view = m_json.value(QLatin1String("bufferViews")).toArray().at(viewIndex).toObject();
    QByteArray data;
    if (view.isEmpty() || !buffer(view.value(QLatin1String("buffer")).toInt(-1), &data))
        return false;
    int size = 0;
    switch (type) {
    case 5120: case 5121: size = 1; break;
    case 5122: case 5123: size = 2; break;
    case 5126: size = 4; break;
    default: return false;
    }
    const qint64 start = qint64(view.value(QLatin1String("byteOffset")).toInt())
        + object.value(QLatin1String("byteOffset")).toInt();
    const int stride = view.value(QLatin1String("byteStride")).toInt(size * components);
    if (count <= 0 || start + qint64(count - 1) * stride + size * components > data.size())
        return false;
    values->resize(count * components);
    const char *base = data.constData() + start;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < components; ++c) {
            const char *p = base + qint64(i) * stride + c * size;
            float v = 0;
            switch (type) {
            case 5126: std::memcpy(&v, p, 4); break;
            case 5120: v = qMax(float(*reinterpret_cast<const qint8 *>(p)) / 127.f, -1.f); break;
            case 5121: v = float(*reinterpret_cast<const quint8 *>(p)) / 255.f; break;
            case 5122: v = qMax(float(qFromLittleEndian<qint16>(p)) / 32767.f, -1.f); break;
            case 5123: v = float(qFromLittleEndian<quint16>(p)) / 65535.f; break;
            }
            (*values)[i * components + c] = v;
        }
    }
    return true;
}

bool GltfFile::decodeAnimations()
{
    if (m_decoded)
        return m_decodeOk;
    m_decoded = true;
    const int nodeCount = m_json.value(QLatin1String("nodes")).toArray().size();
    const QJsonArray animations = m_json.value(QLatin1String("animations")).toArray();
    QHash<int, QVector<float>> inputs; // samplers often share their key times
    for (int a = 0; a < animations.size(); ++a) {
        const QJsonObject animation = animations.at(a).toObject();
        const QJsonArray samplers = animation.value(QLatin1String("samplers")).toArray();
        RawAnimation out;
        out.name = animation.value(QLatin1String("name")).toString();
        for (const QJsonValue &value : animation.value(QLatin1String("channels")).toArray()) {
            const QJsonObject channel = value.toObject();
            const QJsonObject target = channel.value(QLatin1String("target")).toObject();
            const QString path = target.value(QLatin1String("path")).toString();
            const int nodeIndex = target.value(QLatin1String("node")).toInt(-1);
            if (path != QLatin1String("translation") && path != QLatin1String("rotation")
                && path != QLatin1String("scale"))
                continue; // morph weights are not supported
            if (nodeIndex < 0 || nodeIndex >= nodeCount)
                continue;
            const QJsonObject sampler = samplers.at(channel.value(QLatin1String("sampler")).toInt(-1)).toObject();
            const auto mode = interpolation(sampler.value(QLatin1String("interpolation")).toString());
            const int components = path == QLatin1String("rotation") ? 4 : 3;
            const int input = sampler.value(QLatin1String("input")).toInt(-1);
            if (!inputs.contains(input)) {
                QVector<float> times;
                if (!accessor(input, 1, &times)) {
                    m_error = QStringLiteral("animation %1 has a bad sampler input").arg(a);
                    return false;
                }
                inputs.insert(input, times);
            }
            const QVector<float> times = inputs.value(input);
            QVector<float> values;
            if (!accessor(sampler.value(QLatin1String("output")).toInt(-1), components, &values)
                || values.size() != times.size() * components * (mode == TrackChannel::CubicSpline ? 3 : 1)) {
                m_error = QStringLiteral("animation %1 has a bad sampler output").arg(a);
                return false;
            }
            int slot = out.nodes.indexOf(nodeIndex);
            if (slot < 0) {
                slot = out.nodes.size();
                out.nodes.append(nodeIndex);
                out.channels.append(TrackChannel());
            }
            TrackChannel &target_channel = out.channels[slot];
            if (path == QLatin1String("translation"))
                fillKeys(&target_channel.position, mode, times, values, 3, toScene);
            else if (path == QLatin1String("rotation"))
                fillKeys(&target_channel.rotation, mode, times, values, 4, toSceneRotation);
            else
                fillKeys(&target_channel.scale, mode, times, values, 3, toSceneScale);
        }
        m_raw.append(out);
    }
    m_decodeOk = true;
    return true;
}

bool GltfFile::animations(const QVector<Node *> &topLevelNodes, QVector<Animation> *result)
{
    if (m_json.isEmpty()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no JSON");
        return false;
    }
    if (!decodeAnimations())
        return false;
    m_nodes.fill(nullptr, m_json.value(QLatin1String("nodes")).toArray().size());
    const QJsonArray roots = sceneRoots();
    if (roots.size() != topLevelNodes.size()) {
        m_error = QStringLiteral("the node tree differs");
        return false;
    }
    for (int i = 0; i < roots.size(); ++i) {
        if (!matchNode(roots.at(i).toInt(-1), topLevelNodes.at(i), 0)) {
            m_error = QStringLiteral("the node tree differs");
            return false;
        }
    }
    for (const RawAnimation &raw : qAsConst(m_raw)) {
        Animation out;
        out.name = raw.name;
        for (int c = 0; c < raw.channels.size(); ++c) {
            Node *node = m_nodes.at(raw.nodes.at(c));
            if (!node)
                continue; // a node outside the scene
            out.channels.append(raw.channels.at(c));
            out.channels.last().node = node;
        }
        result->append(out);
    }
    return true;
}
