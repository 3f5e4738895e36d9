#include "FloodClient.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace {

struct Line
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    int waiting = 0;
};

// Takes the whole answers out of the buffer; their statuses.
QVector<int> takeAnswers(QByteArray *buffer)
{
    QVector<int> statuses;
    for (;;) {
        const int end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QByteArray head = buffer->left(end).toLower();
        const int at = head.indexOf("content-length:");
        const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        if (buffer->size() < end + 4 + length)
            break;
        statuses << head.mid(9, 3).toInt();
        buffer->remove(0, end + 4 + length);
    }
    return statuses;
}

} // namespace

FloodClient::FloodClient(quint16 port, int perSecond, int seconds, int connections)
    : m_port(port), m_perSecond(perSecond), m_seconds(seconds), m_connections(connections)
{
}

void FloodClient::run()
{
    QVector<Line> lines(m_connections);
    for (Line &line : lines) {
        line.socket = new QTcpSocket;
        line.socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        Line *self = &line;
        connect(line.socket, &QTcpSocket::readyRead, line.socket, [this, self] {
            self->buffer += self->socket->readAll();
            for (int status : takeAnswers(&self->buffer)) {
                --self->waiting;
                answered.ref();
                (status == 200 ? ok : status == 409 ? refused : status == 503 ? busy : other).ref();
            }
        });
    }
    QElapsedTimer clock;
    clock.start();
    qint64 count = 0;
    QTimer tick;
    tick.setInterval(5);
    QEventLoop loop;
    const char *takes[] = {"/api/take?state=1", "/api/take?state=2", "/api/take?state=3"};
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() >= qint64(m_seconds) * 1000) {
            tick.stop();
            // What is still on its way may come back for two seconds.
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            return;
        }
        // As many as the schedule asks for by now.
        const qint64 due = clock.elapsed() * m_perSecond / 1000;
        for (; count < due; ++count) {
            Line &line = lines[int(count % lines.size())];
            if (line.socket->state() != QAbstractSocket::ConnectedState || line.waiting >= 64) {
                skipped.ref();
                continue;
            }
            QByteArray target = "/api/show";
            if (count % 10 == 3)
                target = "/api/states/" + QByteArray::number(count % 3 + 1) + "/icon.png";
            else if (count % 50 == 7)
                target = takes[(count / 50) % 3];
            line.socket->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            ++line.waiting;
            sent.ref();
        }
    });
    tick.start();
    loop.exec();
    for (Line &line : lines)
        delete line.socket;
}
