/*
 * Turns the bytes of an FBX file into models with their hierarchy, cameras and axes. A constructor
 * or fromData hands the data to parse, which picks the binary or the ASCII reader by the opening
 * bytes; both fill the same tree of named elements under m_root. readAxes, readModels and
 * readCameras then run over that finished tree, so they need not know which form the file had.
 * Objects are joined to each other by the ids in the Connections element, and a property missing
 * on an object falls back to the file's template and then to a fixed default. When the tree can't
 * be read, m_error is set and those three steps are skipped.
 */
#include "FbxFile.h"

#include <QFile>
#include <QtEndian>
#include <QtMath>

#include <cmath>

namespace {

const char BinaryMagic[] = "Kaydara FBX Binary  ";

// Reads little-endian values from the binary form, never past its end.
class BinaryReader
{
public:
    // Keeps a reference to the bytes, not a copy, so the array must outlive the reader.
    explicit BinaryReader(const QByteArray &data) : m_data(data) {}

    // Once false it stays false: later reads and byte runs then give zero or empty values without
    // moving, so a caller can make several reads and check once.
    bool ok() const { return m_ok; }
    quint64 pos() const { return m_pos; }
    quint64 size() const { return quint64(m_data.size()); }
    // Moves forward or back. The position just behind the last byte is allowed, as that is where a
    // fully read file ends.
    void seek(quint64 pos)
    {
        if (pos > size())
            m_ok = false;
        else
            m_pos = pos;
    }
    template <typename T> T read()
    {
        // A value that doesn't fit entirely into the remaining bytes fails as a whole; no part of
        // it is consumed.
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
        // Compared by subtraction because m_pos never exceeds size(), so this can't wrap round,
        // while m_pos + n could with a large 64-bit n.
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

// Reads one element with its values and, by calling itself, its children. Returns false on
// unreadable data; a null record returns true with isNull set and leaves the element untouched.
bool readBinaryElement(BinaryReader &in, bool wide, int depth, FbxFile::Element *element, bool *isNull)
{
    // The header is end position, value count, byte length of the values and name length. The
    // first three take 4 or 8 bytes each, so a header has 3 * 4 + 1 = 13 bytes, or 3 * 8 + 1 = 25
    // when wide.
    const quint64 end = wide ? in.read<quint64>() : in.read<quint32>();
    const quint64 count = wide ? in.read<quint64>() : in.read<quint32>();
    const quint64 listLength = wide ? in.read<quint64>() : in.read<quint32>();
    const quint8 nameLength = in.read<quint8>();
    if (!in.ok())
        return false;
    *isNull = end == 0;
    if (*isNull)
        return true;
    // The end counts from the start of the file. It must lie behind the header just read, which
    // guarantees that each element moves the reader forward; the depth limit bounds the recursion
    // on the stack.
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
            // Raw data is dropped, but an invalid QVariant takes its place so that the values
            // after it keep their positions.
            element->values << (type == 'S' ? QVariant(text) : QVariant());
            break;
        }
        case 'f': case 'd': case 'l': case 'i': case 'b': {
            // Arrays are stepped over without decoding them: of the three numbers in front, only
            // the last, the byte count, is used. Here too an empty value holds the position.
            in.read<quint32>(); // array length
            in.read<quint32>(); // encoding
            in.bytes(in.read<quint32>());
            element->values << QVariant();
            break;
        }
        default:
            // The byte length of an unknown type isn't known, so the start of the next value can't
            // be found.
            return false;
        }
    }
    // The stated length decides where the children begin, even when the loop stopped earlier
    // because the value count was reached.
    in.seek(valuesEnd);
    while (in.ok() && in.pos() < end) {
        FbxFile::Element child;
        bool childNull = false;
        if (!readBinaryElement(in, wide, depth + 1, &child, &childNull))
            return false;
        // A null record closes the list of children.
        if (childNull)
            break;
        element->children.append(child);
    }
    // Continues at the stated end, so bytes between the closing null record and that end are
    // skipped.
    in.seek(end);
    return in.ok();
}

