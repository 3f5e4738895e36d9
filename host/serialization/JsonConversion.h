#ifndef KINOSET_JSONCONVERSION_H
#define KINOSET_JSONCONVERSION_H

#include <QByteArray>
#include <QJSValue>
#include <QJsonValue>
#include <QVariant>

// Turns values that come from QML into JSON. Objects are written with their
// members sorted by name, so equal data always gives equal text. Qt's value
// types become objects: vector3d {x, y, z}, vector2d and point {x, y},
// vector4d {x, y, z, w}, quaternion {scalar, x, y, z}, size {width, height},
// rect {x, y, width, height}; colours and URLs become their text, dates
// ISO 8601 text, numbers that are not finite and QObjects null.
namespace JsonConversion {

QJsonValue toJsonValue(const QVariant &value);

// The compact JSON text of value (no blanks or line breaks); a value that is
// neither an object nor a list gives the JSON text of that single value.
QByteArray toJsonText(const QVariant &value);
// The same text for a value of the script engine.
QByteArray toJsonText(const QJSValue &value);

} // namespace JsonConversion

#endif // KINOSET_JSONCONVERSION_H
