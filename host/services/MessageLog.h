#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// Every message of the program (the scene module's warnings, the studio's
// console.error/warn/info lines, the file services' failures, the host's `p`
// lines and QML errors), kept for the window's status line and log panel.
// install() puts a Qt message handler in front of the one that prints to the
// terminal, which still gets every message. Messages from worker threads
// (the scene loader's) reach the log on its own thread.
class MessageLog : public QObject
{
    Q_OBJECT
    // The newest last: { level: "debug" | "info" | "warning" | "error",
    // category, text, time (hh:mm:ss) }; at most `limit` of them.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed FINAL)
    Q_PROPERTY(int warnings READ warnings NOTIFY changed FINAL)
    Q_PROPERTY(int errors READ errors NOTIFY changed FINAL)
    // The newest message above debug level, for the status line.
    Q_PROPERTY(QVariantMap last READ last NOTIFY changed FINAL)
    Q_PROPERTY(int limit READ limit CONSTANT FINAL)

public:
    explicit MessageLog(QObject *parent = nullptr);
    ~MessageLog() override;

    // Makes this log the receiver of every message until it is destroyed.
    void install();

    QVariantList entries() const { return m_entries; }
    int warnings() const { return m_warnings; }
    int errors() const { return m_errors; }
    QVariantMap last() const { return m_last; }
    int limit() const { return 1000; }

    // A line of the program's own (already printed on the terminal) for the
    // log of the installed MessageLog, if there is one; any thread.
    static void post(const QString &level, const QString &text);

    // Puts the handler back in front when another one (a test framework's)
    // has replaced it since install(); the one it replaces still gets every
    // message.
    Q_INVOKABLE void listen();

    Q_INVOKABLE void clear();
    // The whole log as text, one message a line.
    Q_INVOKABLE QString text() const;

signals:
    void changed();
    void added(const QString &level, const QString &text);

private:
    Q_INVOKABLE void append(int type, const QString &category, const QString &text);

    QVariantList m_entries;
    QVariantMap m_last;
    int m_warnings = 0;
    int m_errors = 0;
};
