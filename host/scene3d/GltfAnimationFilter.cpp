/*
 * Checks the animations of a parsed glTF document and, if a sampler or channel can't work, writes
 * a new copy of the file without it. The constructor runs checkAnimations() on the rapidjson tree;
 * a Faulty answer sends the raw bytes to filter(), which parses them again with Qt's JSON classes.
 * There a bad accessor takes out its sampler, a lost sampler takes out its channels, and an
 * animation left without channels goes as a whole. What was dropped is gathered in the notes and
 * flags, and m_data is filled only when something changed. The two passes must apply the same
 * tests.
 */
#include "GltfAnimationFilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include "GltfJson.h"

#include <cmath>
#include <limits>

namespace {

const quint32 GlbMagic = 0x46546C67;     // "glTF"
const quint32 GlbJsonChunk = 0x4E4F534A; // "JSON"

// The caller must have checked that four bytes exist at offset. Reading through a byte pointer
// works at unaligned offsets and gives the same number on a big-endian machine.
quint32 u32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + offset));
}

void putU32(QByteArray *data, quint32 value)
{
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    data->append(reinterpret_cast<const char *>(bytes), 4);
}

// An unnamed animation is shown by its index in the file, so the third one reads "#2".
QString animationLabel(const QJsonObject &animation, int index)
{
    const QString name = animation.value(QLatin1String("name")).toString();
    return name.isEmpty() ? QStringLiteral("#%1").arg(index) : QStringLiteral("'%1'").arg(name);
}

// Why the accessor can't give keys, or an empty text.
QString accessorFault(const QJsonArray &accessors, const QJsonValue &index)
{
    if (!index.isDouble())
        return QStringLiteral("no accessor");
    // A number that isn't whole, such as 1.5, also becomes -1 here and is reported as an accessor
    // that doesn't exist.
    const int i = index.toInt(-1);
    if (i < 0 || i >= accessors.size())
        return QStringLiteral("accessor %1 doesn't exist").arg(i);
    const QJsonValue count = accessors.at(i).toObject().value(QLatin1String("count"));
    if (!count.isDouble() || count.toDouble() < 1)
        return QStringLiteral("accessor %1 has count %2").arg(i).arg(count.toDouble());
    return QString();
}

using GltfJson::Json;
using GltfJson::arraySize;
using GltfJson::member;

// A whole number in int's range, as QJsonValue::toInt takes it; else def.
int wholeNumber(const Json *value, int def)
{
    if (!value || !value->IsNumber())
        return def;
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined. The test is written as a negated "inside" so that a NaN, which fails both
    // comparisons, gets def too. 3.0 gives 3, while 3.5 and 3e9 give def.
    const double number = value->GetDouble();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        || std::floor(number) != number)
        return def;
    return int(number);
}

// The yes-or-no twin of accessorFault(): a change to one has to be made in the other, or the quick
// check and the filter will disagree about a file.
bool accessorGivesKeys(const Json *accessors, const Json *index)
{
    if (!index || !index->IsNumber())
        return false;
    const int i = wholeNumber(index, -1);
    // The sign is tested before the cast to the unsigned SizeType, where -1 would turn into a huge
    // index.
    if (!accessors || i < 0 || rapidjson::SizeType(i) >= accessors->Size())
        return false;
    const Json *count = member((*accessors)[rapidjson::SizeType(i)], "count");
    return count && count->IsNumber() && count->GetDouble() >= 1;
}

// Whether some animation channel has to go: the same tests as the filter's
// below, on the parse the checks made, so that the common file (nothing to
// take out) never goes through a QJsonDocument.
enum class Check { Clean, Faulty };

