#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class QWebSocket;
class QWebSocketServer;

// What a take asks for: a state by id or name, in a group or anywhere
// (group empty and groupGiven false), or the next / previous state of the
// current group (step 1 / -1).
struct TakeRequest
{
    QString group;
    bool groupGiven = false;
    QString state;
    int step = 0;
};
Q_DECLARE_METATYPE(TakeRequest)

// The remote control's network side: the HTTP API with its WebSocket of
// events, the web panel's files, and OSC over UDP. It lives on a thread of
// its own; nothing here touches the studio. What it serves of the show comes
// as a snapshot (showChanged), each change as an event (publish), and each
// take goes out as takeRequested, answered by takeFinished, one queued call
// per request.
//
// Every request is bounded: 8 KiB of request line and headers, 4 KiB of
// body, 10 s to arrive whole once begun, 30 s of keep-alive idleness,
// 128 connections and 32 WebSocket clients at once, 64 takes waiting for the
// studio; a client that does not read what it is sent (1 MiB behind) is
// dropped.
class RemoteServer : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0;
        // Empty: no token asked for (loopback only).
        QString token;
        bool osc = false;
        QHostAddress oscAddress = QHostAddress(QHostAddress::LocalHost);
        quint16 oscPort = 0;
        // How long a request may take to arrive once begun, and how long a
        // kept-alive connection may wait for the next one.
        int requestTimeoutMs = 10000;
        int idleTimeoutMs = 30000;
    };

    explicit RemoteServer(const Config &config, QObject *parent = nullptr);
    ~RemoteServer() override;

    static const int MaxHeaderBytes = 8192;
    static const int MaxBodyBytes = 4096;
    static const int MaxConnections = 128;
    static const int MaxWebSockets = 32;
    static const int MaxPendingTakes = 64;
    static const int MaxOscPeers = 16;

public slots:
    // Listens; started() tells how that went.
    void start();
    void stop();
    // The show as GET /api/show answers it, and the icon file of each
    // state id.
    void setShow(const QByteArray &json, const QMap<QString, QString> &icons);
    // One event for the WebSocket clients; onAir, when not empty, is the
    // state that went on air, sent to the OSC peers as /kinoset/onair.
    void publish(const QByteArray &json, const QString &onAir, const QString &onAirGroup,
                 const QString &offAir);
    void finishTake(quint64 id, int status, const QByteArray &body);

signals:
    void started(bool ok, const QString &error, quint16 port, quint16 oscPort);
    void takeRequested(quint64 id, const TakeRequest &request);

private:
    struct Connection
    {
        QTcpSocket *socket = nullptr;
        QElapsedTimer since;   // the request's first byte, or the last answer when idle
        bool waiting = false;  // a take of this connection waits for the studio
        bool closeAfter = false;
        bool idle = true;
    };
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray path;
        QByteArray query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        bool keepAlive = true;
    };
    struct Pending
    {
        QPointer<QTcpSocket> socket;
        bool keepAlive = true;
        bool osc = false;
        QHostAddress peer;
        quint16 peerPort = 0;
    };
    struct OscPeer
    {
        QHostAddress address;
        quint16 port = 0;
        QElapsedTimer seen;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onDisconnected(QTcpSocket *socket);
    void onWebSocket();
    void onOscReadyRead();
    void sweep();
    // Parses and answers what the connection's buffer holds.
    void serve(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void handleApi(QTcpSocket *socket, const Request &request, const QList<QByteArray> &segments);
    void upgrade(QTcpSocket *socket, const Request &request);
    void respond(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                 bool keepAlive, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    void respondError(QTcpSocket *socket, int status, const QString &message, bool keepAlive,
                      const QList<QPair<QByteArray, QByteArray>> &headers = {});
    bool authorized(const Request &request) const;
    bool sameOrigin(const Request &request) const;
    void requestTake(QTcpSocket *socket, bool keepAlive, const TakeRequest &take);
    void serveIcon(QTcpSocket *socket, const Request &request, const QString &id);
    void sendOsc(const QHostAddress &address, quint16 port, const QByteArray &packet);
    void rememberPeer(const QHostAddress &address, quint16 port);
    void handleOsc(const QHostAddress &address, quint16 port, const QByteArray &packet);

    Config m_config;
    QTcpServer *m_server = nullptr;
    QWebSocketServer *m_webSockets = nullptr;
    QUdpSocket *m_osc = nullptr;
    QTimer *m_sweep = nullptr;
    QHash<QTcpSocket *, Connection> m_connections;
    QVector<QWebSocket *> m_clients;
    QHash<quint64, Pending> m_pending;
    quint64 m_nextId = 1;
    QVector<OscPeer> m_peers;
    QByteArray m_show = QByteArrayLiteral("{}");
    QMap<QString, QString> m_icons;
    struct Icon
    {
        QString path;
        qint64 modified = 0;
        qint64 size = 0;
        QByteArray png;
        QByteArray etag;
    };
    QHash<QString, Icon> m_iconCache;
    QByteArray m_page;
    QByteArray m_script;
    QByteArray m_style;
};
