/*
 * Parses an FBX file, binary or ASCII, into one tree of named elements and then pulls the cameras
 * out of it. parse() picks the reader by the first bytes; both append to m_root, and a failure
 * there sets m_error and skips the cameras. readCameras() merges the defaults with each camera's
 * own values, then follows the connections to file the result under its model's name, by which
 * camera() finds it.
 */
#include "FbxFile.h"

#include <QFile>
#include <QtEndian>
#include <QtMath>

namespace {

const char BinaryMagic[] = "Kaydara FBX Binary  ";

// Reads little-endian values from the binary form, never past its end.
class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray &data) : m_data(data) {}

    // Failure is sticky: after one bad read the later reads return default values and move
    // nothing, so callers can read several fields and test once.
    bool ok() const { return m_ok; }
    quint64 pos() const { return m_pos; }
    quint64 size() const { return quint64(m_data.size()); }
    void seek(quint64 pos)
    {
        if (pos > size())
            m_ok = false;
        else
            m_pos = pos;
    }
    template <typename T> T read()
    {
        if (!m_ok || m_pos + sizeof(T) > size()) {
            m_ok = false;
            return T();
        }
        T value = qFromLittleEndian<T>(reinterpret_cast<const uchar *>(m_data.constData() + m_pos));
        m_pos += sizeof(T);
        return value;
    }
    QByteArray bytes(quint64 n)
    {
        // m_pos stays at or below size(), so the subtraction cannot wrap, whereas m_pos + n could
        // for a huge n.
        if (!m_ok || n > size() - m_pos) {
            m_ok = false;
            return QByteArray();
        }
        QByteArray result = m_data.mid(int(m_pos), int(n));
        m_pos += n;
        return result;
    }

private:
    const QByteArray &m_data;
    quint64 m_pos = 0;
    bool m_ok = true;
};

// Reads one element and, by recursion, its children. Returns false on malformed data; true with
// isNull set means the zero record that closes a list, and element is then left untouched. wide
// selects 64-bit header fields instead of 32-bit ones.
bool readBinaryElement(BinaryReader &in, bool wide, int depth, FbxFile::Element *element, bool *isNull)
{
    // end is an offset from the start of the data, not a length, while listLength counts the bytes
    // of the values after the name.
    const quint64 end = wide ? in.read<quint64>() : in.read<quint32>();
    const quint64 count = wide ? in.read<quint64>() : in.read<quint32>();
    const quint64 listLength = wide ? in.read<quint64>() : in.read<quint32>();
    const quint8 nameLength = in.read<quint8>();
    if (!in.ok())
        return false;
    *isNull = end == 0;
    if (*isNull)
        return true;
    // An element must end ahead of the current position and inside the data, and the depth limit
    // bounds the recursion.
    if (end > in.size() || end <= in.pos() || depth > 64)
        return false;
    element->name = in.bytes(nameLength);
    const quint64 valuesEnd = in.pos() + listLength;
    for (quint64 i = 0; i < count && in.ok() && in.pos() < valuesEnd; ++i) {
        const char type = char(in.read<quint8>());
        switch (type) {
        case 'Y': element->values << int(in.read<qint16>()); break;
        case 'C': element->values << bool(in.read<quint8>()); break;
        case 'I': element->values << in.read<qint32>(); break;
        case 'F': element->values << double(in.read<float>()); break;
        case 'D': element->values << in.read<double>(); break;
        case 'L': element->values << in.read<qint64>(); break;
        case 'S':
        case 'R': {
            const QByteArray text = in.bytes(in.read<quint32>());
            // Raw data is stepped over but still adds an empty value, so later values keep their
            // positions in the list.
            element->values << (type == 'S' ? QVariant(text) : QVariant());
            break;
        }
        case 'f': case 'd': case 'l': case 'i': case 'b': {
            // Only the third field, the byte count, is needed to step over the array; its content
            // is not decoded.
            in.read<quint32>(); // array length
            in.read<quint32>(); // encoding
            in.bytes(in.read<quint32>());
            element->values << QVariant();
            break;
        }
        default:
            return false;
        }
    }
    // The stated list length decides where the children start, even when fewer values were read.
    in.seek(valuesEnd);
    while (in.ok() && in.pos() < end) {
        FbxFile::Element child;
        bool childNull = false;
        if (!readBinaryElement(in, wide, depth + 1, &child, &childNull))
            return false;
        if (childNull)
            break;
        element->children.append(child);
    }
    in.seek(end);
    return in.ok();
}

