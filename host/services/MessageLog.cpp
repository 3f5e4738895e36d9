#include "MessageLog.h"

#include <QAtomicPointer>
#include <QMutex>
#include <QPair>
#include <QMetaObject>
#include <QThread>
#include <QTime>

namespace {

QAtomicPointer<MessageLog> activeLog;
QtMessageHandler previousHandler = nullptr;
// Lines posted before any log was installed, for the first one.
QMutex pendingMutex;
QList<QPair<QString, QString>> pending;

// Calls the earlier handler first, so printing does not depend on a log being there.
void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    MessageLog *log = activeLog.loadAcquire();
    if (!log)
        return;
    const QString category = context.category ? QString::fromLatin1(context.category) : QString();
    // Queued from other threads; at once on the log's own, so that a message
    // is in the log when the call that printed it returns.
    QMetaObject::invokeMethod(log, "append",
                              QThread::currentThread() == log->thread() ? Qt::DirectConnection : Qt::QueuedConnection,
                              Q_ARG(int, int(type)), Q_ARG(QString, category), Q_ARG(QString, text));
}

// Qt's notices for developers, which are no concern of the operator's:
// the deprecation notices of QML documents, and the words of the sound
// system's plug-in when no sound server runs (a muted video needs none).
bool isDeveloperNotice(const QString &text)
{
    return text.contains(QLatin1String(" are deprecated")) || text.contains(QLatin1String(" is deprecated"))
           || text.contains(QLatin1String("Failed to connect: Connection refused"));
}

QString levelName(int type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("debug");
    case QtInfoMsg: return QStringLiteral("info");
    case QtWarningMsg: return QStringLiteral("warning");
    default: return QStringLiteral("error");
    }
}

} // namespace

MessageLog::MessageLog(QObject *parent)
    : QObject(parent)
{
}

// Only the active log touches the handler; one that was superseded by another log's install()
// leaves it alone.
MessageLog::~MessageLog()
{
    if (!activeLog.testAndSetOrdered(this, nullptr))
        return;
    // Hands the messages back to the handler before this one, unless another
    // handler has taken over since (a test framework's), which stays.
    QtMessageHandler current = qInstallMessageHandler(previousHandler);
    if (current != handleMessage)
        qInstallMessageHandler(current);
}

void MessageLog::install()
{
    activeLog.storeRelease(this);
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // Reinstalling returns handleMessage itself; storing that as the previous handler would make
    // it call itself without end.
    if (previous != handleMessage)
        previousHandler = previous;
    QList<QPair<QString, QString>> lines;
    {
        // Takes the lines out under the lock and posts them after its release, because post() can
        // lock the same mutex, which is not recursive.
        QMutexLocker lock(&pendingMutex);
        lines.swap(pending);
    }
    for (const auto &line : lines)
        post(line.first, line.second);
}

void MessageLog::listen()
{
    if (activeLog.loadAcquire() != this)
        activeLog.storeRelease(this);
    QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    if (previous != handleMessage)
        previousHandler = previous;
}

void MessageLog::append(int type, const QString &category, const QString &text)
{
    if (type == QtWarningMsg && isDeveloperNotice(text))
        type = QtDebugMsg;
    const QString level = levelName(type);
    QVariantMap entry;
    entry.insert(QStringLiteral("level"), level);
    entry.insert(QStringLiteral("category"), category);
    entry.insert(QStringLiteral("text"), text);
    entry.insert(QStringLiteral("time"), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    m_entries.append(entry);
    while (m_entries.size() > limit())
        m_entries.removeFirst();
    if (type == QtWarningMsg)
        ++m_warnings;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        ++m_errors;
    if (type != QtDebugMsg)
        m_last = entry;
    emit changed();
    emit added(level, text);
}

void MessageLog::post(const QString &level, const QString &text)
{
    MessageLog *log = activeLog.loadAcquire();
    if (!log) {
        QMutexLocker lock(&pendingMutex);
        pending.append(qMakePair(level, text));
        return;
    }
    // A level other than these three counts as "info".
    const int type = level == QLatin1String("error") ? QtCriticalMsg
                   : level == QLatin1String("warning") ? QtWarningMsg
                   : level == QLatin1String("debug") ? QtDebugMsg : QtInfoMsg;
    QMetaObject::invokeMethod(log, "append",
                              QThread::currentThread() == log->thread() ? Qt::DirectConnection : Qt::QueuedConnection,
                              Q_ARG(int, type), Q_ARG(QString, QStringLiteral("kinoset-host")), Q_ARG(QString, text));
}

void MessageLog::clear()
{
    m_entries.clear();
    m_last.clear();
    m_warnings = 0;
    m_errors = 0;
    emit changed();
}

QString MessageLog::text() const
{
    QStringList lines;
    for (const QVariant &value : m_entries) {
        const QVariantMap entry = value.toMap();
        // One arg() call with three values fills the places in a single pass, so a "%1" inside a
        // message stays as it is.
        lines << QStringLiteral("%1 %2 %3").arg(entry.value(QStringLiteral("time")).toString(),
                                                 entry.value(QStringLiteral("level")).toString(),
                                                 entry.value(QStringLiteral("text")).toString());
    }
    return lines.join(QLatin1Char('\n'));
}