// Stops at the first fault, since filter() finds them all again anyway. A fault missed here leaves
// the file as it is, because filter() then never runs; a false alarm costs only a second parse, as
// filter() decides for itself whether anything changed.
Check checkAnimations(const Json &document)
{
    const Json *animations = member(document, "animations");
    if (!animations || !animations->IsArray())
        return Check::Clean;
    const Json *accessors = member(document, "accessors");
    // A member of the wrong type counts as absent, which matches toArray() in filter() giving an
    // empty array for it.
    if (accessors && !accessors->IsArray())
        accessors = nullptr;
    const int nodeCount = int(arraySize(document, "nodes"));
    for (const Json &animation : animations->GetArray()) {
        const Json *samplers = member(animation, "samplers");
        if (samplers && !samplers->IsArray())
            samplers = nullptr;
        const int samplerCount = samplers ? int(samplers->Size()) : 0;
        // A bad sampler makes the file Faulty even when no channel uses it. This loop also has to
        // come before the channels: once it has passed, every sampler in range is good, so a
        // channel's sampler index needs only a range check.
        for (int s = 0; s < samplerCount; ++s) {
            const Json &sampler = (*samplers)[rapidjson::SizeType(s)];
            if (!accessorGivesKeys(accessors, member(sampler, "input"))
                || !accessorGivesKeys(accessors, member(sampler, "output")))
                return Check::Faulty;
        }
        const Json *channels = member(animation, "channels");
        if (!channels || !channels->IsArray())
            continue;
        for (const Json &channel : channels->GetArray()) {
            const int s = wholeNumber(member(channel, "sampler"), -1);
            const Json *target = member(channel, "target");
            const Json *node = target && target->IsObject() ? member(*target, "node") : nullptr;
            const int n = wholeNumber(node, -1);
            if (s < 0 || s >= samplerCount || !node || !node->IsNumber() || n < 0 || n >= nodeCount)
                return Check::Faulty;
        }
    }
    return Check::Clean;
}

} // namespace

// Both arguments must describe the same file, since the verdict comes from json but the new file
// is built from the bytes.
GltfAnimationFilter::GltfAnimationFilter(const QByteArray &file, const rapidjson::Value &json)
{
    if (checkAnimations(json) == Check::Faulty)
        filter(file);
}