// The ASCII form: "Name: value, value {" lines, ";" comments.
class AsciiReader
{
public:
    explicit AsciiReader(const QByteArray &data) : m_data(data) {}

    enum Kind { End, Word, String, Colon, Comma, Open, Close, Newline };

    // Gives the next token. Only Word and String write to text; for the other kinds it keeps what
    // it had before.
    Kind next(QByteArray *text)
    {
        while (m_pos < m_data.size()) {
            const char c = m_data.at(m_pos);
            if (c == ';') {
                // Stops in front of the line break, not behind it, so a line with a comment still
                // yields its Newline and ends a value list as usual.
                while (m_pos < m_data.size() && m_data.at(m_pos) != '\n')
                    ++m_pos;
            } else if (c == '\n') {
                ++m_pos;
                // Line breaks are tokens, unlike other white space, because they end an element's
                // values.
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
            // Steps over the closing quote. If the data ended without one, the position is now one
            // past the end, which the next call reports as End.
            ++m_pos;
            return String;
        }
        default: {
            // The first character was already consumed for the switch, so the word starts one
            // back.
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
        // The same nesting limit as in the binary form, again to bound the recursion.
        if (depth > 64)
            return false;
        QByteArray text;
        for (;;) {
            Kind kind = next(&text);
            while (kind == Newline)
                kind = next(&text);
            // The data may end only at the top level, and a closing brace may come only below it;
            // the two checks together refuse unbalanced braces.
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
                    if (afterComma)
                        continue;
                    // The element is complete without a block. A break directly after the colon
                    // gives an element with no values.
                    break;
                }
                if (kind == End || kind == Close)
                    return false;
                if (kind == Open) {
                    // The nested call consumes the closing brace, so reading goes on behind the
                    // block.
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
                    // Quoted text stays text even if it looks like a number, just as a string in
                    // the binary form does.
                    element.values << QVariant(text);
                } else {
                    bool isNumber = false;
                    // Integers are tried first because object ids are 64-bit and a double would
                    // round those above 2^53. So 100 becomes an integer, 1.5 a double, and a bare
                    // word such as Y stays text.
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
    // The length 2 is passed explicitly because the pattern starts with a zero byte, which would
    // otherwise end it at once.
    const int binary = text.indexOf(QByteArray("\x00\x01", 2));
    if (binary >= 0)
        return QString::fromUtf8(text.left(binary));
    const int ascii = text.indexOf("::");
    // Without either separator the whole text is taken as the name.
    return QString::fromUtf8(ascii >= 0 ? text.mid(ascii + 2) : text);
}

using Properties = QHash<QByteArray, QVariant>;

// "P" entries of a Properties70 block: name, type, label, flags, value...
// (a vector's three values as a list).
void readProperties(const FbxFile::Element *block, Properties *properties)
{
    if (!block)
        return;
    for (const FbxFile::Element &p : block->children) {
        // The value follows four describing entries, so a property with fewer than five has none.
        if (p.name != "P" || p.values.size() < 5)
            continue;
        if (p.values.size() >= 7) {
            // Seven entries are the four describing ones plus x, y and z: "Lcl Translation", type,
            // label, flags, 1, 2, 3 is stored as the list (1, 2, 3). Inserting replaces an earlier
            // value of the same name, which lets callers lay an object's own properties over the
            // defaults.
            properties->insert(p.values.at(0).toByteArray(),
                               QVariantList{p.values.at(4), p.values.at(5), p.values.at(6)});
        } else {
            properties->insert(p.values.at(0).toByteArray(), p.values.at(4));
        }
    }
}

// Falls back as a whole: if the property is missing, isn't a list of three, or has one component
// that is no finite number, none of its components is used.
QVector3D vectorProperty(const Properties &properties, const char *name, const QVector3D &fallback)
{
    const QVariantList list = properties.value(name).toList();
    if (list.size() != 3)
        return fallback;
    QVector3D v;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double value = list.at(i).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return fallback;
        v[i] = float(value);
    }
    return v;
}

// The template defaults of one object type and class ("Model", "FbxNode").
Properties templateProperties(const FbxFile::Element &root, const char *type, const char *className)
{
    // Stays empty when the file has no matching template, so that the fallbacks of the callers
    // apply.
    Properties result;
    if (const FbxFile::Element *definitions = root.child("Definitions")) {
        for (const FbxFile::Element &t : definitions->children) {
            if (t.name != "ObjectType" || t.values.value(0).toByteArray() != type)
                continue;
            for (const FbxFile::Element &tmpl : t.children) {
                if (tmpl.name == "PropertyTemplate" && tmpl.values.value(0).toByteArray() == className)
                    readProperties(tmpl.child("Properties70"), &result);
            }
        }
    }
    return result;
}

} // namespace

// Returns the first child of that name, or null. The pointer leads into the children vector, so it
// holds only while that vector isn't changed.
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
        // Nothing is parsed in this case: the object stays empty and carries the system's message.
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
    // Whatever doesn't start with the binary mark is tried as ASCII. A failed attempt can leave
    // the elements read so far in m_root, so the version below may be known even for a file that
    // is then reported as unreadable.
    const bool ok = data.startsWith(BinaryMagic) ? parseBinary(data) : parseAscii(data);
    if (const Element *header = m_root.child("FBXHeaderExtension")) {
        if (const Element *version = header->child("FBXVersion"))
            m_version = version->values.value(0).toInt();
    }
    if (!ok) {
        m_error = QStringLiteral("not a readable FBX file");
        return;
    }
    readAxes();
    readModels();
    readCameras();
}

// Works on the first bytes alone, without parsing, and returns 0 when no version can be told from
// them.
int FbxFile::fileVersion(const QByteArray &head)
{
    if (head.startsWith(BinaryMagic)) {
        // The 4-byte version follows at offset 23, behind the 20 characters of the mark and 3 more
        // bytes, hence at least 27 bytes.
        if (head.size() < 27)
            return 0;
        return int(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(head.constData() + 23)));
    }
    // "; FBX 6.1.0 project file" on the first line, or the header's
    // "FBXVersion: 6100".
    const int at = head.indexOf("FBXVersion:");
    if (at >= 0) {
        // 11 is the length of "FBXVersion:". If no digits follow, the number comes out as 0 and
        // the comment line below gets its turn.
        int end = at + 11;
        while (end < head.size() && (head.at(end) == ' ' || head.at(end) == '\t'))
            ++end;
        int digits = end;
        while (digits < head.size() && head.at(digits) >= '0' && head.at(digits) <= '9')
            ++digits;
        const int version = head.mid(end, digits - end).toInt();
        if (version > 0)
            return version;
    }
    const int comment = head.indexOf("; FBX ");
    if (comment >= 0 && comment < 64) {
        // For "; FBX 6.1.0 project file" the parts start with "6" and "1", giving 6 * 1000 + 1 *
        // 100 = 6100, the same scale as the number in the header.
        const QList<QByteArray> parts = head.mid(comment + 6, 16).split('.');
        if (parts.size() >= 2)
            return parts.at(0).toInt() * 1000 + parts.at(1).left(1).toInt() * 100;
    }
    return 0;
}

