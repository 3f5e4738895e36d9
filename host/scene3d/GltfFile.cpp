/*
 * Turns a glTF file's JSON and buffers into animation tracks and instance transforms, and ties
 * them to the built scene nodes. Construction splits the bytes, keeps the JSON object and sizes
 * empty buffer slots, which are filled when an accessor first needs them. Key decoding needs no
 * nodes and runs once into m_raw; animations() then matches the node tree and copies the tracks
 * with their node pointers set, while instances() matches the tree and reads its accessors on the
 * spot. Failures leave text in m_error. An empty m_json marks a file that gave nothing usable, and
 * animations(), instances() and sceneRootCount() test for it first.
 */
#include "GltfFile.h"

#include "GltfValidator.h"
#include "Node.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

// The most key values one accessor may give a track.
const qint64 maxKeyValues = qint64(1) << 24;

// Any other text, including the empty string of an absent property, means linear, which is the
// glTF default.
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

// Mirroring z turns the sense of rotations about x and y but keeps that about z, so x and y change
// sign. A quarter turn about y, stored as (0, 0.707, 0, 0.707), becomes scalar 0.707 with y
// -0.707. glTF stores the scalar last, while QQuaternion takes it first.
QQuaternion toSceneRotation(const float *v)
{
    return QQuaternion(v[3], -v[0], -v[1], v[2]);
}

// Scale has no direction along its axis, so the mirror leaves all three factors unchanged.
QVector3D toSceneScale(const float *v)
{
    return QVector3D(v[0], v[1], v[2]);
}

