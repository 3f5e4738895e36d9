/*
 * Turns OSC packets into messages and a message into a packet. parse() hands the bytes to
 * parsePacket(), which reads a plain message with parseMessage() or calls itself for each element
 * of a bundle, gathering the messages in one list in packet order. The read helpers share an
 * offset, which they move past what they read only when the read succeeds. encode() goes the other
 * way through the append helpers and writes a single message, never a bundle.
 */
#include "Osc.h"

#include <QtEndian>

#include <cstring>

namespace {

// Nested bundles deeper than this are refused; a packet cannot hold many.
const int MaxBundleDepth = 4;
// Messages in one packet, bundles included.
const int MaxMessages = 64;

// Rounds up to a multiple of four: 5 gives (5 + 3) & ~3 = 8, and 8 stays 8.
int padded(int size)
{
    return (size + 3) & ~3;
}

// An OSC string at offset: NUL-terminated, padded to four bytes.
bool readString(const QByteArray &data, int *offset, QString *text)
{
    const int end = data.indexOf('\0', *offset);
    if (end < 0)
        return false;
    *text = QString::fromUtf8(data.constData() + *offset, end - *offset);
    // The closing NUL counts too: "/a" takes padded(3) = 4 bytes, but "/abc" takes padded(5) = 8.
    const int next = *offset + padded(end - *offset + 1);
    if (next > data.size())
        return false;
    *offset = next;
    return true;
}

bool readInt32(const QByteArray &data, int *offset, qint32 *value)
{
    if (*offset + 4 > data.size())
        return false;
    *value = qFromBigEndian<qint32>(data.constData() + *offset);
    *offset += 4;
    return true;
}

bool parseMessage(const QByteArray &data, Osc::Message *message, QString *error)
{
    int offset = 0;
    if (!readString(data, &offset, &message->address) || !message->address.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("the address is not an OSC address");
        return false;
    }
    if (offset == data.size())
        return true; // an old sender without a type tag string: no arguments
    QString tags;
    if (!readString(data, &offset, &tags) || !tags.startsWith(QLatin1Char(','))) {
        *error = QStringLiteral("no type tags");
        return false;
    }
    // Starts at 1 to skip the comma. In the switch, continue means that the argument was read,
    // while break falls out to the "end early" error below it, so a new case must end its good
    // path with continue.
    for (int i = 1; i < tags.size(); ++i) {
        const char tag = tags.at(i).toLatin1();
        switch (tag) {
        case 'i': {
            qint32 value;
            if (!readInt32(data, &offset, &value))
                break;
            message->arguments << int(value);
            continue;
        }
        case 'f': {
            qint32 bits;
            if (!readInt32(data, &offset, &bits))
                break;
            float value;
            // The four bytes were read as an integer to get their order right; copying the bits
            // keeps the float, where a cast would convert the number.
            std::memcpy(&value, &bits, sizeof value);
            message->arguments << double(value);
            continue;
        }
        case 's':
        case 'S': {
            QString text;
            if (!readString(data, &offset, &text))
                break;
            message->arguments << text;
            continue;
        }
        case 'b': {
            qint32 size;
            // The size leaves out the padding, but the padding has to be in the packet as well: a
            // blob of 5 bytes needs 8.
            if (!readInt32(data, &offset, &size) || size < 0 || offset + padded(size) > data.size())
                break;
            message->arguments << data.mid(offset, size);
            offset += padded(size);
            continue;
        }
        case 'T':
            message->arguments << true;
            continue;
        case 'F':
            message->arguments << false;
            continue;
        case 'N':
            message->arguments << QVariant();
            continue;
        default:
            *error = QStringLiteral("unsupported argument type '%1'").arg(QLatin1Char(tag));
            return false;
        }
        *error = QStringLiteral("the arguments end early");
        return false;
    }
    return true;
}

bool parsePacket(const QByteArray &data, int depth, QVector<Osc::Message> *messages, QString *error)
{
    if (data.size() % 4 != 0 || data.isEmpty()) {
        *error = QStringLiteral("the packet's size is not a multiple of four bytes");
        return false;
    }
    if (!data.startsWith("#bundle")) {
        Osc::Message message;
        if (!parseMessage(data, &message, error))
            return false;
        // Nested bundles append to the same list, so the limit holds for the whole packet: the
        // 64th message is kept, the 65th refuses the packet.
        if (messages->size() >= MaxMessages) {
            *error = QStringLiteral("more than %1 messages in one packet").arg(MaxMessages);
            return false;
        }
        messages->append(message);
        return true;
    }
    // The outermost bundle has depth 0, so depths 0 to 3 are read and a fifth level is refused.
    if (depth >= MaxBundleDepth) {
        *error = QStringLiteral("bundles nested too deep");
        return false;
    }
    int offset = 16; // "#bundle\0" and the time tag
    if (data.size() < offset) {
        *error = QStringLiteral("a bundle without its time tag");
        return false;
    }
    while (offset < data.size()) {
        qint32 size;
        // readInt32() has moved offset past the size field, so offset + size is the element's end.
        // An empty element is refused, while a bundle of just 16 bytes skips the loop and gives no
        // messages.
        if (!readInt32(data, &offset, &size) || size <= 0 || offset + size > data.size()) {
            *error = QStringLiteral("a bundle element runs past the packet");
            return false;
        }
        if (!parsePacket(data.mid(offset, size), depth + 1, messages, error))
            return false;
        offset += size;
    }
    return true;
}

void appendString(QByteArray *data, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    data->append(bytes);
    data->append(QByteArray(padded(bytes.size() + 1) - bytes.size(), '\0'));
}

void appendInt32(QByteArray *data, qint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    data->append(bytes, 4);
}

} // namespace

namespace Osc {

bool parse(const QByteArray &packet, QVector<Message> *messages, QString *error)
{
    messages->clear();
    QString reason;
    if (parsePacket(packet, 0, messages, &reason))
        return true;
    // Drops the messages read before the bad element, so that the caller never gets part of a
    // packet.
    messages->clear();
    if (error)
        *error = reason;
    return false;
}

QByteArray encode(const QString &address, const QVariantList &arguments)
{
    QByteArray tags(",");
    QByteArray body;
    for (const QVariant &argument : arguments) {
        // The cast lets QMetaType::Float, which is not a QVariant::Type value, stand among the
        // cases.
        switch (int(argument.type())) {
        case QVariant::Bool:
            tags += argument.toBool() ? 'T' : 'F';
            break;
        case QVariant::Int:
        case QVariant::UInt:
        case QVariant::LongLong:
            tags += 'i';
            appendInt32(&body, qint32(argument.toLongLong()));
            break;
        case QVariant::Double:
        case QMetaType::Float: {
            tags += 'f';
            const float value = argument.toFloat();
            qint32 bits;
            std::memcpy(&bits, &value, sizeof bits);
            appendInt32(&body, bits);
            break;
        }
        default:
            tags += 's';
            appendString(&body, argument.toString());
            break;
        }
    }
    // The tags go before the arguments but are complete only after the loop, hence the separate
    // body. The int 1 sent to "/a" gives "/a" and ",i", padded to four bytes each, then 00 00 00
    // 01: 12 bytes.
    QByteArray data;
    appendString(&data, address);
    appendString(&data, QString::fromLatin1(tags));
    return data + body;
}

} // namespace Osc
