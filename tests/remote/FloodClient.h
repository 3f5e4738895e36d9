#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QVector>

class QTcpSocket;
class QTimer;

// A flood of HTTP requests on its own thread: so many a second over a few
// kept-alive connections, for so long; a mix of show, icon and take
// requests. Counts what it sent and what came back, by status.
class FloodClient : public QThread
{
    Q_OBJECT

public:
    FloodClient(quint16 port, int perSecond, int seconds, int connections = 8);

    QAtomicInt sent;
    QAtomicInt answered;
    QAtomicInt ok;        // 200
    QAtomicInt refused;   // 409: a take while the transition ran
    QAtomicInt busy;      // 503
    QAtomicInt other;     // anything else
    QAtomicInt skipped;   // not sent: the connection had too many waiting

protected:
    void run() override;

private:
    quint16 m_port;
    int m_perSecond;
    int m_seconds;
    int m_connections;
};
