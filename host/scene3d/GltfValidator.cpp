/*
 * Refuses glTF and .glb files whose sizes, indices, nesting or optional parts would trip assimp,
 * and says which member is at fault. A path goes through readFile to bytes, then parse splits off
 * a .glb's chunks and builds a rapidjson document, and check hands both to a Checker. The
 * Checker's passes share tables of sizes: buffers feed buffer views, these feed accessors, and
 * accessor counts feed animations and meshes, so their order matters. The first fault ends the
 * whole check and its message travels back through the error pointer. Buffers kept in separate
 * files are opened through openSideFile, which holds them to the scene's folder.
 */
#include "GltfValidator.h"

#include "GltfJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QVector>
#include <QtEndian>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <cstring>

namespace {

// Written as readU32 returns them, with the first character in the lowest byte: 'g' is 0x67, the
// last byte of 0x46546C67.
const quint32 glbMagic = 0x46546C67;     // "glTF"
const quint32 glbJsonChunk = 0x4E4F534A; // "JSON"
const quint32 glbBinChunk = 0x004E4942;  // "BIN\0"

// Above this, a JSON number no longer holds every whole number exactly.
const qint64 largestSize = qint64(1) << 53;

// The caller must have made sure that four bytes follow offset, as nothing is checked here. The
// offset may be unaligned: qFromLittleEndian reads from a byte pointer.
quint32 readU32(const QByteArray &data, qint64 offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + offset));
}

// Words for a message, giving the bytes that fits asks for; the end is one past the last byte.
// With offset 8, 3 elements of 12 bytes and stride 16, last is 2 * 16 + 12 = 44 and the text reads
// "bytes 8 to 52".
QString range(qint64 offset, qint64 count, qint64 stride, qint64 element)
{
    // No elements cover no bytes, so only the offset can be at fault.
    if (count == 0)
        return QStringLiteral("offset %1").arg(offset);
    // fits wants room for the packed elements as well as the strided ones, so the larger extent is
    // shown. With stride 4 and 3 elements of 12 bytes, the strided extent is 20 and the packed one
    // 36, so 36 is used.
    const qint64 last = qMax((count - 1) * stride + element, count * element);
    return QStringLiteral("bytes %1 to %2").arg(offset).arg(offset + last);
}

// How many numbers make up one element. The result is never 0, which lets accessors divide by the
// element size.
int components(const QByteArray &type)
{
    // The two tables run in parallel and the loop's 7 is their length, so a new type has to be
    // added to all three. "MAT3" is found at 5 and gives 9.
    static const char *const names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    static const int counts[] = {1, 2, 3, 4, 4, 9, 16};
    for (int i = 0; i < 7; ++i) {
        if (type == names[i])
            return counts[i];
    }
    return 1; // assimp reads an unknown (or no) type as SCALAR
}

// A member's name, such as "accessors[3].sparse.indices", made only for a
// message: most files have thousands of members and no fault.
struct Where
{
    // Only the pointers are kept, so the strings must outlive this; the callers pass literals.
    // member brings its own leading dot.
    const char *array;
    int index;
    const char *member = nullptr;
    int memberIndex = -1;

    // Names another member of the same array element and drops any memberIndex.
    Where sub(const char *name) const { return Where{array, index, name, -1}; }

    // Where{"animations", 0, ".samplers", 2} gives "animations[0].samplers[2]"; without a member
    // it ends after the first index.
    QString text() const
    {
        QString result = QStringLiteral("%1[%2]").arg(QLatin1String(array)).arg(index);
        if (member)
            result += QLatin1String(member);
        if (memberIndex >= 0)
            result += QStringLiteral("[%1]").arg(memberIndex);
        return result;
    }
};

using GltfJson::Json;
using GltfJson::arrayMember;
using GltfJson::member;

// Gives nullptr both for a missing member and for one that is not an object, so callers can't tell
// these apart.
const Json *objectMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value && value->IsObject() ? value : nullptr;
}

// The member's text as assimp sees it: a C string, up to a NUL.
QByteArray text(const Json &object, const char *key)
{
    // A missing member or one that is not a string gives an empty text, which matches none of the
    // names it is compared with.
    const Json *value = member(object, key);
    return value && value->IsString() ? QByteArray(value->GetString()) : QByteArray();
}

// One run over one document. Each pass returns false once it has set error, and passes that look
// things up by index rely on the tables filled by earlier ones.
class Checker
{
public:
    Checker(const Json &json, const GltfValidator::Container &container, const QString &dir)
        : m_json(json), m_container(container), m_dir(dir)
    {
    }

    // The && chain stops at the first pass that fails. buffers, bufferViews and accessors must
    // stay in this order, and before animations and meshes: run earlier, a pass would find its
    // table empty and refuse or skip valid references.
    bool run()
    {
        return nodes() && buffers() && bufferViews() && accessors() && animations() && meshes() && images()
            && skins() && materials();
    }

