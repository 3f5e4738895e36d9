#include "FormatChecks.h"

#include <cstring>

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
qulonglong leadingNumber(const QByteArray &text)
{
    qulonglong value = 0;
    int i = 0;
    while (i < text.size() && isSpace(text.at(i)))
        ++i;
    for (; i < text.size() && text.at(i) >= '0' && text.at(i) <= '9'; ++i) {
        value = value * 10 + qulonglong(text.at(i) - '0');
        if (value > 0xffffffffULL)
            return value;
    }
    return value;
}

// The text with comments and CDATA sections blanked out (same length).
QByteArray withoutComments(const QByteArray &file)
{
    QByteArray text = file;
    const struct { const char *open; const char *close; } kinds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}};
    for (const auto &kind : kinds) {
        const int openSize = int(std::strlen(kind.open));
        const int closeSize = int(std::strlen(kind.close));
        for (int at = text.indexOf(kind.open); at >= 0; at = text.indexOf(kind.open, at)) {
            int end = text.indexOf(kind.close, at + openSize);
            end = end < 0 ? text.size() : end + closeSize;
            for (int i = at; i < end; ++i)
                text[i] = ' ';
        }
    }
    return text;
}

// The value of an attribute in the text of a start tag, empty when absent.
QByteArray attribute(const QByteArray &tag, const char *name)
{
    const QByteArray key(name);
    for (int at = tag.indexOf(key); at >= 0; at = tag.indexOf(key, at + 1)) {
        if (at > 0 && !isSpace(tag.at(at - 1)))
            continue;
        int i = at + key.size();
        while (i < tag.size() && isSpace(tag.at(i)))
            ++i;
        if (i >= tag.size() || tag.at(i) != '=')
            continue;
        ++i;
        while (i < tag.size() && isSpace(tag.at(i)))
            ++i;
        if (i >= tag.size() || (tag.at(i) != '"' && tag.at(i) != '\''))
            return QByteArray();
        const int end = tag.indexOf(tag.at(i), i + 1);
        return end < 0 ? QByteArray() : tag.mid(i + 1, end - i - 1);
    }
    return QByteArray();
}

// The id of the last <geometry> that starts before offset.
QString geometryBefore(const QByteArray &text, int offset)
{
    const int at = text.lastIndexOf("<geometry", offset);
    if (at < 0)
        return QString();
    const int end = text.indexOf('>', at);
    return QString::fromUtf8(attribute(text.mid(at + 9, end < 0 ? -1 : end - at - 9), "id"));
}

} // namespace

namespace FormatChecks {

bool checkFbx(const QByteArray &file, QString *error)
{
    if (file.startsWith("Kaydara FBX Binary"))
        return true;
    static const QByteArray key("Content:");
    for (int at = file.indexOf(key); at >= 0; at = file.indexOf(key, at + key.size())) {
        // The key "Content" as assimp's tokenizer finds it: wherever a token
        // starts, also after others on the line, but not in a comment (";"
        // to the end of the line) or a quoted text.
        if (at > 0 && !isSpace(file.at(at - 1)) && file.at(at - 1) != '{' && file.at(at - 1) != '}'
            && file.at(at - 1) != ',')
            continue;
        bool quoted = false, comment = false;
        for (int c = file.lastIndexOf('\n', at) + 1; c < at && !comment; ++c) {
            if (file.at(c) == '"')
                quoted = !quoted;
            else if (file.at(c) == ';' && !quoted)
                comment = true;
        }
        if (comment || quoted)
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
    // A scan of the text rather than an XML parse: assimp's XML parser
    // takes much that a strict one refuses (an unknown encoding, a stray
    // "&"), and the check must see what assimp sees. Comments and CDATA
    // sections are passed over, as parsers do.
    const QByteArray text = withoutComments(file);
    static const QByteArray open("<polygons");
    for (int at = text.indexOf(open); at >= 0; at = text.indexOf(open, at + open.size())) {
        const int after = at + open.size();
        if (after >= text.size() || !(isSpace(text.at(after)) || text.at(after) == '>' || text.at(after) == '/'))
            continue;
        const int tagEnd = text.indexOf('>', after);
        if (tagEnd < 0)
            break;
        const QByteArray tag = text.mid(after, tagEnd - after);
        const qulonglong count = leadingNumber(attribute(tag, "count"));
        qulonglong lists = 0;
        int close = tagEnd;
        if (!tag.endsWith('/')) {
            close = text.indexOf("</polygons", tagEnd);
            if (close < 0)
                close = text.size();
            for (int p = text.indexOf("<p", tagEnd); p >= 0 && p < close; p = text.indexOf("<p", p + 2)) {
                const char next = p + 2 < text.size() ? text.at(p + 2) : '\0';
                if (isSpace(next) || next == '>' || next == '/')
                    ++lists;
            }
        }
        if (count != lists) {
            *error = QStringLiteral("<polygons> of geometry '%1' has count %2 but %3 <p> lists")
                         .arg(geometryBefore(text, at)).arg(count).arg(lists);
            return false;
        }
        at = close;
    }
    return true;
}

} // namespace FormatChecks
