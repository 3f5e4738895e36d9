#ifndef KINOSET_DEBUGLOG_H
#define KINOSET_DEBUGLOG_H

#include <QJSValue>
#include <QObject>
#include <QStringList>

// The host's debug output. `p(message[, value[, depth]])` ends up in
// print(): the line goes to the debug output and is kept in `lines`, the
// most recent ones first to go when the log grows past its limit.
class DebugLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged FINAL)

public:
    explicit DebugLog(QObject *parent = nullptr);

    QStringList lines() const;

    Q_INVOKABLE void print(const QJSValue &message, const QJSValue &value, int depth, bool hasValue);
    Q_INVOKABLE void clear();

    // The text of a value, nested objects and lists written down to depth
    // levels; deeper ones are shown as "[...]" and "{...}".
    static QString format(const QJSValue &value, int depth);

signals:
    void linesChanged();

private:
    QStringList m_lines;
};

#endif // KINOSET_DEBUGLOG_H
