#include "GltfValidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QVector>
#include <QtEndian>

#include <cmath>

namespace {

const quint32 glbMagic = 0x46546C67;     // "glTF"
const quint32 glbJsonChunk = 0x4E4F534A; // "JSON"
const quint32 glbBinChunk = 0x004E4942;  // "BIN\0"

// Deepest node tree read.
const int maxDepth = 1000;

// Above this, a JSON number no longer holds every whole number exactly.
const qint64 largestSize = qint64(1) << 53;

quint32 readU32(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + offset));
}

QString range(qint64 offset, qint64 count, qint64 stride, qint64 element)
{
    if (count == 0)
        return QStringLiteral("offset %1").arg(offset);
    const qint64 last = qMax((count - 1) * stride + element, count * element);
    return QStringLiteral("bytes %1 to %2").arg(offset).arg(offset + last);
}

int components(const QString &type)
{
    static const char *const names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    static const int counts[] = {1, 2, 3, 4, 4, 9, 16};
    for (int i = 0; i < 7; ++i) {
        if (type == QLatin1String(names[i]))
            return counts[i];
    }
    return 1; // assimp reads an unknown type as SCALAR
}

class Checker
{
public:
    Checker(const QJsonObject &json, const GltfValidator::Container &container, const QString &dir)
        : m_json(json), m_container(container), m_dir(dir)
    {
    }

    bool run()
    {
        return nodes() && buffers() && bufferViews() && accessors() && animations() && meshes() && images();
    }

    QString error;

private:
    QJsonArray array(const char *key) const { return m_json.value(QLatin1String(key)).toArray(); }

    bool fail(const QString &message)
    {
        error = message;
        return false;
    }

    bool sizeOf(const QJsonObject &object, const char *key, qint64 def, qint64 *out, const QString &where)
    {
        if (GltfValidator::size(object, key, def, out))
            return true;
        return fail(QStringLiteral("%1.%2 is not a size").arg(where, QLatin1String(key)));
    }

    // The index at key into an array of count entries; -1 when absent.
    bool indexOf(const QJsonObject &object, const char *key, int count, int *out, const QString &where,
                 const char *target)
    {
        *out = -1;
        if (!object.contains(QLatin1String(key)))
            return true;
        qint64 value = -1;
        if (!GltfValidator::size(object, key, -1, &value) || value >= count)
            return fail(QStringLiteral("%1.%2 is not the index of one of the %3")
                            .arg(where, QLatin1String(key), QLatin1String(target)));
        *out = int(value);
        return true;
    }

    bool dataUriSize(const QString &uri, qint64 stated, const QString &where, qint64 *size)
    {
        // assimp keeps the offsets of the URI's parts in single signed
        // bytes: a longer header makes it read before the string.
        const int comma = uri.indexOf(QLatin1Char(','));
        const QByteArray header = (comma < 0 ? uri : uri.left(comma)).toUtf8();
        if (comma >= 0 && header.size() > 119)
            return fail(QStringLiteral("%1.uri: the data URI's header is longer than 119 bytes").arg(where));
        bool base64 = false;
        if (comma >= 0) {
            const QList<QByteArray> parts = header.mid(5).split(';');
            for (int i = 1; i < parts.size(); ++i)
                base64 = base64 || parts.at(i).startsWith("base64");
        }
        const int start = comma >= 0 ? comma + 1 : 5;
        if (!base64) {
            *size = uri.mid(start).toUtf8().size();
            if (*size != stated)
                return fail(QStringLiteral("%1: byteLength is %2, its data URI holds %3 bytes")
                                .arg(where).arg(stated).arg(*size));
            return true;
        }
        const qint64 length = uri.size() - start;
        if (length % 4 != 0)
            return fail(QStringLiteral("%1.uri: its base64 data is cut short").arg(where));
        *size = 0;
        if (length >= 4) {
            const int equals = int(uri.at(uri.size() - 1) == QLatin1Char('='))
                + int(uri.at(uri.size() - 2) == QLatin1Char('='));
            *size = length * 3 / 4 - equals;
        }
        if (stated > 0 && *size != stated)
            return fail(QStringLiteral("%1: byteLength is %2, its data URI holds %3 bytes")
                            .arg(where).arg(stated).arg(*size));
        return true;
    }