void FbxFile::readAxes()
{
    const Element *settings = m_root.child("GlobalSettings");
    if (!settings)
        return;
    Properties p;
    readProperties(settings->child("Properties70"), &p);
    // Both helpers leave the default standing when the property is missing or unusable: an axis
    // must be 0, 1 or 2, and a sign is reduced to -1 or 1, with 0 ignored.
    auto axis = [&p](const char *name, int *value) {
        bool ok = false;
        const int v = p.value(name).toInt(&ok);
        if (ok && v >= 0 && v <= 2)
            *value = v;
    };
    auto sign = [&p](const char *name, int *value) {
        bool ok = false;
        const int v = p.value(name).toInt(&ok);
        if (ok && v != 0)
            *value = v < 0 ? -1 : 1;
    };
    Axes axes;
    axis("UpAxis", &axes.up);
    sign("UpAxisSign", &axes.upSign);
    axis("FrontAxis", &axes.front);
    sign("FrontAxisSign", &axes.frontSign);
    axis("CoordAxis", &axes.coord);
    sign("CoordAxisSign", &axes.coordSign);
    bool ok = false;
    const double unit = p.value("UnitScaleFactor").toDouble(&ok);
    if (ok && std::isfinite(unit) && unit > 0)
        axes.unitScaleFactor = unit;
    // Three different axes, or the file's axes are not understood.
    if (axes.up == axes.front || axes.up == axes.coord || axes.front == axes.coord) {
        // All three axes and their signs are reset together, since a mix of read and default ones
        // could again name an axis twice. The unit read above is kept.
        axes.up = 1;
        axes.front = 2;
        axes.coord = 0;
        axes.upSign = axes.frontSign = axes.coordSign = 1;
    }
    m_axes = axes;
}