// The ASCII form: "Name: value, value {" lines, ";" comments.
class AsciiReader
{
public:
    explicit AsciiReader(const QByteArray &data) : m_data(data) {}

    enum Kind { End, Word, String, Colon, Comma, Open, Close, Newline };

    // Skips blanks and comments, then returns one token. text is written for String and Word and
    // keeps its old content otherwise. A newline is a token of its own because it can end a value
    // list.
    Kind next(QByteArray *text)
    {
        while (m_pos < m_data.size()) {
            const char c = m_data.at(m_pos);
            if (c == ';') {
                while (m_pos < m_data.size() && m_data.at(m_pos) != '\n')
                    ++m_pos;
            } else if (c == '\n') {
                ++m_pos;
                return Newline;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else {
                break;
            }
        }
        if (m_pos >= m_data.size())
            return End;
        const char c = m_data.at(m_pos++);
        switch (c) {
        case ':': return Colon;
        case ',': return Comma;
        case '{': return Open;
        case '}': return Close;
        case '"': {
            const int start = m_pos;
            while (m_pos < m_data.size() && m_data.at(m_pos) != '"')
                ++m_pos;
            *text = m_data.mid(start, m_pos - start);
            ++m_pos;
            return String;
        }
        default: {
            const int start = m_pos - 1;
            while (m_pos < m_data.size() && !strchr(" \t\r\n:,{}\";", m_data.at(m_pos)))
                ++m_pos;
            *text = m_data.mid(start, m_pos - start);
            return Word;
        }
        }
    }

    // The children of the current element up to its "}" (or the end).
    bool readChildren(QVector<FbxFile::Element> *children, int depth)
    {
        if (depth > 64)
            return false;
        QByteArray text;
        for (;;) {
            Kind kind = next(&text);
            while (kind == Newline)
                kind = next(&text);
            // Running out of data is a proper end at the top level alone, and a closing brace only
            // below it.
            if (kind == End)
                return depth == 0;
            if (kind == Close)
                return depth > 0;
            if (kind != Word)
                return false;
            FbxFile::Element element;
            element.name = text;
            if (next(&text) != Colon)
                return false;
            // A value list goes on over a line break that follows a comma.
            bool afterComma = false;
            for (;;) {
                kind = next(&text);
                if (kind == Newline) {
                    // For example, "a: 1," followed by a line with "2" gives the values 1 and 2;
                    // without the trailing comma the list ends at the break.
                    if (afterComma)
                        continue;
                    break;
                }
                if (kind == End || kind == Close)
                    return false;
                if (kind == Open) {
                    if (!readChildren(&element.children, depth + 1))
                        return false;
                    break;
                }
                if (kind == Comma) {
                    afterComma = true;
                    continue;
                }
                afterComma = false;
                if (kind == String) {
                    element.values << QVariant(text);
                } else {
                    bool isNumber = false;
                    // Integers are tried first to keep 64-bit object ids exact, which a double
                    // cannot do beyond 2^53: 12 becomes a qint64, 12.5 a double, and a bare word
                    // such as Y stays text.
                    const qint64 integer = text.toLongLong(&isNumber);
                    if (isNumber) {
                        element.values << integer;
                    } else {
                        const double real = text.toDouble(&isNumber);
                        element.values << (isNumber ? QVariant(real) : QVariant(text));
                    }
                }
            }
            children->append(element);
        }
    }

private:
    const QByteArray &m_data;
    int m_pos = 0;
};

// "Camera\0\1Model" (binary) or "Model::Camera" (ASCII): the object's name.
QString objectName(const QVariant &value)
{
    const QByteArray text = value.toByteArray();
    // The length is given explicitly because the pattern starts with a zero byte, which would end
    // a plain C string.
    const int binary = text.indexOf(QByteArray("\x00\x01", 2));
    if (binary >= 0)
        return QString::fromUtf8(text.left(binary));
    const int ascii = text.indexOf("::");
    return QString::fromUtf8(ascii >= 0 ? text.mid(ascii + 2) : text);
}

using Properties = QHash<QByteArray, QVariant>;

// "P" entries of a Properties70 block: name, type, label, flags, value...
void readProperties(const FbxFile::Element *block, Properties *properties)
{
    if (!block)
        return;
    for (const FbxFile::Element &p : block->children) {
        // Inserting replaces an existing key, so calling this on a filled hash overlays the new
        // values and keeps the others. Entries with fewer than five fields are ignored.
        if (p.name == "P" && p.values.size() >= 5)
            properties->insert(p.values.at(0).toByteArray(), p.values.at(4));
    }
}

} // namespace