// An empty list passes; accessor() has already refused a count of zero by the time this is asked.
bool allFinite(const QVector<float> &values)
{
    for (float v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Appends one key per time to a track part, with convert mapping file floats to scene space. The
// caller must have checked that values holds components floats per time, or three times that for
// cubic splines, because the pointers here are not bounds-checked. Tangents go through the same
// convert as values, which works because each conversion only reorders or negates components.
template <typename T, typename Convert>
void fillKeys(TrackChannel::Keys<T> *keys, TrackChannel::Interpolation mode, const QVector<float> &times,
              const QVector<float> &values, int components, Convert convert)
{
    keys->interpolation = mode;
    const int n = times.size();
    for (int k = 0; k < n; ++k) {
        // File times are in seconds and tracks use milliseconds, so 1.5 becomes 1500.
        keys->times << double(times.at(k)) * 1000.0;
        if (mode == TrackChannel::CubicSpline) {
            // A cubic key is stored as in-tangent, value, out-tangent. With 3 components, key 1
            // starts at float 9: its in-tangent is floats 9 to 11, its value 12 to 14 and its
            // out-tangent 15 to 17.
            const float *base = values.constData() + 3 * qint64(k) * components;
            keys->inTangents << convert(base);
            keys->values << convert(base + components);
            keys->outTangents << convert(base + 2 * components);
        } else {
            keys->values << convert(values.constData() + qint64(k) * components);
        }
    }
}

} // namespace

// Decoding is skipped after a failed load so that the load's error text stays. A decoding failure
// shows in error(), and a later animations() call returns false from the remembered result.
GltfFile::GltfFile(const QString &path, bool readAnimations)
    : m_path(path), m_dir(QFileInfo(path).absolutePath())
{
    load();
    if (readAnimations && m_error.isEmpty())
        decodeAnimations();
}

GltfFile::GltfFile(const QByteArray &data, const QString &dir)
    : m_dir(dir)
{
    parse(data);
}

// Returns false in every case so that callers can write "return malformed(...)". The flag outlasts
// the call and is what tells callers further up to keep this text instead of putting a vaguer one
// over it.
bool GltfFile::malformed(const QString &message)
{
    m_error = message;
    m_malformed = true;
    return false;
}

void GltfFile::load()
{
    QFile file(m_path);
    // Tested before opening, so that a directory or a pipe is turned away without an attempt to
    // read it.
    if (!QFileInfo(m_path).isFile()) {
        m_error = QStringLiteral("not a regular file");
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return;
    }
    if (file.size() > GltfValidator::maxFileSize) {
        malformed(QStringLiteral("the file is larger than %1 bytes").arg(GltfValidator::maxFileSize));
        return;
    }
    // The size checked, not the limit: read(n) allocates n bytes first.
    parse(file.read(file.size()));
}

// Fills m_json and the buffer bookkeeping, but reads no side file yet. On any failure m_json stays
// empty. A bad container counts as malformed, whereas bad JSON text sets only the error.
void GltfFile::parse(const QByteArray &data)
{
    GltfValidator::Container container;
    QString problem;
    if (!GltfValidator::split(data, &container, &problem)) {
        malformed(problem);
        return;
    }
    m_binary = container.binary;
    m_binChunk = container.binChunk;
    const QByteArray &json = container.json;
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
    // The three vectors run parallel, indexed by glTF buffer: the bytes, whether a read was tried,
    // and whether it worked.
    m_buffers.resize(bufferCount);
    m_bufferLoaded.fill(false, bufferCount);
    m_bufferOk.fill(false, bufferCount);
}

// A file that names no scene gets scene 0. An index outside the array gives an undefined value in
// Qt, which ends here as an empty list of roots.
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

// Walks the file's nodes and the built nodes side by side, recording each pair in m_nodes.
// Children are paired by position, so their counts must agree at every level; names are compared
// only where the file gives one. The depth limit bounds the recursion. On false, m_nodes may be
// partly filled and must not be used.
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

// Gives the bytes of a buffer, reading them at the first request and from memory afterwards.
bool GltfFile::buffer(int index, QByteArray *data)
{
    if (index < 0 || index >= m_buffers.size())
        return false;
    if (!m_bufferLoaded.at(index)) {
        // Set before the attempt, so a buffer that can't be read is tried once and its failure is
        // remembered in m_bufferOk.
        m_bufferLoaded[index] = true;
        const QJsonObject object = m_json.value(QLatin1String("buffers")).toArray().at(index).toObject();
        const QString uri = object.value(QLatin1String("uri")).toString();
        bool ok = true;
        if (m_binary && index == 0) {
            // As assimp reads a .glb: its binary chunk is the first buffer.
            m_buffers[index] = m_binChunk;
        } else if (uri.isEmpty()) {
            // A buffer without a uri counts as read but empty, so a view that claims any bytes in
            // it fails the range check in accessor().
            m_buffers[index].clear();
        } else if (uri.startsWith(QLatin1String("data:"))) {
            const int comma = uri.indexOf(QLatin1Char(','));
            m_buffers[index] = QByteArray::fromBase64(uri.mid(comma + 1).toLatin1());
        } else {
            QFile file;
            QString problem;
            ok = GltfValidator::openSideFile(uri, m_dir, &file, &problem);
            if (ok)
                m_buffers[index] = file.read(file.size()); // at most maxFileSize
        }
        m_bufferOk[index] = ok;
    }
    *data = m_buffers.at(index);
    return m_bufferOk.at(index);
}

// Reads an accessor as floats, undoing the normalisation of integer types.
// False when it can't give keys; isMalformed() too when its sizes can't be
// or it reaches outside its buffer view or the view outside its buffer.
bool GltfFile::accessor(int index, int components, QVector<float> *values)
{
    const QJsonArray accessors = m_json.value(QLatin1String("accessors")).toArray();
    if (index < 0 || index >= accessors.size())
        return false;
    const QJsonObject object = accessors.at(index).toObject();
    // Sparse accessors are refused without being called malformed, since the file may be valid and
    // only this reader doesn't take them. The caller supplies the error text in such cases.
    if (object.isEmpty() || object.contains(QLatin1String("sparse")))
        return false;
    const QString where = QStringLiteral("accessors[%1]").arg(index);
    qint64 count = 0, type = 0, offset = 0, viewIndex = -1;
    if (!GltfValidator::size(object, "count", 0, &count) || !GltfValidator::size(object, "componentType", 0, &type)
        || !GltfValidator::size(object, "byteOffset", 0, &offset)
        || !GltfValidator::size(object, "bufferView", -1, &viewIndex))
        return malformed(QStringLiteral("%1: count, componentType, byteOffset or bufferView is not a size").arg(where));
    if (type == 5125 || GltfValidator::componentSize(type) == 0 || count == 0)
        return false;
    const QJsonArray views = m_json.value(QLatin1String("bufferViews")).toArray();
    if (viewIndex < 0 || viewIndex >= views.size())
        return false;
    const QJsonObject view = views.at(int(viewIndex)).toObject();
    const QString viewWhere = QStringLiteral("bufferViews[%1]").arg(viewIndex);
    qint64 bufferIndex = -1, viewOffset = 0, viewLength = 0, viewStride = 0;
    if (!GltfValidator::size(view, "buffer", -1, &bufferIndex) || !GltfValidator::size(view, "byteOffset", 0, &viewOffset)
        || !GltfValidator::size(view, "byteLength", 0, &viewLength)
        || !GltfValidator::size(view, "byteStride", 0, &viewStride))
        return malformed(QStringLiteral("%1: buffer, byteOffset, byteLength or byteStride is not a size").arg(viewWhere));
    QByteArray data;
    if (bufferIndex < 0 || bufferIndex >= m_buffers.size() || !buffer(int(bufferIndex), &data))
        return malformed(QStringLiteral("%1: its buffer can't be read").arg(viewWhere));
    // Subtracting from the size, rather than adding offset and length, keeps huge values from
    // overflowing. With 100 bytes, an offset of 60 leaves 40, so a length of 50 is refused.
    if (viewOffset > data.size() || viewLength > data.size() - viewOffset)
        return malformed(QStringLiteral("%1: bytes %2 to %3 lie outside buffers[%4] (%5 bytes)")
                             .arg(viewWhere).arg(viewOffset).arg(viewOffset + viewLength).arg(bufferIndex)
                             .arg(data.size()));
    const int size = GltfValidator::componentSize(type);
    const qint64 element = qint64(size) * components;
    // A stride of zero means tightly packed elements. Three floats take 12 bytes, so with a stride
    // of 32 element 2 starts at byte 64, and without one at byte 24.
    const qint64 stride = viewStride ? viewStride : element;
    if (!GltfValidator::fits(offset, count, stride, element, viewLength))
        return malformed(QStringLiteral("%1: %2 elements of %3 bytes from offset %4 lie outside %5 (%6 bytes)")
                             .arg(where).arg(count).arg(element).arg(offset).arg(viewWhere).arg(viewLength));
    // Dividing the limit avoids overflow in the product and keeps it within an int for the resize
    // below. For rotations the most is 16777216 / 4 = 4194304 elements.
    if (count > maxKeyValues / components)
        return malformed(QStringLiteral("%1: %2 elements are more than a track takes").arg(where).arg(count));
    values->resize(int(count * components));
    const char *base = data.constData() + viewOffset + offset;
    for (qint64 i = 0; i < count; ++i) {
        for (int c = 0; c < components; ++c) {
            const char *p = base + i * stride + c * size;
            float v = 0;
            // Signed types have one more negative step than positive ones: -128 / 127 is about
            // -1.008, so the result is clamped to -1. Unsigned types map their full range onto 0
            // to 1.
            switch (type) {
            case 5126: std::memcpy(&v, p, 4); break;
            case 5120: v = qMax(float(*reinterpret_cast<const qint8 *>(p)) / 127.f, -1.f); break;
            case 5121: v = float(*reinterpret_cast<const quint8 *>(p)) / 255.f; break;
            case 5122: v = qMax(float(qFromLittleEndian<qint16>(p)) / 32767.f, -1.f); break;
            case 5123: v = float(qFromLittleEndian<quint16>(p)) / 65535.f; break;
            }
            (*values)[int(i * components + c)] = v;
        }
    }
    return true;
}

// Decodes all animations into m_raw, with glTF node indices in place of node pointers. The first
// bad sampler ends the whole decoding; animations() then returns before it looks at m_raw, which
// may be partly filled.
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
            // Also guards the lookup in animations(), where this index is used on m_nodes, a
            // vector of the same length as the nodes array.
            if (nodeIndex < 0 || nodeIndex >= nodeCount)
                continue;
            // A missing sampler index becomes -1, which yields an empty object; its input is then
            // -1 too, and accessor() refuses that.
            const QJsonObject sampler = samplers.at(channel.value(QLatin1String("sampler")).toInt(-1)).toObject();
            const auto mode = interpolation(sampler.value(QLatin1String("interpolation")).toString());
            const int components = path == QLatin1String("rotation") ? 4 : 3;
            const int input = sampler.value(QLatin1String("input")).toInt(-1);
            // Keyed by accessor index and shared by all animations of the file, so common key
            // times are decoded once.
            if (!inputs.contains(input)) {
                QVector<float> times;
                if (!accessor(input, 1, &times)) {
                    if (!m_malformed)
                        m_error = QStringLiteral("animation %1 has a bad sampler input").arg(a);
                    return false;
                }
                inputs.insert(input, times);
            }
            const QVector<float> times = inputs.value(input);
            QVector<float> values;
            // The sizes must agree exactly, since fillKeys() relies on it. Five cubic rotation
            // keys need 5 * 4 * 3 = 60 floats.
            if (!accessor(sampler.value(QLatin1String("output")).toInt(-1), components, &values)
                || values.size() != times.size() * components * (mode == TrackChannel::CubicSpline ? 3 : 1)) {
                if (!m_malformed)
                    m_error = QStringLiteral("animation %1 has a bad sampler output").arg(a);
                return false;
            }
            // A key that is not finite would carry NaN into the node's
            // transform and everything that follows it.
            if (!allFinite(times) || !allFinite(values))
                return malformed(QStringLiteral("animations[%1] ('%2'): a key that is not finite")
                                     .arg(a).arg(out.name));
            // Channels that drive the same node share one track: a translation and a rotation of
            // node 7 fill the position and rotation parts of a single entry. The vectors nodes and
            // channels must grow together, as slot indexes both.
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
        // Appended even when no channel was kept, so that positions in m_raw match the animation
        // indices of the file.
        m_raw.append(out);
    }
    m_decodeOk = true;
    return true;
}