    // What each buffer holds as assimp reads it.
    bool buffers()
    {
        const QJsonArray list = array("buffers");
        for (int i = 0; i < list.size(); ++i) {
            const QString where = QStringLiteral("buffers[%1]").arg(i);
            if (!list.at(i).isObject())
                return fail(QStringLiteral("%1 is not an object").arg(where));
            if (m_container.binary && i == 0) {
                // assimp takes the .glb's binary chunk as the first buffer
                // whatever the JSON says of it.
                m_bufferSizes << m_container.binChunk.size();
                continue;
            }
            const QJsonObject buffer = list.at(i).toObject();
            qint64 stated = 0;
            if (!sizeOf(buffer, "byteLength", 0, &stated, where))
                return false;
            const QJsonValue uriValue = buffer.value(QLatin1String("uri"));
            qint64 size = 0;
            if (!uriValue.isString()) {
                if (stated > 0)
                    return fail(QStringLiteral("%1 has no uri").arg(where));
            } else if (uriValue.toString().startsWith(QLatin1String("data:"))) {
                if (!dataUriSize(uriValue.toString(), stated, where, &size))
                    return false;
            } else if (stated > 0) {
                // assimp opens the file only when the buffer has bytes.
                QFile file;
                QString problem;
                if (!GltfValidator::openSideFile(uriValue.toString(), m_dir, &file, &problem))
                    return fail(QStringLiteral("%1.uri: %2").arg(where, problem));
                if (file.size() < stated)
                    return fail(QStringLiteral("%1: byteLength is %2, '%3' holds %4 bytes")
                                    .arg(where).arg(stated).arg(uriValue.toString()).arg(file.size()));
                size = stated;
            }
            m_bufferSizes << size;
        }
        return true;
    }

    bool bufferViews()
    {
        const QJsonArray list = array("bufferViews");
        for (int i = 0; i < list.size(); ++i) {
            const QString where = QStringLiteral("bufferViews[%1]").arg(i);
            if (!list.at(i).isObject())
                return fail(QStringLiteral("%1 is not an object").arg(where));
            const QJsonObject view = list.at(i).toObject();
            int buffer = -1;
            if (!indexOf(view, "buffer", m_bufferSizes.size(), &buffer, where, "buffers"))
                return false;
            if (buffer < 0)
                return fail(QStringLiteral("%1 has no buffer").arg(where));
            qint64 offset = 0, length = 0, stride = 0;
            if (!sizeOf(view, "byteOffset", 0, &offset, where) || !sizeOf(view, "byteLength", 0, &length, where)
                || !sizeOf(view, "byteStride", 0, &stride, where))
                return false;
            const qint64 size = m_bufferSizes.at(buffer);
            if (offset > size || length > size - offset)
                return fail(QStringLiteral("%1: bytes %2 to %3 lie outside buffers[%4] (%5 bytes)")
                                .arg(where).arg(offset).arg(offset + length).arg(buffer).arg(size));
            m_viewLengths << length;
            m_viewStrides << stride;
        }
        return true;
    }

    bool sparse(const QJsonObject &object, qint64 element, const QString &where)
    {
        qint64 count = 0;
        if (!sizeOf(object, "count", 0, &count, where))
            return false;
        const QJsonValue indicesValue = object.value(QLatin1String("indices"));
        const QJsonValue valuesValue = object.value(QLatin1String("values"));
        if (!indicesValue.isObject())
            return fail(QStringLiteral("%1.indices is missing").arg(where));
        if (!valuesValue.isObject())
            return fail(QStringLiteral("%1.values is missing").arg(where));
        const QJsonObject indices = indicesValue.toObject();
        const QJsonObject values = valuesValue.toObject();
        const QString indicesWhere = where + QLatin1String(".indices");
        const QString valuesWhere = where + QLatin1String(".values");
        int indicesView = -1, valuesView = -1;
        if (!indexOf(indices, "bufferView", m_viewLengths.size(), &indicesView, indicesWhere, "bufferViews")
            || !indexOf(values, "bufferView", m_viewLengths.size(), &valuesView, valuesWhere, "bufferViews"))
            return false;
        if (indicesView < 0)
            return fail(QStringLiteral("%1 has no bufferView").arg(indicesWhere));
        if (valuesView < 0)
            return fail(QStringLiteral("%1 has no bufferView").arg(valuesWhere));
        qint64 indicesOffset = 0, valuesOffset = 0, type = 0;
        if (!sizeOf(indices, "byteOffset", 0, &indicesOffset, indicesWhere)
            || !sizeOf(values, "byteOffset", 0, &valuesOffset, valuesWhere)
            || !sizeOf(indices, "componentType", 5120, &type, indicesWhere))
            return false;
        int indexSize = 0;
        if (type == 5121 || type == 5123 || type == 5125)
            indexSize = GltfValidator::componentSize(type);
        else if (count > 0)
            return fail(QStringLiteral("%1.componentType %2 is not an unsigned integer type").arg(indicesWhere).arg(type));
        // Both are read as packed arrays of count entries.
        const qint64 indicesLength = m_viewLengths.at(indicesView);
        if (!GltfValidator::fits(indicesOffset, count, indexSize, indexSize, indicesLength))
            return fail(QStringLiteral("%1: %2 lie outside bufferViews[%3] (%4 bytes)")
                            .arg(indicesWhere, range(indicesOffset, count, indexSize, indexSize))
                            .arg(indicesView).arg(indicesLength));
        const qint64 valuesLength = m_viewLengths.at(valuesView);
        if (!GltfValidator::fits(valuesOffset, count, element, element, valuesLength))
            return fail(QStringLiteral("%1: %2 lie outside bufferViews[%3] (%4 bytes)")
                            .arg(valuesWhere, range(valuesOffset, count, element, element))
                            .arg(valuesView).arg(valuesLength));
        return true;
    }