// Returns the first direct child of that name, or null. The pointer refers into children, so
// changing that list can invalidate it.
const FbxFile::Element *FbxFile::Element::child(const char *name) const
{
    for (const Element &element : children) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

FbxFile::FbxFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return;
    }
    parse(file.readAll());
}

FbxFile FbxFile::fromData(const QByteArray &data)
{
    FbxFile file;
    file.parse(data);
    return file;
}

void FbxFile::parse(const QByteArray &data)
{
    const bool ok = data.startsWith(BinaryMagic) ? parseBinary(data) : parseAscii(data);
    if (!ok) {
        m_error = QStringLiteral("not a readable FBX file");
        return;
    }
    readCameras();
}

bool FbxFile::parseBinary(const QByteArray &data)
{
    BinaryReader in(data);
    // The version number is read at byte 23 and decides the field width: 7400 means 32-bit element
    // headers, 7500 means 64-bit ones.
    in.seek(23);
    const quint32 version = in.read<quint32>();
    const bool wide = version >= 7500;
    while (in.ok() && in.pos() < in.size()) {
        Element element;
        bool isNull = false;
        if (!readBinaryElement(in, wide, 0, &element, &isNull))
            return false;
        // A null record ends the top-level list; bytes after it are not read.
        if (isNull)
            break;
        m_root.children.append(element);
    }
    return in.ok();
}

bool FbxFile::parseAscii(const QByteArray &data)
{
    AsciiReader in(data);
    return in.readChildren(&m_root.children, 0);
}

