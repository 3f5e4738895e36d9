#include "FormatChecks.h"

#include <QXmlStreamReader>
#include <QVector>

namespace {

bool isBase64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The name of the object whose body holds offset: the quoted text of the
// last "Type: id, "Name", ..." line before it, as far as it can be told.
QString objectBefore(const QByteArray &file, int offset)
{
    // "Video:" at the start of a line, not the "Video::" of a name.
    int video = file.lastIndexOf("Video:", offset);
    while (video > 0 && !isSpace(file.at(video - 1)))
        video = file.lastIndexOf("Video:", video - 1);
    if (video < 0)
        return QStringLiteral("an object");
    const int open = file.indexOf('"', video);
    const int close = open < 0 ? -1 : file.indexOf('"', open + 1);
    if (open < 0 || close < 0 || close > offset)
        return QStringLiteral("a Video");
    return QStringLiteral("'%1'").arg(QString::fromUtf8(file.mid(open + 1, close - open - 1)));
}

// The leading decimal digits of text as an unsigned number, as assimp reads
// attribute numbers (0 when there are none).
qulonglong leadingNumber(const QStringRef &text)
{
    qulonglong value = 0;
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + qulonglong(text.at(i).unicode() - '0');
        if (value > 0xffffffffULL)
            return value;
    }
    return value;
}

} // namespace

namespace FormatChecks {

bool checkFbx(const QByteArray &file, QString *error)
{
    if (file.startsWith("Kaydara FBX Binary"))
        return true;
    static const QByteArray key("Content:");
    for (int at = file.indexOf(key); at >= 0; at = file.indexOf(key, at + key.size())) {
        // A comment line (";") is no content.
        const int lineStart = file.lastIndexOf('\n', at) + 1;
        int first = lineStart;
        while (first < at && isSpace(file.at(first)))
            ++first;
        if (first != at)
            continue;
        // Content: , "...", "..." (the data may be split into several
        // quoted parts, also over several lines).
        int i = at + key.size();
        for (;;) {
            while (i < file.size() && (isSpace(file.at(i)) || file.at(i) == ','))
                ++i;
            if (i >= file.size() || file.at(i) != '"')
                break;
            const int begin = i + 1;
            const int end = file.indexOf('"', begin);
            if (end < 0)
                break; // an unclosed text: assimp's tokenizer refuses it
            int padding = 0;
            for (int c = begin; c < end; ++c) {
                const char ch = file.at(c);
                const bool ok = padding == 0 ? isBase64(ch) || (ch == '=' && c >= end - 2) : ch == '=';
                if (ch == '=')
                    ++padding;
                if (!ok) {
                    *error = QStringLiteral("the embedded content of %1 is not base64 (byte %2 of the file)")
                                 .arg(objectBefore(file, at)).arg(c);
                    return false;
                }
            }
            i = end + 1;
        }
    }
    return true;
}

bool checkCollada(const QByteArray &file, QString *error)
{
    QXmlStreamReader xml(file);
    QString geometry;
    // Open <polygons> elements: their count, the <p> lists seen, the depth.
    struct Polygons
    {
        qulonglong count;
        qulonglong lists;
        int depth;
    };
    QVector<Polygons> open;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QStringRef name = xml.name();
            if (name == QLatin1String("geometry")) {
                geometry = xml.attributes().value(QLatin1String("id")).toString();
            } else if (name == QLatin1String("polygons")) {
                open.append({leadingNumber(xml.attributes().value(QLatin1String("count"))), 0, depth});
            } else if (name == QLatin1String("p") && !open.isEmpty() && open.last().depth == depth - 1) {
                ++open.last().lists;
            }
        } else if (xml.isEndElement()) {
            if (!open.isEmpty() && open.last().depth == depth) {
                const Polygons polygons = open.takeLast();
                if (polygons.count != polygons.lists) {
                    *error = QStringLiteral("<polygons> of geometry '%1' has count %2 but %3 <p> lists")
                                 .arg(geometry).arg(polygons.count).arg(polygons.lists);
                    return false;
                }
            }
            --depth;
        }
    }
    return true;
}

} // namespace FormatChecks
