/*
 * Formats script values as readable text and keeps the printed lines in a bounded list. print()
 * joins a message and an optional value through formatValue(), sends the line to the logging
 * category and appends it to the list, whether or not the category is enabled.
 */
#include "DebugLog.h"

#include <QDebug>
#include <QJSValueIterator>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcHost, "kinoset.host")

// Enough for any test or debugging session; a long show must not grow the
// log without bound.
const int maximumLines = 10000;

bool isPlainText(const QJSValue &value)
{
    return value.isString() || value.isNumber() || value.isBool() || value.isNull()
        || value.isUndefined();
}

// Each level of nesting uses up one depth: {a: {b: 1}} at depth 1 gives "{a: {...}}". Nothing else
// stops the recursion for an object that contains itself.
QString formatValue(const QJSValue &value, int depth)
{
    if (value.isString())
        return value.toString();
    // Dates, functions and QObjects also count as objects, so they are caught here before their
    // members would be listed.
    if (isPlainText(value) || value.isQObject() || value.isCallable() || value.isDate()
        || value.isRegExp() || value.isVariant() || !value.isObject()) {
        return value.toString();
    }

    const bool isList = value.isArray();
    if (depth <= 0)
        return isList ? QStringLiteral("[...]") : QStringLiteral("{...}");

    QStringList parts;
    if (isList) {
        const int length = value.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < length; ++i)
            parts << formatValue(value.property(quint32(i)), depth - 1);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    QJSValueIterator it(value);
    while (it.hasNext()) {
        it.next();
        parts << it.name() + QStringLiteral(": ") + formatValue(it.value(), depth - 1);
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

DebugLog::DebugLog(QObject *parent)
    : QObject(parent)
{
}

QStringList DebugLog::lines() const
{
    return m_lines;
}

QString DebugLog::format(const QJSValue &value, int depth)
{
    return formatValue(value, depth);
}

void DebugLog::print(const QJSValue &message, const QJSValue &value, int depth, bool hasValue)
{
    QString line = formatValue(message, depth);
    // hasValue tells a missing value from an undefined one, which is printed as "undefined".
    if (hasValue) {
        // Callers write "initialState=" or "updateIcon " and expect the value
        // right after it; a bare word gets a blank between.
        if (!line.isEmpty() && !line.at(line.size() - 1).isSpace() && !line.endsWith(QLatin1Char('='))
            && !line.endsWith(QLatin1Char(':'))) {
            line += QLatin1Char(' ');
        }
        line += formatValue(value, depth);
    }
    qCDebug(lcHost).noquote() << line;
    m_lines.append(line);
    // The oldest lines go first, before the signal, so listeners never see more than the maximum.
    if (m_lines.size() > maximumLines)
        m_lines.erase(m_lines.begin(), m_lines.begin() + (m_lines.size() - maximumLines));
    emit linesChanged();
}

void DebugLog::clear()
{
    if (m_lines.isEmpty())
        return;
    m_lines.clear();
    emit linesChanged();
}