void FbxFile::readCameras()
{
    // Defaults of the file's camera template, then of the format itself.
    Properties defaults;
    defaults.insert("ApertureMode", 2); // vertical
    defaults.insert("FieldOfView", 25.114999);
    defaults.insert("AspectWidth", 320);
    defaults.insert("AspectHeight", 200);
    defaults.insert("FocalLength", 34.89327);
    defaults.insert("FilmWidth", 0.816);
    defaults.insert("FilmHeight", 0.612);
    if (const Element *definitions = m_root.child("Definitions")) {
        for (const Element &type : definitions->children) {
            if (type.name != "ObjectType" || type.values.value(0).toByteArray() != "NodeAttribute")
                continue;
            for (const Element &tmpl : type.children) {
                if (tmpl.name == "PropertyTemplate" && tmpl.values.value(0).toByteArray() == "FbxCamera")
                    readProperties(tmpl.child("Properties70"), &defaults);
            }
        }
    }
    const Element *objects = m_root.child("Objects");
    if (!objects)
        return;
    QHash<qint64, Properties> attributes; // camera attribute id -> its properties
    QHash<qint64, QString> models;        // model id -> name
    for (const Element &object : objects->children) {
        if (object.values.size() < 3)
            continue;
        const qint64 id = object.values.at(0).toLongLong();
        if (object.name == "NodeAttribute" && object.values.at(2).toByteArray() == "Camera") {
            // Starts from a copy of the merged defaults, so a property with a default still has a
            // value when the camera omits it.
            Properties properties = defaults;
            readProperties(object.child("Properties70"), &properties);
            attributes.insert(id, properties);
        } else if (object.name == "Model") {
            models.insert(id, objectName(object.values.at(1)));
        }
    }
    const Element *connections = m_root.child("Connections");
    if (!connections)
        return;
    for (const Element &c : connections->children) {
        // OO links object to object, child id first. Pairs that do not join a known camera
        // attribute to a known model are dropped below.
        if (c.name != "C" || c.values.size() < 3 || c.values.at(0).toByteArray() != "OO")
            continue;
        const qint64 child = c.values.at(1).toLongLong();
        const qint64 parent = c.values.at(2).toLongLong();
        if (!attributes.contains(child) || !models.contains(parent))
            continue;
        const Properties &p = attributes[child];
        CameraInfo info;
        const qreal w = p.value("AspectWidth").toDouble(), h = p.value("AspectHeight").toDouble();
        // 0 marks an unusable size; the default 320 by 200 gives 1.6.
        info.aspect = w > 0 && h > 0 ? w / h : 0;
        info.orthographic = p.value("CameraProjectionType").toInt() == 1;
        const qreal aspect = info.aspect > 0 ? info.aspect : 1;
        auto horizontalToVertical = [aspect](qreal degrees) {
            // The tangent of the half angle scales with the picture's side, so it is divided by
            // width over height: 90 degrees at aspect 1.6 gives 0.625 and about 64 degrees
            // vertically.
            return qRadiansToDegrees(2 * std::atan(std::tan(qDegreesToRadians(degrees) / 2) / aspect));
        };
        switch (p.value("ApertureMode").toInt()) {
        case 0: // horizontal and vertical angles given
            info.verticalFov = p.contains("FieldOfViewY") ? p.value("FieldOfViewY").toDouble()
                                                          : p.value("FieldOfView").toDouble();
            break;
        case 1: // horizontal
            info.verticalFov = horizontalToVertical(p.value("FieldOfView").toDouble());
            break;
        case 3: {
            // Focal length (mm) and film gate (inches): the gate's width
            // spans the picture's width (as Blender, which writes most such
            // files, frames it) unless the file fits the gate vertically.
            const qreal focal = p.value("FocalLength").toDouble();
            if (!(focal > 0))
                break;
            if (p.value("GateFit").toInt() == 1) {
                const qreal film = p.value("FilmHeight").toDouble() * 25.4;
                // With the defaults, 0.612 inches is 15.54 mm, and a focal length of 34.89 mm then
                // gives about 25.1 degrees, which agrees with the default FieldOfView.
                if (film > 0)
                    info.verticalFov = qRadiansToDegrees(2 * std::atan(film / 2 / focal));
            } else {
                const qreal film = p.value("FilmWidth").toDouble() * 25.4;
                // With the defaults, 0.816 inches is 20.73 mm, so the horizontal angle is about
                // 33.1 degrees and, at aspect 1.6, the vertical one about 21.0.
                if (film > 0)
                    info.verticalFov = horizontalToVertical(qRadiansToDegrees(2 * std::atan(film / 2 / focal)));
            }
            break;
        }
        default: // vertical
            info.verticalFov = p.value("FieldOfView").toDouble();
            break;
        }
        m_cameras.insert(models.value(parent), info);
    }
}

const FbxFile::CameraInfo *FbxFile::camera(const QString &modelName) const
{
    auto it = m_cameras.constFind(modelName);
    // The pointer refers into m_cameras, so it must not outlive this FbxFile; null means no camera
    // is filed under that name.
    return it == m_cameras.constEnd() ? nullptr : &it.value();
}
