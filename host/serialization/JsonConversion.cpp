/*
 * Turns QML data into JSON along two routes. toJsonValue() builds a QJsonValue tree, trying
 * scalars, then Qt's value types, then maps and lists. toJsonText() appends text to one byte array
 * as it descends: write() walks variants and writeScript() walks script objects inside the engine.
 * Types that these two do not handle themselves go through toJsonValue() and writeJson(), so both
 * routes have to agree on member names, member order and number format. No state outlives a call;
 * the output buffer and the path of open script objects are passed down.
 */
#include "JsonConversion.h"

#include <QColor>
#include <QDateTime>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>
#include <QPointF>
#include <QQuaternion>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <private/qjsvalue_p.h>
#include <private/qv4engine_p.h>
#include <private/qv4object_p.h>
#include <private/qv4objectiterator_p.h>
#include <private/qv4scopedvalue_p.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace JsonConversion {

static QJsonValue number(double value)
{
    // JSON has no NaN or infinity.
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// A component that is not finite keeps its member and holds null there, so the set of members
// never depends on the values: (NaN, 2) gives {"x":null,"y":2}.
static QJsonObject xy(double x, double y)
{
    QJsonObject object;
    object.insert(QStringLiteral("x"), number(x));
    object.insert(QStringLiteral("y"), number(y));
    return object;
}

static QJsonObject size(double width, double height)
{
    QJsonObject object;
    object.insert(QStringLiteral("width"), number(width));
    object.insert(QStringLiteral("height"), number(height));
    return object;
}

// Returns false and leaves *result alone for a type it does not know, so that toJsonValue() can go
// on to its next attempt.
static bool valueTypeToJson(const QVariant &value, QJsonValue *result)
{
    switch (value.userType()) {
    case QMetaType::QVector3D: {
        const QVector3D v = value.value<QVector3D>();
        QJsonObject object = xy(v.x(), v.y());
        object.insert(QStringLiteral("z"), number(v.z()));
        *result = object;
        return true;
    }
    case QMetaType::QVector2D: {
        const QVector2D v = value.value<QVector2D>();
        *result = xy(v.x(), v.y());
        return true;
    }
    case QMetaType::QVector4D: {
        const QVector4D v = value.value<QVector4D>();
        QJsonObject object = xy(v.x(), v.y());
        object.insert(QStringLiteral("z"), number(v.z()));
        object.insert(QStringLiteral("w"), number(v.w()));
        *result = object;
        return true;
    }
    // QJsonObject keeps its members sorted by name, so the order of the inserts does not matter:
    // the text has scalar, x, y, z.
    case QMetaType::QQuaternion: {
        const QQuaternion q = value.value<QQuaternion>();
        QJsonObject object = xy(q.x(), q.y());
        object.insert(QStringLiteral("z"), number(q.z()));
        object.insert(QStringLiteral("scalar"), number(q.scalar()));
        *result = object;
        return true;
    }
    case QMetaType::QPoint:
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        *result = xy(p.x(), p.y());
        return true;
    }
    case QMetaType::QSize:
    case QMetaType::QSizeF: {
        const QSizeF s = value.toSizeF();
        *result = size(s.width(), s.height());
        return true;
    }
    case QMetaType::QRect:
    case QMetaType::QRectF: {
        const QRectF r = value.toRectF();
        QJsonObject object = xy(r.x(), r.y());
        object.insert(QStringLiteral("width"), number(r.width()));
        object.insert(QStringLiteral("height"), number(r.height()));
        *result = object;
        return true;
    }
    // Alpha comes first and is written even for opaque colours: opaque red gives "#ffff0000".
    case QMetaType::QColor:
        *result = value.value<QColor>().name(QColor::HexArgb);
        return true;
    case QMetaType::QUrl:
        *result = value.toUrl().toString();
        return true;
    // An invalid date or time gives an empty text here, not null.
    case QMetaType::QDateTime:
        *result = value.toDateTime().toString(Qt::ISODateWithMs);
        return true;
    case QMetaType::QDate:
        *result = value.toDate().toString(Qt::ISODate);
        return true;
    case QMetaType::QTime:
        *result = value.toTime().toString(Qt::ISODateWithMs);
        return true;
    default:
        return false;
    }
}

static bool scalarToJson(const QVariant &value, QJsonValue *result)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
    case QMetaType::Void:
    case QMetaType::Nullptr:
        *result = QJsonValue(QJsonValue::Null);
        return true;
    case QMetaType::Bool:
        *result = value.toBool();
        return true;
    // All numeric types end up as a double, as JSON readers in script expect. Integers beyond 2^53
    // lose their last digits: 9007199254740993 becomes 9007199254740992.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        *result = number(value.toDouble());
        return true;
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        *result = value.toString();
        return true;
    default:
        return false;
    }
}