// Example: up axis 2, front axis 1 with sign -1, coord axis 0 and unit factor 1. The file point
// (0, -3, 5) becomes (0, 5, 3) by the turn and (0, 0.05, 0.03) by the scale.
QMatrix4x4 FbxFile::Axes::toYUpMetres() const
{
    // Row i of the turn says which signed file axis becomes scene axis i:
    // the file's coord axis x, its up axis y, its front axis z.
    QMatrix4x4 m;
    // A new QMatrix4x4 is the identity, and its ones would remain in the cells that aren't set
    // below, for instance (1, 1) in a file with z up.
    m.fill(0);
    m(0, coord) = coordSign;
    m(1, up) = upSign;
    m(2, front) = frontSign;
    m(3, 3) = 1;
    // A left-handed set of axes (a mirror) is made right-handed by turning
    // the coord axis round: the file is read as right-handed FBX always is.
    if (m.determinant() < 0)
        m(0, coord) = -coordSign;
    QMatrix4x4 scale;
    // The unit factor is the file's unit in centimetres: 1 gives 0.01 and 100 gives 1.
    scale.scale(float(unitScaleFactor / 100));
    return scale * m;
}

QMatrix4x4 FbxFile::Model::eulerMatrix(const QVector3D &degrees, int order)
{
    // The axes in the order they are applied; the matrix applies the first
    // last (XYZ is Rz Ry Rx).
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // An order outside the table is treated as XYZ. That includes 6, which readModels lets
    // through.
    const int *axes = orders[order >= 0 && order < 6 ? order : 0];
    QMatrix4x4 m;
    // Runs backwards because rotate() multiplies on the right: the axis multiplied in last is the
    // first to act on a point.
    for (int i = 2; i >= 0; --i) {
        QVector3D axis;
        axis[axes[i]] = 1;
        m.rotate(degrees[axes[i]], axis);
    }
    return m;
}

QMatrix4x4 FbxFile::Model::localMatrix() const
{
    // The rotation order counts only while rotationActive is set; otherwise the angles are taken
    // as XYZ.
    return localMatrix(translation, eulerMatrix(rotation, rotationActive ? rotationOrder : 0), scaling);
}

// Takes translation, rotation and scaling from the caller and everything else from the model, so
// other values can be put in while pivots, offsets and pre- and post-rotation stay in force.
QMatrix4x4 FbxFile::Model::localMatrix(const QVector3D &t, const QMatrix4x4 &r, const QVector3D &s) const
{
    // Each step multiplies on the right, so a point passes through them from the last line to the
    // first. With only a scaling pivot of (1, 0, 0) and a scale of 2, x = 1 stays at 1, while x =
    // 2 goes to 1, 2 and then 3.
    QMatrix4x4 m;
    m.translate(t);
    m.translate(rotationOffset);
    m.translate(rotationPivot);
    if (rotationActive)
        m *= eulerMatrix(preRotation, 0);
    m *= r;
    // The post-rotation enters inverted, unlike the pre-rotation.
    if (rotationActive)
        m *= eulerMatrix(postRotation, 0).inverted();
    m.translate(-rotationPivot);
    m.translate(scalingOffset);
    m.translate(scalingPivot);
    m.scale(s);
    m.translate(-scalingPivot);
    return m;
}