// Appends to result without clearing it. The tracks in m_raw keep their nodes unset, so the
// pointers go only into the copies and the call can be repeated with another tree.
bool GltfFile::animations(const QVector<Node *> &topLevelNodes, QVector<Animation> *result)
{
    if (m_json.isEmpty()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no JSON");
        return false;
    }
    if (!decodeAnimations())
        return false;
    if (!matchTree(topLevelNodes))
        return false;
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

// Must run before m_nodes is read. It resets every entry to null first, so nodes that the scene
// doesn't reach stay null and the callers can skip them.
bool GltfFile::matchTree(const QVector<Node *> &topLevelNodes)
{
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
    return true;
}

// Entries are added to result node by node, so after a failure it may already hold those of
// earlier nodes.
bool GltfFile::instances(const QVector<Node *> &topLevelNodes, QHash<Node *, QVector<QMatrix4x4>> *result)
{
    if (m_json.isEmpty()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no JSON");
        return false;
    }
    if (!matchTree(topLevelNodes))
        return false;
    const QJsonArray nodes = m_json.value(QLatin1String("nodes")).toArray();
    for (int n = 0; n < nodes.size(); ++n) {
        const QJsonObject attributes = nodes.at(n).toObject().value(QLatin1String("extensions")).toObject()
                                           .value(QLatin1String("EXT_mesh_gpu_instancing")).toObject()
                                           .value(QLatin1String("attributes")).toObject();
        if (attributes.isEmpty() || !m_nodes.at(n))
            continue;
        // Each attribute's values; an attribute the file leaves out is the
        // identity's part.
        struct Attribute { const char *name; int components; QVector<float> values; bool present; };
        Attribute parts[] = {{"TRANSLATION", 3, {}, false}, {"ROTATION", 4, {}, false}, {"SCALE", 3, {}, false}};
        // -1 means that no attribute has been seen yet. If the attributes differ in length the
        // shortest decides: 10 translations with 8 scales give 8 instances, which keeps the
        // indexing below within every list.
        int count = -1;
        for (Attribute &part : parts) {
            const QJsonValue index = attributes.value(QLatin1String(part.name));
            if (index.isUndefined())
                continue;
            if (!accessor(index.toInt(-1), part.components, &part.values)) {
                // Text that accessor() has set is more exact, so it is kept.
                if (m_error.isEmpty())
                    m_error = QStringLiteral("nodes[%1]: its %2 instances can't be read").arg(n).arg(QLatin1String(part.name));
                return false;
            }
            part.present = true;
            const int c = part.values.size() / part.components;
            count = count < 0 ? c : qMin(count, c);
        }
        if (count <= 0)
            continue;
        QVector<QMatrix4x4> transforms;
        transforms.reserve(count);
        for (int i = 0; i < count; ++i) {
            // Each call multiplies on the right, so the matrix is translation * rotation * scale
            // and a point is scaled first. No axis is mirrored here, unlike in the animation keys.
            QMatrix4x4 m;
            if (parts[0].present)
                m.translate(parts[0].values.at(3 * i), parts[0].values.at(3 * i + 1), parts[0].values.at(3 * i + 2));
            if (parts[1].present) {
                const float *q = parts[1].values.constData() + 4 * i;
                // Reordered from the file's x, y, z, w to scalar first, and normalised because
                // rounded integer components seldom give an exact unit length.
                m.rotate(QQuaternion(q[3], q[0], q[1], q[2]).normalized());
            }
            if (parts[2].present)
                m.scale(parts[2].values.at(3 * i), parts[2].values.at(3 * i + 1), parts[2].values.at(3 * i + 2));
            bool finite = true;
            // Checks the finished matrix rather than the inputs, so an overflow in the
            // multiplication is caught as well.
            for (int k = 0; k < 16; ++k)
                finite = finite && std::isfinite(m.constData()[k]);
            if (!finite)
                return malformed(QStringLiteral("nodes[%1]: instance %2 is not finite").arg(n).arg(i));
            transforms.append(m);
        }
        result->insert(m_nodes.at(n), transforms);
    }
    return true;
}