void GltfAnimationFilter::filter(const QByteArray &data)
{
    // The 20 bytes are the 12-byte GLB header plus the length and type of the first chunk. Having
    // them makes the reads at 12 and 16 valid and keeps data.size() - 20 from going negative.
    const bool glb = data.size() >= 20 && u32(data, 0) == GlbMagic;
    QByteArray json;
    int jsonEnd = 0;
    if (glb) {
        const quint32 length = u32(data, 12);
        // Returning here leaves m_changed false, so the caller goes on with the file it has. The
        // length check also guarantees that the casts to int below can't overflow.
        if (u32(data, 16) != GlbJsonChunk || length > quint32(data.size() - 20))
            return;
        json = data.mid(20, int(length));
        jsonEnd = 20 + int(length);
    } else {
        json = data;
    }
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (!document.isObject())
        return;
    QJsonObject root = document.object();
    const QJsonArray accessors = root.value(QLatin1String("accessors")).toArray();
    const int nodeCount = root.value(QLatin1String("nodes")).toArray().size();
    const QJsonArray animations = root.value(QLatin1String("animations")).toArray();
    QJsonArray kept;
    // The index a is the animation's place in the file; m_removed and the labels use it, not the
    // place in kept, which shifts once an animation is dropped.
    for (int a = 0; a < animations.size(); ++a) {
        QJsonObject animation = animations.at(a).toObject();
        const QString label = animationLabel(animation, a);
        const QJsonArray samplers = animation.value(QLatin1String("samplers")).toArray();
        const QJsonArray channels = animation.value(QLatin1String("channels")).toArray();
        // Samplers that give keys keep their place; the others go, and the
        // channels are renumbered to match.
        QVector<int> samplerIndex(samplers.size(), -1);
        QJsonArray goodSamplers;
        QStringList samplerFaults;
        for (int s = 0; s < samplers.size(); ++s) {
            const QJsonObject sampler = samplers.at(s).toObject();
            QString fault = accessorFault(accessors, sampler.value(QLatin1String("input")));
            // The output is looked at only when the input is good, so a sampler gets one text at
            // most.
            if (fault.isEmpty())
                fault = accessorFault(accessors, sampler.value(QLatin1String("output")));
            if (!fault.isEmpty()) {
                samplerFaults << QStringLiteral("sampler %1: %2").arg(s).arg(fault);
                continue;
            }
            // With three samplers of which the middle one is bad, samplerIndex ends as 0, -1, 1: a
            // channel that used sampler 2 now points to 1, and one that used sampler 1 is dropped.
            samplerIndex[s] = goodSamplers.size();
            goodSamplers.append(sampler);
        }
        QJsonArray goodChannels;
        int dropped = 0;
        for (int c = 0; c < channels.size(); ++c) {
            QJsonObject channel = channels.at(c).toObject();
            const int s = channel.value(QLatin1String("sampler")).toInt(-1);
            const QJsonValue node = channel.value(QLatin1String("target")).toObject().value(QLatin1String("node"));
            const int n = node.toInt(-1);
            // The range tests on s must stay ahead of samplerIndex.at(s), which needs a valid
            // index.
            if (s < 0 || s >= samplers.size() || samplerIndex.at(s) < 0 || !node.isDouble() || n < 0
                || n >= nodeCount) {
                // A channel dropped because its sampler went gets no text of its own, as the
                // sampler's fault is already listed.
                if (s >= 0 && s < samplers.size() && samplerIndex.at(s) >= 0)
                    samplerFaults << QStringLiteral("channel %1: no target node %2").arg(c).arg(n);
                else if (s < 0 || s >= samplers.size())
                    samplerFaults << QStringLiteral("channel %1: sampler %2 doesn't exist").arg(c).arg(s);
                ++dropped;
                continue;
            }
            channel.insert(QLatin1String("sampler"), samplerIndex.at(s));
            goodChannels.append(channel);
        }
        if (samplerFaults.isEmpty() && dropped == 0) {
            kept.append(animation);
            continue;
        }
        // Also reached with dropped at 0, when only samplers that no channel uses were bad.
        m_changed = true;
        samplerFaults.removeDuplicates();
        // glTF requires at least one channel in an animation, so an emptied one can't stay.
        if (goodChannels.isEmpty()) {
            m_removed.insert(a);
            m_notes << QStringLiteral("animation %1 left out (%2)").arg(label, samplerFaults.join(QLatin1String(", ")));
            continue;
        }
        m_channelsRemoved = true;
        m_notes << QStringLiteral("animation %1: %2 of %3 channels left out (%4)")
                       .arg(label).arg(dropped).arg(channels.size()).arg(samplerFaults.join(QLatin1String(", ")));
        // Samplers and channels have to be replaced together, because the new channel indices fit
        // only the shortened sampler list. Other members, such as the name, stay.
        animation.insert(QLatin1String("samplers"), goodSamplers);
        animation.insert(QLatin1String("channels"), goodChannels);
        kept.append(animation);
    }
    if (!m_changed)
        return;
    // glTF doesn't allow an empty top-level array, so the member goes when no animation is left.
    if (kept.isEmpty())
        root.remove(QLatin1String("animations"));
    else
        root.insert(QLatin1String("animations"), kept);
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (!glb) {
        m_data = text;
        return;
    }
    // The JSON chunk is padded with spaces to four bytes; the chunks after
    // it (the binary buffer) are kept as they are.
    while (text.size() % 4)
        text.append(' ');
    // Starts at the header of the chunk after the JSON, or is empty when there is none.
    const QByteArray rest = data.mid(jsonEnd);
    m_data.reserve(20 + text.size() + rest.size());
    putU32(&m_data, GlbMagic);
    putU32(&m_data, u32(data, 4));
    // The total length covers the 12-byte header, the 8-byte chunk header, the padded JSON and the
    // rest: 1001 bytes of JSON are padded to 1004, and with 508 bytes after them the file is 1532
    // long. It must be written after the padding, as must the chunk length below.
    putU32(&m_data, quint32(20 + text.size() + rest.size()));
    putU32(&m_data, quint32(text.size()));
    putU32(&m_data, GlbJsonChunk);
    m_data.append(text);
    m_data.append(rest);
}