// This offset is not part of localMatrix: in FBX it moves only what is attached to the node, and
// child nodes don't inherit it.
QMatrix4x4 FbxFile::Model::geometricMatrix() const
{
    QMatrix4x4 m;
    m.translate(geometricTranslation);
    m *= eulerMatrix(geometricRotation, 0);
    m.scale(geometricScaling);
    return m;
}

void FbxFile::readModels()
{
    const Element *objects = m_root.child("Objects");
    if (!objects)
        return;
    const Properties defaults = templateProperties(m_root, "Model", "FbxNode");
    QHash<qint64, int> byId;
    for (const Element &object : objects->children) {
        if (object.name != "Model" || object.values.size() < 3)
            continue;
        // Each model starts from a copy of the template, which its own properties then overwrite.
        Properties p = defaults;
        readProperties(object.child("Properties70"), &p);
        Model model;
        model.id = object.values.at(0).toLongLong();
        model.name = objectName(object.values.at(1));
        model.kind = object.values.at(2).toByteArray();
        model.translation = vectorProperty(p, "Lcl Translation", QVector3D());
        model.rotation = vectorProperty(p, "Lcl Rotation", QVector3D());
        model.scaling = vectorProperty(p, "Lcl Scaling", QVector3D(1, 1, 1));
        model.preRotation = vectorProperty(p, "PreRotation", QVector3D());
        model.postRotation = vectorProperty(p, "PostRotation", QVector3D());
        model.rotationOffset = vectorProperty(p, "RotationOffset", QVector3D());
        model.rotationPivot = vectorProperty(p, "RotationPivot", QVector3D());
        model.scalingOffset = vectorProperty(p, "ScalingOffset", QVector3D());
        model.scalingPivot = vectorProperty(p, "ScalingPivot", QVector3D());
        model.geometricTranslation = vectorProperty(p, "GeometricTranslation", QVector3D());
        model.geometricRotation = vectorProperty(p, "GeometricRotation", QVector3D());
        model.geometricScaling = vectorProperty(p, "GeometricScaling", QVector3D(1, 1, 1));
        model.rotationOrder = qBound(0, p.value("RotationOrder").toInt(), 6);
        model.rotationActive = p.value("RotationActive").toInt() != 0;
        // If an id occurs twice, the first model keeps it. The map holds indexes into m_models,
        // which stay valid while the vector grows.
        if (!byId.contains(model.id)) {
            byId.insert(model.id, m_models.size());
            m_models.append(model);
        }
    }
    const Element *connections = m_root.child("Connections");
    if (!connections)
        return;
    // Each model has one parent: the first connection that gives it one.
    QVector<bool> placed(m_models.size());
    for (const Element &c : connections->children) {
        if (c.name != "C" || c.values.size() < 3)
            continue;
        const QByteArray kind = c.values.at(0).toByteArray();
        const qint64 child = c.values.at(1).toLongLong();
        const qint64 parent = c.values.at(2).toLongLong();
        const auto childIt = byId.constFind(child);
        // Connections of other objects, such as geometry or materials, end here.
        if (childIt == byId.constEnd())
            continue;
        if (kind == "OO" && c.values.size() == 3 && !placed.at(*childIt)) {
            // Parent id 0 stands for the scene itself, so the model goes to the top level.
            if (parent == 0) {
                placed[*childIt] = true;
                m_topLevel.append(*childIt);
            } else if (byId.contains(parent) && byId.value(parent) != *childIt) {
                // Marked only when the parent is a known model other than the child. A connection
                // to some other kind of object therefore doesn't use up the model's one place, and
                // a later one can still give it a parent.
                placed[*childIt] = true;
                m_models[byId.value(parent)].children.append(*childIt);
            }
        } else if (kind == "OP" && c.values.value(3).toByteArray() == "LookAtProperty" && byId.contains(parent)) {
            // Here the connection's child is the model being looked at and its parent the one that
            // looks. A later connection of this kind replaces an earlier one.
            m_models[byId.value(parent)].target = *childIt;
        }
    }
}