QJsonValue toJsonValue(const QVariant &value)
{
    const int type = value.userType();
    // A script value is unwrapped first, since the type tests below look at the type of the
    // variant and would see only the QJSValue wrapper.
    if (type == qMetaTypeId<QJSValue>())
        return toJsonValue(value.value<QJSValue>().toVariant());

    QJsonValue result;
    if (scalarToJson(value, &result) || valueTypeToJson(value, &result))
        return result;

    // Decided by the declared pointer type, before the container tests and the text fallback, so
    // that an object is never written as a map or as some text describing it.
    if (QMetaType::typeFlags(type) & QMetaType::PointerToQObject)
        return QJsonValue(QJsonValue::Null);

    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash
            || value.canConvert<QVariantMap>()) {
        QJsonObject object;
        // The iterable also walks registered containers other than QVariantMap and QVariantHash.
        // Keys become text, so an integer key 3 gives the member "3"; of two keys with the same
        // text the later one stays.
        const QAssociativeIterable members = value.value<QAssociativeIterable>();
        for (auto it = members.begin(); it != members.end(); ++it)
            object.insert(it.key().toString(), toJsonValue(it.value()));
        return object;
    }
    if (value.canConvert<QVariantList>()) {
        QJsonArray array;
        const QSequentialIterable items = value.value<QSequentialIterable>();
        for (const QVariant &item : items)
            array.append(toJsonValue(item));
        return array;
    }

    // Last resort for the remaining types. A null that can be put as text is replaced by that
    // text; a type without a text form stays null.
    result = QJsonValue::fromVariant(value);
    if (result.isNull() && value.canConvert<QString>())
        return value.toString();
    return result;
}

// The text is written straight from the variant, without a QJsonDocument in
// between: a control file holds a pose for every node in every state, and
// its text is made again on every save to tell whether anything changed.

static void writeText(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where char is signed, the byte C3 is negative and would pass for a control character in
        // the test against 0x20; the unsigned copy prevents that.
        const uchar u = uchar(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (u < 0x20) {
            switch (c) {
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default:
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xf]);
            }
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

// Floats arrive here widened to double and show the digits of the widened value: 0.1 gives 0.1,
// but 0.1f gives 0.10000000149011612. write() and toJsonValue() both widen, so their texts match.
static void writeNumber(QByteArray &out, double value)
{
    // The shortest text that reads back as the same double, so that
    // different numbers never give equal text.
    if (std::isfinite(value))
        out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    else
        out.append("null");
}

static void writeJson(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        writeNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        writeText(out, value.toString());
        break;
    case QJsonValue::Array: {
        out.append('[');
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeJson(out, array.at(i));
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        out.append('{');
        const QJsonObject object = value.toObject();
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            writeText(out, it.key());
            out.append(':');
            writeJson(out, it.value());
        }
        out.append('}');
        break;
    }
    // Null and undefined values both land here; an array needs some text in every place to keep
    // the positions of its items.
    default:
        out.append("null");
    }
}

// Declared ahead because writeMap() and write() call each other.
static void write(QByteArray &out, const QVariant &value);

template<typename Map>
static void writeMap(QByteArray &out, const Map &map)
{
    // Members sorted by name: a QVariantMap is sorted already, a hash is not.
    QStringList keys = map.keys();
    // The order of a QHash can differ from one run to the next, so without the sort equal data
    // could give different text.
    if (!std::is_same<Map, QVariantMap>::value)
        std::sort(keys.begin(), keys.end());
    out.append('{');
    for (int i = 0; i < keys.size(); ++i) {
        if (i > 0)
            out.append(',');
        writeText(out, keys.at(i));
        out.append(':');
        write(out, map.value(keys.at(i)));
    }
    out.append('}');
}

// The cases here are shortcuts for frequent types; everything else takes the slower way at the
// end. A new shortcut must write exactly what that way would, or the text of unchanged data
// changes.
static void write(QByteArray &out, const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QVariantMap: {
        // Walked in place, without copying the keys.
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        out.append('{');
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (it != map.constBegin())
                out.append(',');
            writeText(out, it.key());
            out.append(':');
            write(out, it.value());
        }
        out.append('}');
        return;
    }
    case QMetaType::QVariantHash:
        writeMap(out, value.toHash());
        return;
    case QMetaType::QVariantList: {
        // The cast reads the list inside the variant without a copy. It is valid only because
        // userType() matched this exact type; a type that merely converts to a list must not come
        // here.
        const QVariantList &list = *static_cast<const QVariantList *>(value.constData());
        out.append('[');
        for (int i = 0; i < list.size(); ++i) {
            if (i > 0)
                out.append(',');
            write(out, list.at(i));
        }
        out.append(']');
        return;
    }
    // Writes by hand what toJsonValue() would give, with x, y, z already in sorted order, and
    // saves building a QJsonObject for each vector.
    case QMetaType::QVector3D: {
        const QVector3D v = value.value<QVector3D>();
        out.append("{\"x\":");
        writeNumber(out, v.x());
        out.append(",\"y\":");
        writeNumber(out, v.y());
        out.append(",\"z\":");
        writeNumber(out, v.z());
        out.append('}');
        return;
    }
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::Double:
        writeNumber(out, value.toDouble());
        return;
    case QMetaType::QString:
        writeText(out, *static_cast<const QString *>(value.constData()));
        return;
    default:
        break;
    }
    if (value.userType() == qMetaTypeId<QJSValue>()) {
        write(out, value.value<QJSValue>().toVariant());
        return;
    }
    writeJson(out, toJsonValue(value));
}