    // Set by fail, and so meaningful only after run has returned false.
    QString error;

private:
    // The elements of a top-level array; none when it is missing or not one
    // (assimp then refuses any reference into it itself).
    rapidjson::SizeType count(const char *key) const
    {
        const Json *list = arrayMember(m_json, key);
        return list ? list->Size() : 0;
    }

    // Needs i < count(key): that also proves the array exists, as a missing one would be a null
    // pointer here.
    const Json &at(const char *key, rapidjson::SizeType i) const { return (*arrayMember(m_json, key))[i]; }

    // Returns false so that a check can report and leave in one statement.
    bool fail(const QString &message)
    {
        error = message;
        return false;
    }

    // A size as assimp reads it: an unsigned integer, or the default when
    // absent. Anything else there (a negative number, 12.0, a string) is
    // refused rather than read as assimp's default.
    bool sizeOf(const Json &object, const char *key, qint64 def, qint64 *out, const Where &where)
    {
        // An absent member and a null one differ: the first takes the default, the second is
        // present but not an unsigned integer and is refused.
        const Json *value = member(object, key);
        if (!value) {
            *out = def;
            return true;
        }
        // The upper bound also keeps the sum of two sizes, such as the offset + length printed by
        // bufferViews, far inside a qint64.
        if (value->IsUint64() && value->GetUint64() <= quint64(largestSize)) {
            *out = qint64(value->GetUint64());
            return true;
        }
        return fail(QStringLiteral("%1.%2 is not a size").arg(where.text(), QLatin1String(key)));
    }

    // The index at key into an array of count entries; -1 when absent.
    bool indexOf(const Json &object, const char *key, int count, int *out, const Where &where, const char *target)
    {
        *out = -1;
        // Unlike accessorCount, this refuses an index that is present but bad. Whether an absent
        // one, left as -1, is acceptable is up to the caller: bufferViews and sparse refuse it,
        // accessors doesn't.
        const Json *value = member(object, key);
        if (!value)
            return true;
        // With no entries count is 0, so whatever index is given fails.
        if (!value->IsUint() || value->GetUint() >= unsigned(count))
            return fail(QStringLiteral("%1.%2 is not the index of one of the %3")
                            .arg(where.text(), QLatin1String(key), QLatin1String(target)));
        *out = int(value->GetUint());
        return true;
    }

    // The count of the accessor at key, -1 when there is none that assimp
    // would read.
    qint64 accessorCount(const Json &object, const char *key) const
    {
        // A bad index is no fault here: the -1 lets animations skip the channel and meshes count
        // no vertices. m_accessorCounts must have been filled by accessors.
        const Json *value = member(object, key);
        if (!value || !value->IsUint() || value->GetUint() >= unsigned(m_accessorCounts.size()))
            return -1;
        return m_accessorCounts.at(int(value->GetUint()));
    }

