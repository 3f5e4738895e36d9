#include "JsonConversion.h"

#include <QColor>
#include <QDateTime>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QQuaternion>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <cmath>

namespace JsonConversion {

static QJsonValue number(double value)
{
    // JSON has no NaN or infinity.
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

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
    case QMetaType::QColor:
        *result = value.value<QColor>().name(QColor::HexArgb);
        return true;
    case QMetaType::QUrl:
        *result = value.toUrl().toString();
        return true;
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
    if (type == qMetaTypeId<QJSValue>())
        return toJsonValue(value.value<QJSValue>().toVariant());

    QJsonValue result;
    if (scalarToJson(value, &result) || valueTypeToJson(value, &result))
        return result;

    if (QMetaType::typeFlags(type) & QMetaType::PointerToQObject)
        return QJsonValue(QJsonValue::Null);

    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash
            || value.canConvert<QVariantMap>()) {
        QJsonObject object;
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

    result = QJsonValue::fromVariant(value);
    if (result.isNull() && value.canConvert<QString>())
        return value.toString();
    return result;
}

QByteArray toJsonText(const QVariant &value)
{
    const QJsonValue json = toJsonValue(value);
    if (json.isObject())
        return QJsonDocument(json.toObject()).toJson(QJsonDocument::Indented);
    if (json.isArray())
        return QJsonDocument(json.toArray()).toJson(QJsonDocument::Indented);
    // A single value: the text of a one-element list without its brackets.
    const QByteArray list = QJsonDocument(QJsonArray { json }).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

} // namespace JsonConversion