    bool accessors()
    {
        const QJsonArray list = array("accessors");
        for (int i = 0; i < list.size(); ++i) {
            const QString where = QStringLiteral("accessors[%1]").arg(i);
            if (!list.at(i).isObject())
                return fail(QStringLiteral("%1 is not an object").arg(where));
            const QJsonObject accessor = list.at(i).toObject();
            qint64 type = 0, count = 0, offset = 0;
            if (!sizeOf(accessor, "componentType", 5120, &type, where) || !sizeOf(accessor, "count", 0, &count, where)
                || !sizeOf(accessor, "byteOffset", 0, &offset, where))
                return false;
            const int componentSize = GltfValidator::componentSize(type);
            if (componentSize == 0)
                return fail(QStringLiteral("%1.componentType %2 is not a glTF component type").arg(where).arg(type));
            const qint64 element = qint64(componentSize)
                * components(accessor.value(QLatin1String("type")).toString(QStringLiteral("SCALAR")));
            int view = -1;
            if (!indexOf(accessor, "bufferView", m_viewLengths.size(), &view, where, "bufferViews"))
                return false;
            const QJsonValue sparseValue = accessor.value(QLatin1String("sparse"));
            if (view >= 0) {
                const qint64 stride = m_viewStrides.at(view) ? m_viewStrides.at(view) : element;
                const qint64 length = m_viewLengths.at(view);
                if (!GltfValidator::fits(offset, count, stride, element, length))
                    return fail(QStringLiteral("%1: %2 lie outside bufferViews[%3] (%4 bytes)")
                                    .arg(where, range(offset, count, stride, element)).arg(view).arg(length));
            } else if (sparseValue.isObject() && count > GltfValidator::maxZeroFill / element) {
                return fail(QStringLiteral("%1: %2 elements of zeros are more than this reads").arg(where).arg(count));
            }
            m_accessorCounts << count;
            if (sparseValue.isObject() && !sparse(sparseValue.toObject(), element, where + QLatin1String(".sparse")))
                return false;
        }
        return true;
    }

    qint64 accessorCount(const QJsonObject &object, const char *key) const
    {
        qint64 index = -1;
        if (!GltfValidator::size(object, key, -1, &index) || index < 0 || index >= m_accessorCounts.size())
            return -1;
        return m_accessorCounts.at(int(index));
    }

    // assimp builds a node as often as it is listed as a child, and does so
    // recursively: a node listed twice in each of 30 levels is 2^30 nodes.
    // Loops it refuses itself; a tree deeper than maxDepth would run its
    // recursion (and the loader's) out of stack.
    bool nodes()
    {
        const QJsonArray list = array("nodes");
        QVector<int> parents(list.size(), -1);
        for (int i = 0; i < list.size(); ++i) {
            const QJsonArray children = list.at(i).toObject().value(QLatin1String("children")).toArray();
            for (const QJsonValue &child : children) {
                const double value = child.toDouble(-1);
                if (!(value >= 0 && value < list.size()))
                    continue; // assimp refuses such an index itself
                const int c = int(value);
                if (parents.at(c) >= 0)
                    return fail(QStringLiteral("nodes[%1] is listed as a child more than once").arg(c));
                parents[c] = i;
            }
        }
        // Depths from the parents, each node walked once.
        QVector<int> depths(list.size(), -1);
        QVector<int> path;
        for (int i = 0; i < list.size(); ++i) {
            path.clear();
            int n = i;
            while (n >= 0 && depths.at(n) < 0 && path.size() <= maxDepth) {
                path << n;
                n = parents.at(n);
            }
            int depth = n >= 0 ? depths.at(n) : -1;
            if (path.size() > maxDepth || depth >= maxDepth)
                return fail(QStringLiteral("nodes[%1] lies deeper than %2 levels or in a loop").arg(i).arg(maxDepth));
            for (int k = path.size() - 1; k >= 0; --k)
                depths[path.at(k)] = ++depth;
            if (depth > maxDepth)
                return fail(QStringLiteral("nodes[%1] lies deeper than %2 levels or in a loop").arg(i).arg(maxDepth));
        }
        return true;
    }