bool FbxFile::parseBinary(const QByteArray &data)
{
    BinaryReader in(data);
    in.seek(23);
    const quint32 version = in.read<quint32>();
    // From version 7500 on, the numbers in the element headers have 64 bits.
    const bool wide = version >= 7500;
    while (in.ok() && in.pos() < in.size()) {
        Element element;
        bool isNull = false;
        if (!readBinaryElement(in, wide, 0, &element, &isNull))
            return false;
        // The null record at the top level ends the tree; what follows it in the file isn't read.
        if (isNull)
            break;
        m_root.children.append(element);
    }
    return in.ok();
}

bool FbxFile::parseAscii(const QByteArray &data)
{
    AsciiReader in(data);
    // Depth 0 lets the end of the data close the list, so empty data counts as a readable file
    // without elements.
    return in.readChildren(&m_root.children, 0);
}

void FbxFile::readCameras()
{
    // Defaults of the file's camera template, then of the format itself.
    Properties defaults;
    // Three layers, each overwriting the one before: these values, the file's FbxCamera template
    // and finally the camera's own properties.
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
            // A camera's settings belong to a NodeAttribute, which has no place in the scene; the
            // connections below tell which model carries it.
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
        if (c.name != "C" || c.values.size() < 3 || c.values.at(0).toByteArray() != "OO")
            continue;
        const qint64 child = c.values.at(1).toLongLong();
        const qint64 parent = c.values.at(2).toLongLong();
        if (!attributes.contains(child) || !models.contains(parent))
            continue;
        const Properties &p = attributes[child];
        CameraInfo info;
        const qreal w = p.value("AspectWidth").toDouble(), h = p.value("AspectHeight").toDouble();
        // 0 marks an unusable aspect, for which the view's own applies. The defaults 320 and 200
        // give 1.6.
        info.aspect = w > 0 && h > 0 ? w / h : 0;
        info.orthographic = p.value("CameraProjectionType").toInt() == 1;
        const double roll = p.value("Roll").toDouble();
        info.roll = std::isfinite(roll) ? roll : 0;
        const qreal aspect = info.aspect > 0 ? info.aspect : 1;
        auto horizontalToVertical = [aspect](qreal degrees) {
            // The aspect relates the tangents of the half angles, not the angles: 90 degrees
            // across at aspect 2 give tan 45 / 2 = 0.5, thus about 53.13 degrees vertically.
            return qRadiansToDegrees(2 * std::atan(std::tan(qDegreesToRadians(degrees) / 2) / aspect));
        };
        switch (p.value("ApertureMode").toInt()) {
        case 0: // horizontal and vertical angles given
            // The fixed defaults contain no FieldOfViewY, so its presence means that the file gave
            // it.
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
            // Written as a negation so that NaN is caught too. The field of view then keeps the
            // value a new CameraInfo has.
            if (!(focal > 0))
                break;
            if (p.value("GateFit").toInt() == 1) {
                const qreal film = p.value("FilmHeight").toDouble() * 25.4;
                if (film > 0)
                    info.verticalFov = qRadiansToDegrees(2 * std::atan(film / 2 / focal));
            } else {
                // 25.4 turns inches into millimetres. A gate 1 inch wide with a focal length of
                // 12.7 mm gives 2 * atan(12.7 / 12.7) = 90 degrees across, which is then converted
                // to the vertical angle.
                const qreal film = p.value("FilmWidth").toDouble() * 25.4;
                if (film > 0)
                    info.verticalFov = horizontalToVertical(qRadiansToDegrees(2 * std::atan(film / 2 / focal)));
            }
            break;
        }
        default: // vertical
            info.verticalFov = p.value("FieldOfView").toDouble();
            break;
        }
        // Stored under the model's name, since camera() looks it up by name. Of several models
        // with the same name, the last one connected to a camera counts.
        m_cameras.insert(models.value(parent), info);
    }
}

// Returns null if no model of that name carries a camera. The pointer leads into m_cameras and is
// valid only as long as this object and that map stay as they are.
const FbxFile::CameraInfo *FbxFile::camera(const QString &modelName) const
{
    auto it = m_cameras.constFind(modelName);
    return it == m_cameras.constEnd() ? nullptr : &it.value();
}