// Script values are walked in the engine itself: turning a large record
// into a QVariantMap first costs more than writing its text.
static void writeScript(QByteArray &out, QV4::ExecutionEngine *engine, const QV4::Value &value,
                        QVector<const QV4::Heap::Base *> &path)
{
    // A scope of its own, so that the values held here are let go on return.
    QV4::Scope scope(engine);
    // Undefined becomes null instead of being left out as JSON.stringify() does, so {a: undefined}
    // gives {"a":null}.
    if (value.isUndefined() || value.isNull()) {
        out.append("null");
        return;
    }
    if (value.isBoolean()) {
        out.append(value.booleanValue() ? "true" : "false");
        return;
    }
    // The engine keeps small integers apart from doubles. Both go through writeNumber(), so 5 has
    // the same text whichever way it is stored.
    if (value.isInteger()) {
        writeNumber(out, value.integerValue());
        return;
    }
    if (value.isDouble()) {
        writeNumber(out, value.doubleValue());
        return;
    }
    if (value.isString()) {
        writeText(out, value.toQStringNoThrow());
        return;
    }
    QV4::ScopedObject object(scope, value);
    // Comparing the vtable accepts only ordinary objects. Dates, functions and wrapped C++ values
    // are engine objects too, but have vtables of their own, and walking their members would lose
    // the value.
    const bool plain = object && object->vtable() == QV4::Object::staticVTable();
    if (!object || !(plain || object->isArrayObject()) || path.contains(object->d())) {
        // Value types, QObjects, dates and the like take the engine's own
        // conversion; an object that contains itself is written as null
        // where it comes again, as that conversion does.
        if (object && path.contains(object->d()))
            out.append("null");
        else
            write(out, scope.engine->toVariant(value, -1, false));
        return;
    }
    // The path holds only the objects now being written, outermost first. It stores bare heap
    // pointers; each open call keeps its own entry alive through its scoped object.
    path.append(object->d());
    if (!plain) {
        const qint64 length = object->getLength();
        QV4::ScopedValue item(scope);
        out.append('[');
        for (qint64 i = 0; i < length; ++i) {
            if (i > 0)
                out.append(',');
            // A hole in the array reads as undefined, so [1,,3] gives [1,null,3].
            item = object->get(uint(i));
            writeScript(out, engine, item, path);
        }
        out.append(']');
    } else {
        // Members sorted by name, in the order of a QVariantMap's keys.
        QV4::ObjectIterator it(scope, object, QV4::ObjectIterator::EnumerableOnly);
        QV4::ScopedValue name(scope);
        QV4::ScopedValue member(scope);
        // The member values are parked in an engine array because the garbage collector sees what
        // that holds; values kept in a QVector would be invisible to it.
        QV4::ScopedArrayObject members(scope, scope.engine->newArrayObject());
        QVector<QPair<QString, uint>> keys;
        while (true) {
            name = it.nextPropertyNameAsString(member);
            if (name->isNull())
                break;
            // The number stored with each name is the position of its value in members, so the
            // values need not move in the sort. {b: 1, a: 2} gives the keys (b,0), (a,1), sorted
            // (a,1), (b,0), and the text {"a":2,"b":1}.
            keys.append(qMakePair(name->toQStringNoThrow(), uint(keys.size())));
            members->push_back(member);
        }
        std::sort(keys.begin(), keys.end());
        out.append('{');
        for (int i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeText(out, keys.at(i).first);
            out.append(':');
            member = members->get(keys.at(i).second);
            writeScript(out, engine, member, path);
        }
        out.append('}');
    }
    // Taken off again so that only true cycles become null. An object that two members share is
    // written in full both times, while a.self = a gives {"self":null}.
    path.removeLast();
}

QByteArray toJsonText(const QJSValue &value)
{
    QV4::ExecutionEngine *engine = QJSValuePrivate::engine(&value);
    const QV4::Value *raw = QJSValuePrivate::getValue(&value);
    // A QJSValue made in C++ from a plain value, such as QJSValue(5), may belong to no engine; it
    // has nothing to walk and is written as a variant.
    if (!engine || !raw)
        return toJsonText(value.toVariant());
    QV4::Scope scope(engine);
    QV4::ScopedValue root(scope, *raw);
    QVector<const QV4::Heap::Base *> path;
    QByteArray out;
    writeScript(out, engine, root, path);
    return out;
}

QByteArray toJsonText(const QVariant &value)
{
    QByteArray out;
    write(out, value);
    return out;
}

} // namespace JsonConversion