    // assimp reads the key values of a cubic spline at 3 k + 1 of its output
    // and divides a morph weight output by the key count, checking neither.
    bool animations()
    {
        const QJsonArray list = array("animations");
        for (int a = 0; a < list.size(); ++a) {
            const QJsonObject animation = list.at(a).toObject();
            const QJsonArray samplers = animation.value(QLatin1String("samplers")).toArray();
            const QJsonArray channels = animation.value(QLatin1String("channels")).toArray();
            for (int c = 0; c < channels.size(); ++c) {
                const QJsonObject channel = channels.at(c).toObject();
                qint64 s = -1;
                if (!GltfValidator::size(channel, "sampler", -1, &s) || s < 0 || s >= samplers.size())
                    continue; // assimp skips the channel
                const QJsonObject sampler = samplers.at(int(s)).toObject();
                const qint64 keys = accessorCount(sampler, "input");
                const qint64 values = accessorCount(sampler, "output");
                if (keys < 0 || values < 0 || keys > values)
                    continue; // assimp skips the channel
                const bool cubic = sampler.value(QLatin1String("interpolation")).toString() == QLatin1String("CUBICSPLINE");
                const QString path = channel.value(QLatin1String("target")).toObject().value(QLatin1String("path")).toString();
                const QString where = QStringLiteral("animations[%1].samplers[%2]").arg(a).arg(s);
                if (path == QLatin1String("weights")) {
                    if (keys == 0)
                        return fail(QStringLiteral("%1: morph weights without keys").arg(where));
                    if (cubic && values / keys < 2)
                        return fail(QStringLiteral("%1: a CUBICSPLINE output needs 3 values per key (%2 keys, %3 values)")
                                        .arg(where).arg(keys).arg(values));
                } else if (cubic && keys > 0 && values < 3 * keys - 1) {
                    return fail(QStringLiteral("%1: a CUBICSPLINE output needs 3 values per key (%2 keys, %3 values)")
                                    .arg(where).arg(keys).arg(values));
                }
            }
        }
        return true;
    }

    // assimp builds line and triangle strips, loops and fans into arrays of
    // count - 1 or count - 2 faces and writes the first face whatever the
    // count; a loop's closing line reads the first face even when it was
    // left out for an index past the vertices.
    bool meshes()
    {
        const QJsonArray list = array("meshes");
        for (int m = 0; m < list.size(); ++m) {
            const QJsonArray primitives = list.at(m).toObject().value(QLatin1String("primitives")).toArray();
            for (int p = 0; p < primitives.size(); ++p) {
                const QJsonObject primitive = primitives.at(p).toObject();
                qint64 mode = 4;
                if (!GltfValidator::size(primitive, "mode", 4, &mode))
                    continue;
                const QString where = QStringLiteral("meshes[%1].primitives[%2]").arg(m).arg(p);
                const bool indexed = primitive.contains(QLatin1String("indices"));
                qint64 count = indexed ? accessorCount(primitive, "indices")
                                       : accessorCount(primitive.value(QLatin1String("attributes")).toObject(), "POSITION");
                count = qMax(count, qint64(0));
                if (mode == 2 && indexed)
                    return fail(QStringLiteral("%1: indexed line loops are not read").arg(where));
                if ((mode == 2 || mode == 3) && count < 2)
                    return fail(QStringLiteral("%1: a line strip or loop needs 2 vertices or more (%2)").arg(where).arg(count));
                if ((mode == 5 && count < 2) || (mode == 6 && count < 3))
                    return fail(QStringLiteral("%1: a triangle strip or fan needs 3 vertices or more (%2)").arg(where).arg(count));
            }
        }
        return true;
    }

    bool images()
    {
        const QJsonArray list = array("images");
        for (int i = 0; i < list.size(); ++i) {
            const QString uri = list.at(i).toObject().value(QLatin1String("uri")).toString();
            if (!uri.startsWith(QLatin1String("data:")))
                continue;
            const int comma = uri.indexOf(QLatin1Char(','));
            if (comma >= 0 && uri.left(comma).toUtf8().size() > 119)
                return fail(QStringLiteral("images[%1].uri: the data URI's header is longer than 119 bytes").arg(i));
        }
        return true;
    }