    // Bytes that don't decode become replacement characters in the QString, so they come back
    // different. Without this a message or a file lookup would use another name than the one in
    // the JSON.
    static bool isValidUtf8(const QByteArray &bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

    // Works out how many bytes the URI decodes to without decoding it, and compares that with the
    // stated byteLength. The caller has checked that uri is a string that starts with "data:",
    // whose 5 characters are skipped below.
    bool dataUriSize(const Json &uri, qint64 stated, const Where &where, qint64 *size)
    {
        // Takes the full string length, so bytes after a NUL count too.
        const QByteArray bytes(uri.GetString(), int(uri.GetStringLength()));
        // assimp keeps the offsets of the URI's parts in single signed
        // bytes: a longer header makes it read before the string.
        const int comma = bytes.indexOf(',');
        const QByteArray header = comma < 0 ? bytes : bytes.left(comma);
        if (comma > 119)
            return fail(QStringLiteral("%1.uri: the data URI's header is longer than 119 bytes").arg(where.text()));
        // The first part is the media type, so the search starts at the second:
        // "data:application/octet-stream;base64,AAAA" splits into "application/octet-stream" and
        // "base64". Without a comma there is no header to search and the data counts as plain
        // text.
        bool base64 = false;
        if (comma >= 0) {
            const QList<QByteArray> parts = header.mid(5).split(';');
            for (int i = 1; i < parts.size(); ++i)
                base64 = base64 || parts.at(i).startsWith("base64");
        }
        const int start = comma >= 0 ? comma + 1 : 5;
        const qint64 length = bytes.size() - start;
        // Plain data counts byte for byte and must match byteLength exactly, even when that is 0
        // or absent.
        if (!base64) {
            *size = length;
            if (*size != stated)
                return fail(QStringLiteral("%1: byteLength is %2, its data URI holds %3 bytes")
                                .arg(where.text()).arg(stated).arg(*size));
            return true;
        }
        // Base64 comes in groups of four characters for three bytes, so another length means that
        // part of a group is missing.
        if (length % 4 != 0)
            return fail(QStringLiteral("%1.uri: its base64 data is cut short").arg(where.text()));
        *size = 0;
        // Each '=' at the end stands for one byte less: "AA==" is 4 * 3 / 4 = 3, less 2, so 1
        // byte. The length test keeps this from looking at characters of the header when there is
        // no data.
        if (length >= 4)
            *size = length * 3 / 4 - int(bytes.endsWith('=')) - int(bytes.at(bytes.size() - 2) == '=');
        // A byteLength of 0 or none is let through here, and the buffer then has the decoded size.
        if (stated > 0 && *size != stated)
            return fail(QStringLiteral("%1: byteLength is %2, its data URI holds %3 bytes")
                            .arg(where.text()).arg(stated).arg(*size));
        return true;
    }

    // What each buffer holds as assimp reads it.
    bool buffers()
    {
        // Every turn appends one size or fails, so that m_bufferSizes[i] belongs to buffers[i]; a
        // skipped entry would shift the buffers of all later views.
        for (rapidjson::SizeType i = 0; i < count("buffers"); ++i) {
            const Where where{"buffers", int(i)};
            const Json &buffer = at("buffers", i);
            if (!buffer.IsObject())
                return fail(QStringLiteral("%1 is not an object").arg(where.text()));
            // Without a BIN chunk binChunk is empty, so the first buffer holds 0 bytes and only
            // empty views fit in it.
            if (m_container.binary && i == 0) {
                // assimp takes the .glb's binary chunk as the first buffer
                // whatever the JSON says of it.
                m_bufferSizes << m_container.binChunk.size();
                continue;
            }
            qint64 stated = 0;
            if (!sizeOf(buffer, "byteLength", 0, &stated, where))
                return false;
            const Json *uri = member(buffer, "uri");
            qint64 size = 0;
            if (!uri || !uri->IsString()) {
                // A buffer without a uri passes when it states no bytes; it is entered with size
                // 0.
                if (stated > 0)
                    return fail(QStringLiteral("%1 has no uri").arg(where.text()));
            } else if (std::strncmp(uri->GetString(), "data:", 5) == 0) {
                if (!dataUriSize(*uri, stated, where, &size))
                    return false;
            } else if (stated > 0) {
                // assimp opens the file only when the buffer has bytes.
                const QByteArray name(uri->GetString());
                if (!isValidUtf8(name))
                    return fail(QStringLiteral("%1.uri is not UTF-8").arg(where.text()));
                // Opened only to see that it can be read and to learn its size; the file closes
                // again at the end of this block.
                QFile file;
                QString problem;
                if (!GltfValidator::openSideFile(QString::fromUtf8(name), m_dir, &file, &problem))
                    return fail(QStringLiteral("%1.uri: %2").arg(where.text(), problem));
                // A longer file is fine, but the buffer's size is the stated one, so views can't
                // reach into the rest.
                if (file.size() < stated)
                    return fail(QStringLiteral("%1: byteLength is %2, '%3' holds %4 bytes")
                                    .arg(where.text()).arg(stated).arg(QString::fromUtf8(name)).arg(file.size()));
                size = stated;
            }
            m_bufferSizes << size;
        }
        return true;
    }

    // Checks that each view lies within its buffer and keeps its length and stride for the
    // accessors. It needs m_bufferSizes complete.
    bool bufferViews()
    {
        for (rapidjson::SizeType i = 0; i < count("bufferViews"); ++i) {
            const Where where{"bufferViews", int(i)};
            const Json &view = at("bufferViews", i);
            if (!view.IsObject())
                return fail(QStringLiteral("%1 is not an object").arg(where.text()));
            int buffer = -1;
            if (!indexOf(view, "buffer", m_bufferSizes.size(), &buffer, where, "buffers"))
                return false;
            // indexOf accepts a missing buffer, but a view has nothing to be measured against
            // without one.
            if (buffer < 0)
                return fail(QStringLiteral("%1 has no buffer").arg(where.text()));
            qint64 offset = 0, length = 0, stride = 0;
            if (!sizeOf(view, "byteOffset", 0, &offset, where) || !sizeOf(view, "byteLength", 0, &length, where)
                || !sizeOf(view, "byteStride", 0, &stride, where))
                return false;
            const qint64 size = m_bufferSizes.at(buffer);
            // The offset is tested first so that size - offset can't be negative. In a buffer of
            // 100 bytes, offset 90 leaves 10, so a length of 20 is refused as bytes 90 to 110.
            if (offset > size || length > size - offset)
                return fail(QStringLiteral("%1: bytes %2 to %3 lie outside buffers[%4] (%5 bytes)")
                                .arg(where.text()).arg(offset).arg(offset + length).arg(buffer).arg(size));
            m_viewLengths << length;
            // A stride of 0 stands for none given; accessors then takes the elements as packed.
            m_viewStrides << stride;
        }
        return true;
    }

    // Checks that the replacement indices and values of a sparse accessor lie within their views.
    // element is the size of one element of the accessor itself, as the values have its type.
    bool sparse(const Json &object, qint64 element, const Where &accessor)
    {
        const Where where = accessor.sub(".sparse");
        qint64 count = 0;
        if (!sizeOf(object, "count", 0, &count, where))
            return false;
        const Json *indices = objectMember(object, "indices");
        const Json *values = objectMember(object, "values");
        if (!indices)
            return fail(QStringLiteral("%1.indices is missing").arg(where.text()));
        if (!values)
            return fail(QStringLiteral("%1.values is missing").arg(where.text()));
        const Where indicesWhere = accessor.sub(".sparse.indices");
        const Where valuesWhere = accessor.sub(".sparse.values");
        int indicesView = -1, valuesView = -1;
        if (!indexOf(*indices, "bufferView", m_viewLengths.size(), &indicesView, indicesWhere, "bufferViews")
            || !indexOf(*values, "bufferView", m_viewLengths.size(), &valuesView, valuesWhere, "bufferViews"))
            return false;
        if (indicesView < 0)
            return fail(QStringLiteral("%1 has no bufferView").arg(indicesWhere.text()));
        if (valuesView < 0)
            return fail(QStringLiteral("%1 has no bufferView").arg(valuesWhere.text()));
        qint64 indicesOffset = 0, valuesOffset = 0, type = 0;
        // The default 5120 is a signed type, so leaving out componentType is refused below as soon
        // as there is an entry.
        if (!sizeOf(*indices, "byteOffset", 0, &indicesOffset, indicesWhere)
            || !sizeOf(*values, "byteOffset", 0, &valuesOffset, valuesWhere)
            || !sizeOf(*indices, "componentType", 5120, &type, indicesWhere))
            return false;
        // Stays 0 only when count is 0, and then fits returns before it divides by the element
        // size.
        int indexSize = 0;
        if (type == 5121 || type == 5123 || type == 5125)
            indexSize = GltfValidator::componentSize(type);
        else if (count > 0)
            return fail(QStringLiteral("%1.componentType %2 is not an unsigned integer type")
                            .arg(indicesWhere.text()).arg(type));
        // Both are read as packed arrays of count entries.
        const qint64 indicesLength = m_viewLengths.at(indicesView);
        // For example, 10 indices of type 5123 at offset 4 take 2 bytes each and need a view of at
        // least 24 bytes.
        if (!GltfValidator::fits(indicesOffset, count, indexSize, indexSize, indicesLength))
            return fail(QStringLiteral("%1: %2 lie outside bufferViews[%3] (%4 bytes)")
                            .arg(indicesWhere.text(), range(indicesOffset, count, indexSize, indexSize))
                            .arg(indicesView).arg(indicesLength));
        const qint64 valuesLength = m_viewLengths.at(valuesView);
        if (!GltfValidator::fits(valuesOffset, count, element, element, valuesLength))
            return fail(QStringLiteral("%1: %2 lie outside bufferViews[%3] (%4 bytes)")
                            .arg(valuesWhere.text(), range(valuesOffset, count, element, element))
                            .arg(valuesView).arg(valuesLength));
        return true;
    }

    // Checks that each accessor's elements lie within its view and records its count. It needs the
    // view tables complete.
    bool accessors()
    {
        for (rapidjson::SizeType i = 0; i < count("accessors"); ++i) {
            const Where where{"accessors", int(i)};
            const Json &accessor = at("accessors", i);
            if (!accessor.IsObject())
                return fail(QStringLiteral("%1 is not an object").arg(where.text()));
            qint64 type = 0, count = 0, offset = 0;
            if (!sizeOf(accessor, "componentType", 5120, &type, where) || !sizeOf(accessor, "count", 0, &count, where)
                || !sizeOf(accessor, "byteOffset", 0, &offset, where))
                return false;
            // Must be rejected when 0 before going on, since element is a divisor further down.
            const int componentSize = GltfValidator::componentSize(type);
            if (componentSize == 0)
                return fail(QStringLiteral("%1.componentType %2 is not a glTF component type").arg(where.text()).arg(type));
            // Type 5126 with "VEC3" gives 4 * 3 = 12 bytes; an accessor without componentType and
            // type gives 1.
            const qint64 element = qint64(componentSize) * components(text(accessor, "type"));
            int view = -1;
            if (!indexOf(accessor, "bufferView", m_viewLengths.size(), &view, where, "bufferViews"))
                return false;
            const Json *sparseValue = objectMember(accessor, "sparse");
            // An accessor may have no view. Without sparse data its count is then recorded with no
            // further check.
            if (view >= 0) {
                const qint64 stride = m_viewStrides.at(view) ? m_viewStrides.at(view) : element;
                const qint64 length = m_viewLengths.at(view);
                if (!GltfValidator::fits(offset, count, stride, element, length))
                    return fail(QStringLiteral("%1: %2 lie outside bufferViews[%3] (%4 bytes)")
                                    .arg(where.text(), range(offset, count, stride, element)).arg(view).arg(length));
            } else if (sparseValue && count > GltfValidator::maxZeroFill / element) {
                // With no view the elements under the sparse values are zeros that no file data
                // backs, so a few bytes of JSON could ask for any amount of memory. The limit is
                // divided by element rather than count multiplied, which could overflow.
                return fail(QStringLiteral("%1: %2 elements of zeros are more than this reads").arg(where.text()).arg(count));
            }
            // One entry for each accessor, in order, since accessorCount looks them up by the
            // file's index.
            m_accessorCounts << count;
            if (sparseValue && !sparse(*sparseValue, element, where))
                return false;
        }
        return true;
    }

    // assimp builds a node as often as it is listed as a child, and does so
    // recursively: a node listed twice in each of 30 levels is 2^30 nodes.
    // Loops it refuses itself; a tree deeper than GltfValidator::maxDepth would run its
    // recursion (and the loader's) out of stack.
    bool nodes()
    {
        const int n = int(count("nodes"));
        // Each node's one parent, or -1. Refusing a second parent leaves only trees and plain
        // loops, which is what lets the walk below go upwards along a single path.
        QVector<int> parents(n, -1);
        for (int i = 0; i < n; ++i) {
            const Json *children = arrayMember(at("nodes", rapidjson::SizeType(i)), "children");
            if (!children)
                continue;
            for (const Json &child : children->GetArray()) {
                if (!child.IsUint() || child.GetUint() >= unsigned(n))
                    continue; // assimp refuses such an index itself
                const int c = int(child.GetUint());
                // This catches a node listed twice by one parent as well as by two.
                if (parents.at(c) >= 0)
                    return fail(QStringLiteral("nodes[%1] is listed as a child more than once").arg(c));
                parents[c] = i;
            }
        }
        // Depths from the parents, each node walked once.
        QVector<int> depths(n, -1);
        // The nodes from i upwards whose depth isn't known yet, deepest first.
        QVector<int> path;
        for (int i = 0; i < n; ++i) {
            path.clear();
            int k = i;
            // Climbs until it passes a root (k is -1), meets a node of known depth or has gone too
            // far. In a loop neither of the first two happens, so the bound on path is what ends
            // the walk.
            while (k >= 0 && depths.at(k) < 0 && path.size() <= GltfValidator::maxDepth) {
                path << k;
                k = parents.at(k);
            }
            // Past a root this is -1, so that the root itself gets depth 0.
            int depth = k >= 0 ? depths.at(k) : -1;
            if (path.size() > GltfValidator::maxDepth || depth >= GltfValidator::maxDepth)
                return fail(QStringLiteral("nodes[%1] lies deeper than %2 levels or in a loop").arg(i).arg(GltfValidator::maxDepth));
            // Goes back down from the topmost node. If 0 is the parent of 1 and 1 of 2, starting
            // at 2 gives the path 2, 1, 0 and the depths 0 for node 0, 1 for node 1 and 2 for node
            // 2.
            for (int p = path.size() - 1; p >= 0; --p)
                depths[path.at(p)] = ++depth;
            // Each part can be within the limit and their sum beyond it: were the limit 100, 50
            // new nodes below one at depth 60 would reach 110.
            if (depth > GltfValidator::maxDepth)
                return fail(QStringLiteral("nodes[%1] lies deeper than %2 levels or in a loop").arg(i).arg(GltfValidator::maxDepth));
        }
        return true;
    }

    // assimp reads the key values of a cubic spline at 3 k + 1 of its output
    // and divides a morph weight output by the key count, checking neither.
    bool animations()
    {
        for (rapidjson::SizeType a = 0; a < count("animations"); ++a) {
            const Json &animation = at("animations", a);
            const Json *samplers = arrayMember(animation, "samplers");
            const Json *channels = arrayMember(animation, "channels");
            if (!samplers || !channels)
                continue;
            for (const Json &channel : channels->GetArray()) {
                const Json *s = member(channel, "sampler");
                if (!s || !s->IsUint() || s->GetUint() >= samplers->Size())
                    continue; // assimp skips the channel
                const Json &sampler = (*samplers)[s->GetUint()];
                const qint64 keys = accessorCount(sampler, "input");
                const qint64 values = accessorCount(sampler, "output");
                // -1 also comes from a sampler that isn't an object or names no known accessor.
                if (keys < 0 || values < 0 || keys > values)
                    continue; // assimp skips the channel
                const bool cubic = text(sampler, "interpolation") == "CUBICSPLINE";
                const Json *target = objectMember(channel, "target");
                const QByteArray path = target ? text(*target, "path") : QByteArray();
                const Where where{"animations", int(a), ".samplers", int(s->GetUint())};
                if (path == "weights") {
                    // Has to come before the next test, which divides by keys.
                    if (keys == 0)
                        return fail(QStringLiteral("%1: morph weights without keys").arg(where.text()));
                    if (cubic && values / keys < 2)
                        return fail(QStringLiteral("%1: a CUBICSPLINE output needs 3 values per key (%2 keys, %3 values)")
                                        .arg(where.text()).arg(keys).arg(values));
                } else if (cubic && keys > 0 && values < 3 * keys - 1) {
                    // The last value read, for k = keys - 1, is at 3 * keys - 2, so 3 * keys - 1
                    // values are the fewest that keep the reads inside. With 4 keys that is index
                    // 10 and 11 values.
                    return fail(QStringLiteral("%1: a CUBICSPLINE output needs 3 values per key (%2 keys, %3 values)")
                                    .arg(where.text()).arg(keys).arg(values));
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
        for (rapidjson::SizeType m = 0; m < count("meshes"); ++m) {
            const Json *primitives = arrayMember(at("meshes", m), "primitives");
            if (!primitives)
                continue;
            for (rapidjson::SizeType p = 0; p < primitives->Size(); ++p) {
                const Json &primitive = (*primitives)[p];
                const Where where{"meshes", int(m), ".primitives", int(p)};
                // glTF's default, separate triangles. The numbers tested below are 2 for a line
                // loop, 3 for a line strip, 5 for a triangle strip and 6 for a fan.
                qint64 mode = 4;
                if (!sizeOf(primitive, "mode", 4, &mode, where))
                    return false;
                // Being present is enough: an "indices" that names no accessor still makes the
                // primitive indexed, with a count of 0.
                const bool indexed = member(primitive, "indices") != nullptr;
                const Json *attributes = objectMember(primitive, "attributes");
                qint64 count = indexed ? accessorCount(primitive, "indices")
                                       : attributes ? accessorCount(*attributes, "POSITION") : 0;
                // An accessor that can't be read counts as no vertices, so a strip, loop or fan on
                // it is refused.
                count = qMax(count, qint64(0));
                if (mode == 2 && indexed)
                    return fail(QStringLiteral("%1: indexed line loops are not read").arg(where.text()));
                if ((mode == 2 || mode == 3) && count < 2)
                    return fail(QStringLiteral("%1: a line strip or loop needs 2 vertices or more (%2)")
                                    .arg(where.text()).arg(count));
                if ((mode == 5 && count < 2) || (mode == 6 && count < 3))
                    return fail(QStringLiteral("%1: a triangle strip or fan needs 3 vertices or more (%2)")
                                    .arg(where.text()).arg(count));
                // A morph target without positions leaves assimp 5.2 a morph
                // mesh without vertices, which its post-processing reads.
                if (const Json *targets = arrayMember(primitive, "targets")) {
                    for (rapidjson::SizeType t = 0; t < targets->Size(); ++t) {
                        // member gives nullptr for a target that isn't an object, so that is
                        // refused too.
                        const Json *position = member((*targets)[t], "POSITION");
                        if (!position || !position->IsUint())
                            return fail(QStringLiteral("%1.targets[%2] has no POSITION accessor, which the importer needs")
                                            .arg(where.text()).arg(t));
                    }
                }
            }
        }
        return true;
    }

    // assimp 5.2 reads a used skin's inverseBindMatrices without looking
    // whether the file gives them (they are optional in glTF): it crashes.
    bool skins()
    {
        // Goes through the nodes rather than the skins, so a skin that no node uses may lack its
        // matrices.
        const rapidjson::SizeType skinCount = count("skins");
        for (rapidjson::SizeType n = 0; n < count("nodes"); ++n) {
            const Json *skin = member(at("nodes", n), "skin");
            if (!skin || !skin->IsUint() || skin->GetUint() >= skinCount)
                continue;
            const Json *matrices = member(at("skins", skin->GetUint()), "inverseBindMatrices");
            if (!matrices || !matrices->IsUint())
                return fail(QStringLiteral("skins[%1] has no inverseBindMatrices, which the importer needs")
                                .arg(skin->GetUint()));
        }
        return true;
    }

    // The texture transforms of every material, wherever a texture is named
    // (assimp 5.2 takes offset and scale as two numbers unchecked).
    bool materials()
    {
        for (rapidjson::SizeType m = 0; m < count("materials"); ++m) {
            if (!textureTransforms(at("materials", m), QStringLiteral("materials[%1]").arg(m), 0))
                return false;
        }
        return true;
    }

    // Walks the objects below value and checks every KHR_texture_transform it meets. Arrays are
    // not entered, as they fail the IsObject test. For a base colour texture the path is
    // pbrMetallicRoughness, baseColorTexture, extensions, so the transform is found at depth 3.
    // where grows along the way for the message.
    bool textureTransforms(const Json &value, const QString &where, int depth)
    {
        // Materials nest a few levels; the depth bounds a deep file's walk.
        if (!value.IsObject() || depth > 8)
            return true;
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
            const QString inner = where + QLatin1Char('.') + QString::fromUtf8(it->name.GetString());
            if (std::strcmp(it->name.GetString(), "KHR_texture_transform") == 0 && it->value.IsObject()) {
                for (const char *key : {"offset", "scale"}) {
                    const Json *pair = member(it->value, key);
                    // offset and scale may each be absent, but one that is present needs at least
                    // two elements, the first two of them numbers.
                    if (pair && (!pair->IsArray() || pair->Size() < 2 || !(*pair)[0].IsNumber() || !(*pair)[1].IsNumber()))
                        return fail(QStringLiteral("%1.%2 is not two numbers").arg(inner, QLatin1String(key)));
                }
            } else if (!textureTransforms(it->value, inner, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // Only the header length of embedded images is checked, with the same limit as in dataUriSize;
    // images in separate files are passed over.
    bool images()
    {
        for (rapidjson::SizeType i = 0; i < count("images"); ++i) {
            const Json *uri = member(at("images", i), "uri");
            if (!uri || !uri->IsString() || std::strncmp(uri->GetString(), "data:", 5) != 0)
                continue;
            const char *comma = static_cast<const char *>(std::memchr(uri->GetString(), ',', uri->GetStringLength()));
            if (comma && comma - uri->GetString() > 119)
                return fail(QStringLiteral("images[%1].uri: the data URI's header is longer than 119 bytes").arg(i));
        }
        return true;
    }

    // Both are references, so the parsed file must outlive the Checker.
    const Json &m_json;
    const GltfValidator::Container &m_container;
    QString m_dir;
    // These four are indexed as the file's own arrays are: buffers, bufferViews (lengths and
    // strides) and accessors.
    QVector<qint64> m_bufferSizes;
    QVector<qint64> m_viewLengths;
    QVector<qint64> m_viewStrides;
    QVector<qint64> m_accessorCounts;
};

} // namespace

// The values stand in the class; before C++17 a static constant also needs a definition here
// wherever it is bound to a reference.
const qint64 GltfValidator::maxFileSize;
const qint64 GltfValidator::maxZeroFill;
const int GltfValidator::maxDepth;

// Does for Qt's JSON what Checker::sizeOf does for rapidjson's, but takes any whole number, so
// 12.0 passes here. On failure out is left as it was.
bool GltfValidator::size(const QJsonObject &object, const char *key, qint64 def, qint64 *out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        *out = def;
        return true;
    }
    // Written as !(number >= 0) so that a NaN would fail as well. The bound comes before the
    // conversion to qint64, which is undefined for a double out of range.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || !(number >= 0) || number > double(largestSize) || std::floor(number) != number)
        return false;
    *out = qint64(number);
    return true;
}

// Whether count elements, stride bytes apart, lie between offset and limit. It only subtracts and
// divides, so that large numbers from a file can't overflow. Sizes must not be negative, and
// element must not be 0 unless count is.
bool GltfValidator::fits(qint64 offset, qint64 count, qint64 stride, qint64 element, qint64 limit)
{
    if (offset > limit)
        return false;
    // An empty range still had to start within the limit.
    if (count == 0)
        return true;
    const qint64 room = limit - offset;
    if (element > room || count > room / element)
        return false;
    // With offset 4, 3 elements of 8 bytes, stride 12 and limit 36, room is 32 and (32 - 8) / 12 =
    // 2, which is just count - 1: the last element ends at byte 36.
    return stride == 0 || count - 1 <= (room - element) / stride;
}

// Bytes per number for glTF's component types; 0 marks an unknown one, which callers must refuse
// before they divide by it.
int GltfValidator::componentSize(qint64 type)
{
    switch (type) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5125: case 5126: return 4;
    default: return 0;
    }
}

// Separates the JSON text from the binary chunk. A file without the .glb magic is taken as JSON in
// full, whatever it holds; parse finds out whether it is.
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
    // Held as qint64, like the other lengths, so that adding to a 32-bit value from the file can't
    // wrap round.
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
    // Chunks start at multiples of 4: a JSON chunk of 101 bytes takes up 104, so the next chunk's
    // header is at 124.
    const qint64 binHeader = 20 + ((jsonLength + 3) & ~qint64(3));
    // No room for another chunk header is no error, there is just no binary chunk. As length is at
    // most size, passing this test also means that the 8 header bytes read next are in the file.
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

// Whether no array or object lies deeper than limit, walked without
// recursion.
static bool nestsWithin(const Json &root, int limit)
{
    // Each value waits with its depth, the root's being 0. Plain values are counted like arrays
    // and objects: in {"a":[1]} the number is at depth 2, so a limit of 1 refuses it.
    QVector<QPair<const Json *, int>> pending{qMakePair(&root, 0)};
    while (!pending.isEmpty()) {
        const auto top = pending.takeLast();
        if (top.second > limit)
            return false;
        if (top.first->IsArray()) {
            for (const Json &value : top.first->GetArray())
                pending.append(qMakePair(&value, top.second + 1));
        } else if (top.first->IsObject()) {
            for (const auto &m : top.first->GetObject())
                pending.append(qMakePair(&m.value, top.second + 1));
        }
    }
    return true;
}

// Fills parsed from the file's bytes. On failure parsed may be partly filled and is not meant to
// be checked.
bool GltfValidator::parse(const QByteArray &file, Parsed *parsed, QString *error)
{
    if (!split(file, &parsed->container, error))
        return false;
    // Parsed as assimp parses it, with the same library, so that the checks
    // see the members assimp will read: up to a NUL, the first of two
    // members of one name. Without recursion here; assimp's parser recurses,
    // so deep nesting is refused.
    // The values take about twice the text's size; rapidjson's default
    // blocks of 64 KiB make a large file's parse a third slower.
    const size_t block = size_t(qBound<qint64>(64 << 10, qint64(parsed->container.json.size()) * 2, 16 << 20));
    // Twice the text's size, but at least 64 KiB and at most 16 MiB: 1 MiB of text gets blocks of
    // 2 MiB, 100 MiB gets blocks of 16 MiB.
    parsed->pool.reset(new rapidjson::MemoryPoolAllocator<>(block));
    rapidjson::Document pooled(parsed->pool.data());
    pooled.Parse<rapidjson::kParseIterativeFlag>(parsed->container.json.constData());
    // Swap hands over the values, the allocator pointer and the parse result without copying. The
    // values live in parsed->pool, so the pool must last as long as the document is used.
    parsed->document.Swap(pooled);
    const rapidjson::Document &document = parsed->document;
    if (document.HasParseError()) {
        *error = QStringLiteral("JSON error at offset %1: %2")
                     .arg(document.GetErrorOffset())
                     .arg(QString::fromUtf8(rapidjson::GetParseError_En(document.GetParseError())));
        return false;
    }
    if (!document.IsObject()) {
        *error = QStringLiteral("the JSON text is not an object");
        return false;
    }
    // Comes after the parse, which is iterative and so copes with any depth itself.
    if (!nestsWithin(document, maxDepth)) {
        *error = QStringLiteral("the JSON text nests deeper than %1 levels").arg(maxDepth);
        return false;
    }
    return true;
}

// For a caller that goes on using the parsed document. dir is the folder that buffer uris are
// resolved against; when empty, a buffer in a separate file is refused.
bool GltfValidator::check(const Parsed &parsed, const QString &dir, QString *error)
{
    Checker checker(parsed.document, parsed.container, dir);
    if (checker.run())
        return true;
    *error = checker.error;
    return false;
}

bool GltfValidator::check(const QByteArray &file, const QString &dir, QString *error)
{
    Parsed parsed;
    // The && keeps check from seeing a document that failed to parse.
    return parse(file, &parsed, error) && check(parsed, dir, error);
}

// Looks at the kind and size of the file before opening it, since opening a FIFO could block.
bool GltfValidator::readFile(const QString &path, QByteArray *file, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    if (info.size() > maxFileSize) {
        *error = QStringLiteral("the file is larger than %1 bytes").arg(maxFileSize);
        return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    // The size checked, not the limit: read(n) allocates n bytes first.
    *file = in.read(info.size());
    return true;
}

bool GltfValidator::checkFile(const QString &path, QString *error)
{
    QByteArray file;
    // The file's own folder becomes the one its side files must lie in.
    return readFile(path, &file, error) && check(file, QFileInfo(path).absolutePath(), error);
}

// On success file is left open for reading, for the caller to use. It can hold fewer bytes than a
// buffer states, which buffers checks itself.
bool GltfValidator::openSideFile(const QString &uri, const QString &dir, QFile *file, QString *error)
{
    if (dir.isEmpty()) {
        *error = QStringLiteral("'%1' can't be read: the scene has no folder").arg(uri);
        return false;
    }
    const QFileInfo folder(dir);
    const QFileInfo info(dir + QLatin1Char('/') + uri);
    // Tested first because the canonical path used below is empty for a file that doesn't exist.
    if (!info.exists()) {
        *error = QStringLiteral("'%1' not found").arg(uri);
        return false;
    }
    // Canonical paths have ".." and links resolved, so a link that leads out of the folder is
    // refused as well. The slash at the end matters: without it "/scenes/ab/x.bin" would count as
    // inside "/scenes/a".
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
    // Opens the path that was compared with the folder, rather than the uri with its links and
    // "..".
    file->setFileName(info.canonicalFilePath());
    if (!file->open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("'%1' can't be read: %2").arg(uri, file->errorString());
        return false;
    }
    return true;
}