    const QJsonObject &m_json;
    const GltfValidator::Container &m_container;
    QString m_dir;
    QVector<qint64> m_bufferSizes;
    QVector<qint64> m_viewLengths;
    QVector<qint64> m_viewStrides;
    QVector<qint64> m_accessorCounts;
};

} // namespace

const qint64 GltfValidator::maxFileSize;
const qint64 GltfValidator::maxZeroFill;

bool GltfValidator::size(const QJsonObject &object, const char *key, qint64 def, qint64 *out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        *out = def;
        return true;
    }
    const double number = value.toDouble(-1);
    if (!value.isDouble() || !(number >= 0) || number > double(largestSize) || std::floor(number) != number)
        return false;
    *out = qint64(number);
    return true;
}

bool GltfValidator::fits(qint64 offset, qint64 count, qint64 stride, qint64 element, qint64 limit)
{
    if (offset > limit)
        return false;
    if (count == 0)
        return true;
    const qint64 room = limit - offset;
    if (element > room || count > room / element)
        return false;
    return stride == 0 || count - 1 <= (room - element) / stride;
}

int GltfValidator::componentSize(qint64 type)
{
    switch (type) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5125: case 5126: return 4;
    default: return 0;
    }
}

bool GltfValidator::split(const QByteArray &file, Container *container, QString *error)
{
    *container = Container();
    const qint64 size = file.size();
    if (size < 4 || readU32(file, 0) != glbMagic) {
        container->json = file;
        return true;
    }
    container->binary = true;
    // As assimp reads it: the header, a JSON chunk, and a binary chunk when
    // the header's length leaves room for one.
    if (size < 20) {
        *error = QStringLiteral("the binary file is cut short (%1 bytes)").arg(size);
        return false;
    }
    const qint64 length = readU32(file, 8);
    if (length > size) {
        *error = QStringLiteral("the binary file is cut short (its header gives %1 bytes, the file holds %2)")
                     .arg(length).arg(size);
        return false;
    }
    const qint64 jsonLength = readU32(file, 12);
    if (readU32(file, 16) != glbJsonChunk) {
        *error = QStringLiteral("the binary file's first chunk is not JSON");
        return false;
    }
    if (20 + jsonLength > size) {
        *error = QStringLiteral("the binary file is cut short (its JSON chunk claims %1 bytes, %2 follow)")
                     .arg(jsonLength).arg(size - 20);
        return false;
    }
    container->json = file.mid(20, int(jsonLength));
    const qint64 binHeader = 20 + ((jsonLength + 3) & ~qint64(3));
    if (length < binHeader + 8)
        return true;
    const qint64 binLength = readU32(file, binHeader);
    if (readU32(file, binHeader + 4) != glbBinChunk) {
        *error = QStringLiteral("the binary file's second chunk is not BIN");
        return false;
    }
    if (binHeader + 8 + binLength > size) {
        *error = QStringLiteral("the binary file is cut short (its BIN chunk claims %1 bytes, %2 follow)")
                     .arg(binLength).arg(size - binHeader - 8);
        return false;
    }
    container->binChunk = file.mid(int(binHeader + 8), int(binLength));
    return true;
}

bool GltfValidator::check(const QJsonObject &json, const Container &container, const QString &dir, QString *error)
{
    Checker checker(json, container, dir);
    if (checker.run())
        return true;
    *error = checker.error;
    return false;
}

bool GltfValidator::openSideFile(const QString &uri, const QString &dir, QFile *file, QString *error)
{
    if (dir.isEmpty()) {
        *error = QStringLiteral("'%1' can't be read: the scene has no folder").arg(uri);
        return false;
    }
    const QFileInfo folder(dir);
    const QFileInfo info(dir + QLatin1Char('/') + uri);
    if (!info.exists()) {
        *error = QStringLiteral("'%1' not found").arg(uri);
        return false;
    }
    const QString folderPath = folder.canonicalFilePath() + QLatin1Char('/');
    if (!info.canonicalFilePath().startsWith(folderPath)) {
        *error = QStringLiteral("'%1' lies outside the scene's folder").arg(uri);
        return false;
    }
    // Neither a FIFO nor a device: QFileInfo counts only regular files as
    // files, after following links.
    if (!info.isFile()) {
        *error = QStringLiteral("'%1' is not a regular file").arg(uri);
        return false;
    }
    if (info.size() > GltfValidator::maxFileSize) {
        *error = QStringLiteral("'%1' is larger than %2 bytes").arg(uri).arg(GltfValidator::maxFileSize);
        return false;
    }
    file->setFileName(info.canonicalFilePath());
    if (!file->open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("'%1' can't be read: %2").arg(uri, file->errorString());
        return false;
    }
    return true;
}
