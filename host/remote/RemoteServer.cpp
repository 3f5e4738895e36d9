/*
 * Runs the remote control of a show: an HTTP API with a browser panel, a WebSocket event feed on
 * the same port, and optional OSC over UDP. TCP bytes pass through onReadyRead to serve, which
 * cuts out one request at a time for handle, handleApi or upgrade. Takes are not carried out here:
 * HTTP and OSC both store an entry in m_pending, emit takeRequested with its id and wait for
 * finishTake with that id. The flags idle, waiting and closeAfter in m_connections decide whether
 * serve parses on and what sweep may drop. start() creates the sockets and the timer, setShow
 * supplies what new clients read, and publish pushes changes.
 */
#include "RemoteServer.h"

#include "Osc.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// A client that lets this much pile up unread is dropped.
const qint64 MaxUnsent = 1 << 20;
// An OSC peer that has sent nothing for this long gets no more feedback.
const qint64 OscPeerTimeoutMs = 30 * 60 * 1000;
// At this many converted icons serveIcon empties its whole cache instead of evicting single
// entries.
const int MaxIcons = 1024;

// finishTake passes on whatever status its caller chose, so a code outside the table still gets a
// reason word and the status line keeps its three parts.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Going through QJsonDocument escapes quotes and control characters in the message. finishTake
// reads the same "error" key back out of a body when it has to tell an OSC peer.
QByteArray errorBody(const QString &message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact);
}

// Compares without stopping at the first difference, so that the time an
// answer takes tells nothing about the token.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // The loop below indexes b with the positions of a, so equal lengths are its precondition.
    if (a.size() != b.size())
        return false;
    // XOR gives 0 only for equal bytes, and OR keeps any bit once it is set. For 'a' (0x61)
    // against 'c' (0x63) the result is 0x02, and no later matching byte can clear it.
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QByteArray readResource(const QString &path)
{
    // A file that cannot be opened gives an empty array and not an error, so the caller cannot
    // tell it from an empty file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Meant for one path segment after the split at '/'. Decoding earlier would let an encoded slash
// change the number of segments; this way "a%2Fb" stays one segment and becomes the name "a/b".
QString decoded(const QByteArray &segment)
{
    return QUrl::fromPercentEncoding(segment);
}

} // namespace

RemoteServer::RemoteServer(const Config &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    // takeRequested carries this type, and Qt can only copy an argument into a queued connection,
    // such as one between threads, when its type is registered.
    qRegisterMetaType<TakeRequest>();
}

RemoteServer::~RemoteServer()
{
    stop();
}

// The outcome is reported through started(), not through a return value: true with the ports in
// use, or false with a message and both ports 0.
void RemoteServer::start()
{
    m_page = readResource(QStringLiteral(":/remote/panel/index.html"));
    m_script = readResource(QStringLiteral(":/remote/panel/panel.js"));
    m_style = readResource(QStringLiteral(":/remote/panel/panel.css"));

    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(MaxConnections);
    connect(m_server, &QTcpServer::newConnection, this, &RemoteServer::onNewConnection);
    if (!m_server->listen(m_config.address, m_config.port)) {
        emit started(false, QStringLiteral("cannot listen on %1:%2: %3")
                                .arg(m_config.address.toString()).arg(m_config.port).arg(m_server->errorString()),
                     0, 0);
        return;
    }
    // This server does not listen on a port of its own. upgrade() hands it sockets that m_server
    // accepted, which is how HTTP and WebSocket share one port. It needs its own handshake timeout
    // because a socket handed over is no longer in m_connections, where sweep would see it.
    m_webSockets = new QWebSocketServer(QStringLiteral("kinoset-host"), QWebSocketServer::NonSecureMode, this);
    m_webSockets->setHandshakeTimeout(std::chrono::milliseconds(m_config.requestTimeoutMs));
    connect(m_webSockets, &QWebSocketServer::newConnection, this, &RemoteServer::onWebSocket);

    quint16 oscPort = 0;
    if (m_config.osc) {
        m_osc = new QUdpSocket(this);
        if (!m_osc->bind(m_config.oscAddress, m_config.oscPort)) {
            const QString error = QStringLiteral("cannot listen for OSC on %1:%2: %3")
                                      .arg(m_config.oscAddress.toString()).arg(m_config.oscPort).arg(m_osc->errorString());
            // Starting is all or nothing: the TCP side already listens at this point and has to be
            // closed again when the OSC port cannot be bound.
            m_server->close();
            emit started(false, error, 0, 0);
            return;
        }
        // Asked from the socket after binding, so that a configured port of 0 reports the port
        // that the system picked. With OSC switched off the value stays 0.
        oscPort = m_osc->localPort();
        connect(m_osc, &QUdpSocket::readyRead, this, &RemoteServer::onOscReadyRead);
    }
    m_sweep = new QTimer(this);
    // A quarter of the request timeout, held between 50 and 1000 ms: 2000 gives 500, 100 gives 25
    // and is raised to 50, 10000 gives 2500 and is cut to 1000. A connection can therefore outlive
    // its limit by about one interval.
    m_sweep->setInterval(qBound(50, m_config.requestTimeoutMs / 4, 1000));
    connect(m_sweep, &QTimer::timeout, this, &RemoteServer::sweep);
    m_sweep->start();
    emit started(true, QString(), m_server->serverPort(), oscPort);
}

void RemoteServer::stop()
{
    for (QWebSocket *client : qAsConst(m_clients)) {
        client->abort();
        client->deleteLater();
    }
    m_clients.clear();
    // The keys are copied first because abort() can emit disconnected at once, and onDisconnected
    // then removes the entry from m_connections during the loop.
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
    m_connections.clear();
    if (m_server)
        m_server->close();
    if (m_osc)
        m_osc->close();
}

// json has to be a complete JSON value: /api/show returns it as it is, and onWebSocket splices it
// into a larger object. icons maps a state's id to the path of its image. Clients already
// connected hear nothing from this call; that takes publish. The icon cache can stay, since
// serveIcon compares path, time and size on each request.
void RemoteServer::setShow(const QByteArray &json, const QMap<QString, QString> &icons)
{
    m_show = json;
    m_icons = icons;
}

void RemoteServer::publish(const QByteArray &json, const QString &onAir, const QString &onAirGroup,
                           const QString &offAir)
{
    // Runs backwards so that removing an entry does not shift those still to be visited. The
    // client leaves the list before abort(), so its disconnected handler finds nothing more to
    // remove and the index stays right.
    for (int i = m_clients.size() - 1; i >= 0; --i) {
        QWebSocket *client = m_clients.at(i);
        // Looked at before sending, so a client is judged by what earlier messages left unread and
        // not by the size of this one.
        if (client->bytesToWrite() > MaxUnsent) {
            m_clients.remove(i);
            client->abort();
            client->deleteLater();
            continue;
        }
        client->sendTextMessage(QString::fromUtf8(json));
    }
    // Event clients get the JSON in any case; OSC feedback goes out only when a state is named as
    // on air.
    if (onAir.isEmpty() || !m_osc)
        return;
    for (int i = m_peers.size() - 1; i >= 0; --i) {
        if (m_peers.at(i).seen.elapsed() > OscPeerTimeoutMs)
            m_peers.remove(i);
    }
    for (const OscPeer &peer : qAsConst(m_peers)) {
        // With onAir "wide", onAirGroup "cam" and offAir "close", a peer gets /kinoset/onair
        // "wide", /kinoset/group/cam/onair "wide", /kinoset/tally/wide 1 and /kinoset/tally/close
        // 0. An empty group is written as "_", which handleOsc turns back into the empty name.
        sendOsc(peer.address, peer.port, Osc::encode(QStringLiteral("/kinoset/onair"), {onAir}));
        sendOsc(peer.address, peer.port,
                Osc::encode(QStringLiteral("/kinoset/group/%1/onair").arg(onAirGroup.isEmpty() ? QStringLiteral("_") : onAirGroup),
                            {onAir}));
        // A button of the surface listens on its own address and lights on 1.
        sendOsc(peer.address, peer.port, Osc::encode(QStringLiteral("/kinoset/tally/%1").arg(onAir), {1.0}));
        // When the same state is taken again, offAir equals onAir, and sending the 0 would put out
        // the light that was just lit.
        if (!offAir.isEmpty() && offAir != onAir)
            sendOsc(peer.address, peer.port, Osc::encode(QStringLiteral("/kinoset/tally/%1").arg(offAir), {0.0}));
    }
}

// ---- HTTP -----------------------------------------------------------------

void RemoteServer::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained
    // until it yields null.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= MaxConnections) {
            // The longest idle of the kept-alive connections makes room;
            // with none idle the newcomer is refused.
            QTcpSocket *oldest = nullptr;
            // Starts below 0 so that a connection that became idle within this same millisecond,
            // with an elapsed time of 0, can still be chosen.
            qint64 longest = -1;
            for (const Connection &connection : qAsConst(m_connections)) {
                // The test of waiting is needed beside idle: serve marks a connection idle before
                // it handles the request, so one whose take is still open is both idle and waiting
                // and must not be dropped.
                if (connection.idle && !connection.waiting && connection.since.elapsed() > longest) {
                    longest = connection.since.elapsed();
                    oldest = connection.socket;
                }
            }
            if (!oldest) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Taken out of the map and cut off from our slots before abort(), so that
            // onDisconnected does not run for it as well.
            m_connections.remove(oldest);
            oldest->disconnect(this);
            oldest->abort();
            oldest->deleteLater();
        }
        // Bounds what a client can make us keep: the request must fit.
        socket->setReadBufferSize(MaxHeaderBytes + MaxBodyBytes + 1024);
        Connection connection;
        connection.socket = socket;
        // A new connection has the time of a request to send its first one.
        connection.idle = false;
        connection.since.start();
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        // Bytes that arrived before readyRead was connected cause no new signal of their own;
        // without this call such a request could lie unread until more data came.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Deletes the socket only if the map still held it. Code that removes an entry itself also takes
// care of its socket. An open take of this client stays in m_pending until finishTake collects it
// and finds the connection gone.
void RemoteServer::onDisconnected(QTcpSocket *socket)
{
    if (m_connections.remove(socket) > 0)
        socket->deleteLater();
}

void RemoteServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // The first bytes after an idle spell start the clock of a new request. Later pieces do not
    // restart it, so a client that sends byte by byte still has to finish within requestTimeoutMs.
    if (it->idle && socket->bytesAvailable() > 0) {
        it->idle = false;
        it->since.restart();
    }
    serve(socket);
}

void RemoteServer::sweep()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // One clock serves two limits: while idle it runs from the last request served, otherwise
        // from the start of the current one. Connections that wait for a take are left alone,
        // since the delay is not the client's.
        const qint64 limit = it->idle ? m_config.idleTimeoutMs : m_config.requestTimeoutMs;
        if (!it->waiting && it->since.elapsed() > limit) {
            QTcpSocket *socket = it->socket;
            // erase() hands back the next valid iterator. The socket is then disconnected from our
            // slots before abort(), as onDisconnected would otherwise alter the map while it is
            // being walked.
            it = m_connections.erase(it);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        } else {
            ++it;
        }
    }
}

// Loops because a client may send several requests without waiting for answers. It ends when the
// next request is incomplete, a take is open, the connection is closing or the socket is gone.
// Being called with nothing to do is harmless, so onReadyRead and finishTake call it freely.
void RemoteServer::serve(QTcpSocket *socket)
{
    for (;;) {
        // Looked up anew in each round: handling the previous request may have removed the entry,
        // which would leave an old iterator dangling, or may have set waiting or closeAfter.
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->waiting || it->closeAfter)
            return;
        // Peeked, not read: a WebSocket upgrade goes on whole to the
        // WebSocket server.
        const QByteArray data = socket->peek(MaxHeaderBytes + MaxBodyBytes + 1024);
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0) {
            // Headers without their closing blank line are waited for up to this size; sweep
            // limits how long that may take.
            if (data.size() > MaxHeaderBytes) {
                // After a framing error nobody knows where the next request begins, and the bad
                // bytes are still in the socket. So each of these errors ends the connection, and
                // closeAfter keeps serve from parsing the same bytes again.
                it->closeAfter = true;
                respondError(socket, 431, QStringLiteral("the request's headers are longer than %1 bytes").arg(MaxHeaderBytes), false);
            }
            return;
        }
        // The peeked data also has room for a body, so the blank line can be found and still lie
        // beyond the header limit.
        if (end > MaxHeaderBytes) {
            it->closeAfter = true;
            respondError(socket, 431, QStringLiteral("the request's headers are longer than %1 bytes").arg(MaxHeaderBytes), false);
            return;
        }
        Request request;
        const QList<QByteArray> lines = data.left(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        // Exactly three parts are accepted, as in "GET /api/show HTTP/1.1". split() keeps empty
        // parts, so a doubled space makes four and is refused.
        if (first.size() != 3 || !first.at(2).startsWith("HTTP/1.")) {
            it->closeAfter = true;
            respondError(socket, 400, QStringLiteral("not an HTTP/1 request line"), false);
            return;
        }
        request.method = first.at(0);
        request.target = first.at(1);
        // "/api/take?state=wide" gives the path "/api/take" and the query "state=wide". Both stay
        // percent-encoded here and are decoded where they are used.
        const int question = request.target.indexOf('?');
        request.path = question < 0 ? request.target : request.target.left(question);
        request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
        bool badHeader = false;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // Covers a line without a colon (-1) as well as one that begins with it (0).
            if (colon <= 0) {
                badHeader = true;
                break;
            }
            // Header names ignore case, so they are stored in lower case, and lookups have to use
            // lower case too.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A repeated header is joined into a list. Two Content-Length lines of 5 become "5,
            // 5", which is not a number and ends in a 400 below instead of one of them being
            // picked.
            if (request.headers.contains(name))
                request.headers[name] += ", " + value;
            else
                request.headers.insert(name, value);
        }
        if (badHeader) {
            it->closeAfter = true;
            respondError(socket, 400, QStringLiteral("a header line without a name"), false);
            return;
        }
        const QByteArray connectionHeader = request.headers.value("connection").toLower();
        // HTTP/1.1 keeps the connection unless told to close it; the other HTTP/1 versions close
        // it unless keep-alive is asked for.
        request.keepAlive = first.at(2) == "HTTP/1.1" ? !connectionHeader.contains("close")
                                                      : connectionHeader.contains("keep-alive");
        // Chunked bodies are not decoded here. Passing over the header would make the body's
        // chunks look like the next request.
        if (request.headers.contains("transfer-encoding")) {
            it->closeAfter = true;
            respondError(socket, 411, QStringLiteral("send the body with a Content-Length"), false);
            return;
        }
        qint64 length = 0;
        if (request.headers.contains("content-length")) {
            bool ok = false;
            // Text that is not a number and values too large for 64 bits both clear ok. Without
            // the header the length stays 0 and the request has no body.
            length = request.headers.value("content-length").toLongLong(&ok);
            if (!ok || length < 0) {
                it->closeAfter = true;
                respondError(socket, 400, QStringLiteral("a bad Content-Length"), false);
                return;
            }
        }
        if (length > MaxBodyBytes) {
            it->closeAfter = true;
            respondError(socket, 413, QStringLiteral("the body is longer than %1 bytes").arg(MaxBodyBytes), false);
            return;
        }
        // The 4 is the blank line's "\r\n\r\n": with end 100 and a length of 20 the body starts at
        // 104 and the request is 124 bytes long. Both limits were checked above, so the total is
        // at most MaxHeaderBytes + MaxBodyBytes + 4, which fits the peeked window and the socket's
        // read buffer. Raising a limit in one place only would leave large requests waiting
        // forever.
        const qint64 total = end + 4 + length;
        // Has to come before the read() below, since the handshake must still be in the socket
        // when upgrade() passes it on.
        if (request.path == "/api/events" && request.headers.value("upgrade").toLower() == "websocket") {
            upgrade(socket, request);
            return;
        }
        if (data.size() < total)
            return; // the body is still on its way
        // Consumes exactly this request; whatever follows it stays for the next round.
        socket->read(total);
        request.body = data.mid(end + 4, int(length));
        // Set before handle(), which may answer, erase the connection or mark it waiting. The
        // iterator must not be used after that call.
        it->idle = true;
        it->since.restart();
        handle(socket, request);
    }
}

// Writes a whole answer, or nothing if the socket has left m_connections. With keepAlive false it
// also marks the connection, so that serve takes no further request from it. The call may erase
// the entry, so callers must not go on using an iterator to it.
void RemoteServer::respond(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                           bool keepAlive, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if (!keepAlive)
        it->closeAfter = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!type.isEmpty())
        head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bool cacheGiven = false;
    for (const auto &header : headers) {
        head += header.first + ": " + header.second + "\r\n";
        cacheGiven = cacheGiven || header.first == "Cache-Control";
    }
    // Answers are kept out of caches unless the caller passes its own Cache-Control, spelled
    // exactly like that.
    if (!cacheGiven)
        head += "Cache-Control: no-store\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    // Catches a client that keeps sending requests without reading the answers. Like publish, it
    // looks at the backlog before adding to it.
    if (socket->bytesToWrite() > MaxUnsent) {
        m_connections.erase(it);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(head);
    socket->write(body);
    // Unlike abort(), this lets the bytes just written go out first. The entry stays in the map
    // until onDisconnected removes it.
    if (!keepAlive)
        socket->disconnectFromHost();
}

void RemoteServer::respondError(QTcpSocket *socket, int status, const QString &message, bool keepAlive,
                                const QList<QPair<QByteArray, QByteArray>> &headers)
{
    respond(socket, status, "application/json", errorBody(message), keepAlive, headers);
}

bool RemoteServer::authorized(const Request &request) const
{
    // An empty token in the configuration switches the check off. Otherwise the token may come in
    // the Authorization header, in the address or in the cookie that handle() sets with the panel
    // page; one match is enough.
    if (m_config.token.isEmpty())
        return true;
    const QByteArray token = m_config.token.toUtf8();
    const QByteArray authorization = request.headers.value("authorization");
    if (authorization.startsWith("Bearer ") && sameSecret(authorization.mid(7).trimmed(), token))
        return true;
    const QUrlQuery query(QString::fromUtf8(request.query));
    if (query.hasQueryItem(QStringLiteral("token"))
        && sameSecret(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8(), token))
        return true;
    for (const QByteArray &cookie : request.headers.value("cookie").split(';')) {
        const QByteArray item = cookie.trimmed();
        // 14 is the length of "kinoset_token=", so mid(14) is the value alone.
        if (item.startsWith("kinoset_token=") && sameSecret(item.mid(14), token))
            return true;
    }
    return false;
}

// A web page of another site must not drive the show through the
// operator's browser: a request that a browser made for another origin
// (it says so in Origin or Sec-Fetch-Site) is refused. Companion, TouchOSC
// and scripts send neither.
bool RemoteServer::sameOrigin(const Request &request) const
{
    if (request.headers.value("sec-fetch-site") == "cross-site")
        return false;
    // A request without Origin passes, as scripts and control surfaces do not send one.
    const QByteArray origin = request.headers.value("origin");
    if (origin.isEmpty())
        return true;
    const QUrl url(QString::fromUtf8(origin));
    const QByteArray host = request.headers.value("host");
    // The port counts: a page from studio:8080 does not match a Host of studio:9090. An Origin of
    // "null" has no authority and cannot equal a Host that is not empty.
    return url.isValid() && !host.isEmpty() && url.authority().toUtf8() == host;
}

void RemoteServer::handle(QTcpSocket *socket, const Request &request)
{
    const bool keepAlive = request.keepAlive;
    // Asked before the token, because a browser attaches the token cookie by itself and a valid
    // token thus does not tell which page made the request.
    if (!sameOrigin(request)) {
        respondError(socket, 403, QStringLiteral("requests from the pages of other sites are refused"), keepAlive);
        return;
    }
    if (!authorized(request)) {
        const QList<QPair<QByteArray, QByteArray>> headers{{"WWW-Authenticate", "Bearer realm=\"kinoset\""}};
        // Somebody opening the panel gets a page to read; other paths get the JSON error that
        // programs expect.
        if (request.path == "/" || request.path == "/index.html") {
            respond(socket, 401, "text/html; charset=utf-8",
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                    "content=\"width=device-width\"><title>Kinoset</title></head><body style=\"font-family:sans-serif;"
                    "background:#111;color:#ddd;padding:2em\"><h1>Kinoset remote control</h1><p>This panel needs its "
                    "token. Open the address that the Kinoset window shows, with <code>?token=...</code> at its "
                    "end.</p></body></html>",
                    keepAlive, headers);
        } else {
            respondError(socket, 401, QStringLiteral("this server needs its token: send \"Authorization: Bearer TOKEN\" "
                                                     "or add ?token=TOKEN to the address"),
                         keepAlive, headers);
        }
        return;
    }
    // mid(1) drops the leading slash: "/api/groups/cam/state" becomes api, groups, cam, state. For
    // "/" the list holds one empty segment, so first() has something to return.
    const QList<QByteArray> segments = request.path.mid(1).split('/');
    if (segments.first() == "api") {
        handleApi(socket, request, segments);
        return;
    }
    if (request.method != "GET") {
        respondError(socket, 405, QStringLiteral("the panel's files are only read (GET)"), keepAlive, {{"Allow", "GET"}});
        return;
    }
    // no-cache lets the browser keep a copy but makes it ask before using it, so a panel with new
    // files is not run from old ones. It also replaces the no-store that respond() would add.
    const QList<QPair<QByteArray, QByteArray>> cache{{"Cache-Control", "no-cache"}};
    if (request.path == "/" || request.path == "/index.html") {
        QList<QPair<QByteArray, QByteArray>> headers = cache;
        headers << qMakePair(QByteArray("Content-Security-Policy"),
                             QByteArray("default-src 'self'; img-src 'self'; connect-src 'self'; frame-ancestors 'none'"));
        // The token of the address is kept in a cookie for the page's own
        // requests and its WebSocket, so the page need not carry it.
        if (!m_config.token.isEmpty())
            headers << qMakePair(QByteArray("Set-Cookie"), "kinoset_token=" + m_config.token.toUtf8()
                                                               + "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict");
        respond(socket, 200, "text/html; charset=utf-8", m_page, keepAlive, headers);
    } else if (request.path == "/panel.js") {
        respond(socket, 200, "text/javascript; charset=utf-8", m_script, keepAlive, cache);
    } else if (request.path == "/panel.css") {
        respond(socket, 200, "text/css; charset=utf-8", m_style, keepAlive, cache);
    } else {
        respondError(socket, 404, QStringLiteral("no such page: %1").arg(QString::fromUtf8(request.path)), keepAlive);
    }
}

// Each endpoint checks the exact number of segments, so a longer path such as /api/show/x falls
// through to the 404 at the end.
void RemoteServer::handleApi(QTcpSocket *socket, const Request &request, const QList<QByteArray> &segments)
{
    const bool keepAlive = request.keepAlive;
    const QByteArray what = segments.value(1);
    // On a wrong method this has already sent the 405, so the caller must return without answering
    // again.
    auto onlyMethod = [&](const QByteArray &method) {
        if (request.method == method)
            return true;
        respondError(socket, 405, QStringLiteral("%1 takes %2 only").arg(QString::fromUtf8(request.path), QString::fromLatin1(method)),
                     keepAlive, {{"Allow", method}});
        return false;
    };
    if (what == "show" && segments.size() == 2) {
        if (onlyMethod("GET"))
            respond(socket, 200, "application/json", m_show, keepAlive);
        return;
    }
    if (what == "take" && segments.size() == 2) {
        if (!onlyMethod("GET"))
            return;
        const QUrlQuery query(QString::fromUtf8(request.query));
        TakeRequest take;
        // "?group=" with nothing behind it differs from no group at all: groupGiven tells the
        // receiver of the take which of the two it was.
        if (query.hasQueryItem(QStringLiteral("group"))) {
            take.group = query.queryItemValue(QStringLiteral("group"), QUrl::FullyDecoded);
            take.groupGiven = true;
        }
        take.state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (take.state.isEmpty()) {
            respondError(socket, 400, QStringLiteral("give the state: /api/take?state=NAME"), keepAlive);
            return;
        }
        requestTake(socket, keepAlive, take);
        return;
    }
    if (what == "groups" && segments.size() == 4 && segments.at(3) == "state") {
        if (!onlyMethod("POST"))
            return;
        const QByteArray type = request.headers.value("content-type").toLower();
        // A missing Content-Type is accepted, and the prefix test lets "application/json;
        // charset=utf-8" through.
        if (!type.isEmpty() && !type.startsWith("application/json")) {
            respondError(socket, 415, QStringLiteral("send the body as application/json"), keepAlive);
            return;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            respondError(socket, 400, QStringLiteral("the body is not a JSON object: send {\"state\": NAME}"), keepAlive);
            return;
        }
        const QJsonValue state = document.object().value(QStringLiteral("state"));
        if (!state.isString() || state.toString().isEmpty()) {
            respondError(socket, 400, QStringLiteral("the body has no \"state\" text: send {\"state\": NAME}"), keepAlive);
            return;
        }
        TakeRequest take;
        // An empty segment, as in /api/groups//state, names the empty group; groupGiven marks it
        // as intended.
        take.group = decoded(segments.at(2));
        take.groupGiven = true;
        take.state = state.toString();
        requestTake(socket, keepAlive, take);
        return;
    }
    if (what == "states" && segments.size() == 4 && segments.at(3) == "icon.png") {
        if (onlyMethod("GET"))
            serveIcon(socket, request, decoded(segments.at(2)));
        return;
    }
    // Genuine upgrades leave in serve before they get this far, so what arrives here is a plain
    // request to the events address.
    if (what == "events" && segments.size() == 2) {
        respondError(socket, 400, QStringLiteral("/api/events is a WebSocket: connect with Upgrade: websocket"), keepAlive);
        return;
    }
    respondError(socket, 404, QStringLiteral("no such endpoint: %1").arg(QString::fromUtf8(request.path)), keepAlive);
}

void RemoteServer::requestTake(QTcpSocket *socket, bool keepAlive, const TakeRequest &take)
{
    // m_pending holds the takes of HTTP and OSC together, so the limit is shared between them.
    if (m_pending.size() >= MaxPendingTakes) {
        respondError(socket, 503, QStringLiteral("too many takes waiting; try again"), keepAlive, {{"Retry-After", "1"}});
        return;
    }
    const quint64 id = m_nextId++;
    Pending pending;
    pending.socket = socket;
    pending.keepAlive = keepAlive;
    m_pending.insert(id, pending);
    // Both the entry and this flag must be in place before the signal: a receiver connected
    // directly may call finishTake within the emit. While it is set, serve leaves later requests
    // of the connection alone, which keeps the answers in the order of the requests.
    m_connections[socket].waiting = true;
    emit takeRequested(id, take);
}

void RemoteServer::finishTake(quint64 id, int status, const QByteArray &body)
{
    // take() removes the entry, so each id is answered once.
    const Pending pending = m_pending.take(id);
    if (pending.osc) {
        // Only failures are sent back to an OSC peer. A take that worked shows itself through the
        // feedback of publish.
        if (status != 200 && m_osc) {
            const QString message = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
            sendOsc(pending.peer, pending.peerPort, Osc::encode(QStringLiteral("/kinoset/error"), {message}));
        }
        return;
    }
    QTcpSocket *socket = pending.socket;
    // The client may have gone, or been dropped, while the take was under way; the result is then
    // discarded.
    if (!socket || !m_connections.contains(socket))
        return;
    m_connections[socket].waiting = false;
    respond(socket, status, "application/json", body, pending.keepAlive);
    // A request that came behind this one on the same connection.
    QMetaObject::invokeMethod(this, [this, socket = QPointer<QTcpSocket>(socket)] {
        // Bytes that arrived during the take bring no further readyRead, so parsing has to be
        // resumed by hand. The call is queued so that it does not nest inside a serve that is
        // still running, and the QPointer is null if the socket was deleted in the meantime.
        if (socket)
            serve(socket);
    }, Qt::QueuedConnection);
}

void RemoteServer::serveIcon(QTcpSocket *socket, const Request &request, const QString &id)
{
    const bool keepAlive = request.keepAlive;
    // An id missing from the map is an unknown state; an id with an empty path, or with a path to
    // no file, is a known state whose icon does not exist yet. Both give 404 but with different
    // messages.
    if (!m_icons.contains(id)) {
        respondError(socket, 404, QStringLiteral("no state \"%1\"").arg(id), keepAlive);
        return;
    }
    // The path comes from the studio's own record of the state, never from
    // the request.
    const QString path = m_icons.value(id);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        respondError(socket, 404, QStringLiteral("state \"%1\" has no icon yet").arg(id), keepAlive);
        return;
    }
    Icon icon = m_iconCache.value(id);
    // An id not yet cached yields an empty Icon, whose path differs from the one here, so the
    // first request and a changed file take the same way. Comparing path, time and size avoids
    // decoding the image on each request.
    if (icon.path != path || icon.modified != info.lastModified().toMSecsSinceEpoch() || icon.size != info.size()) {
        QImage image(path);
        if (image.isNull()) {
            respondError(socket, 404, QStringLiteral("the icon of state \"%1\" cannot be read").arg(id), keepAlive);
            return;
        }
        QBuffer buffer(&icon.png);
        // icon is a copy of the old cache entry, so its former bytes are removed before the new
        // PNG is written into the same array.
        icon.png.clear();
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.write(image);
        icon.path = path;
        icon.modified = info.lastModified().toMSecsSinceEpoch();
        icon.size = info.size();
        // Derived from the PNG bytes and not from the file's date, so a file saved again with the
        // same picture keeps its tag and clients can go on using their copy. The quotes belong to
        // the tag and are part of the comparison below.
        icon.etag = '"' + QCryptographicHash::hash(icon.png, QCryptographicHash::Sha1).toHex().left(20) + '"';
        if (m_iconCache.size() >= MaxIcons)
            m_iconCache.clear();
        m_iconCache.insert(id, icon);
    }
    const QList<QPair<QByteArray, QByteArray>> headers{{"ETag", icon.etag}, {"Cache-Control", "no-cache"}};
    // Only a header that is exactly this one tag gives the 304; a list of tags simply gets the
    // whole picture.
    if (request.headers.value("if-none-match") == icon.etag) {
        respond(socket, 304, QByteArray(), QByteArray(), keepAlive, headers);
        return;
    }
    respond(socket, 200, "image/png", icon.png, keepAlive, headers);
}

// ---- WebSocket --------------------------------------------------------------

void RemoteServer::upgrade(QTcpSocket *socket, const Request &request)
{
    // serve calls this instead of handle(), so the origin and token checks have to be made here
    // too. The refusals close the connection, because the request is still unread in the socket.
    if (!sameOrigin(request)) {
        respondError(socket, 403, QStringLiteral("WebSockets from the pages of other sites are refused"), false);
        return;
    }
    if (!authorized(request)) {
        respondError(socket, 401, QStringLiteral("this server needs its token: add ?token=TOKEN to the address"), false,
                     {{"WWW-Authenticate", "Bearer realm=\"kinoset\""}});
        return;
    }
    if (request.method != "GET") {
        respondError(socket, 405, QStringLiteral("a WebSocket opens with GET"), false);
        return;
    }
    if (m_clients.size() >= MaxWebSockets) {
        respondError(socket, 503, QStringLiteral("too many event clients (%1)").arg(MaxWebSockets), false);
        return;
    }
    // The WebSocket server reads the handshake itself and from then on owns
    // the socket.
    m_connections.remove(socket);
    // Our readyRead slot must be gone before the handover, or onReadyRead and the WebSocket server
    // would both react to the same socket. The buffer limit was sized for one HTTP request and is
    // lifted, 0 meaning unlimited.
    socket->disconnect(this);
    socket->setReadBufferSize(0);
    m_webSockets->handleConnection(socket);
}

// Each new client first gets the whole show as {"event":"show","show":...}, so it can draw its
// state without asking /api/show and then follow what publish sends.
void RemoteServer::onWebSocket()
{
    while (QWebSocket *client = m_webSockets->nextPendingConnection()) {
        client->setParent(this);
        client->setMaxAllowedIncomingMessageSize(MaxBodyBytes);
        client->setMaxAllowedIncomingFrameSize(MaxBodyBytes);
        m_clients.append(client);
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            client->deleteLater();
        });
        // What clients send is not used; it is read and dropped.
        client->sendTextMessage(QStringLiteral("{\"event\":\"show\",\"show\":") + QString::fromUtf8(m_show)
                                + QLatin1Char('}'));
    }
}

// ---- OSC ----------------------------------------------------------------------

void RemoteServer::sendOsc(const QHostAddress &address, quint16 port, const QByteArray &packet)
{
    if (m_osc)
        m_osc->writeDatagram(packet, address, port);
}

// A peer is an address together with its port, so two programs on one machine count separately.
// Hearing from a known peer only renews its time, which publish compares with OscPeerTimeoutMs.
void RemoteServer::rememberPeer(const QHostAddress &address, quint16 port)
{
    for (OscPeer &peer : m_peers) {
        if (peer.address == address && peer.port == port) {
            peer.seen.restart();
            return;
        }
    }
    // When the list is full, the peer that has been silent longest gives up its place to the new
    // one.
    if (m_peers.size() >= MaxOscPeers) {
        int oldest = 0;
        for (int i = 1; i < m_peers.size(); ++i) {
            if (m_peers.at(i).seen.elapsed() > m_peers.at(oldest).seen.elapsed())
                oldest = i;
        }
        m_peers.remove(oldest);
    }
    OscPeer peer;
    peer.address = address;
    peer.port = port;
    peer.seen.start();
    m_peers.append(peer);
}

void RemoteServer::onOscReadyRead()
{
    // A bounded number per turn, so that a flood cannot keep this thread
    // from its HTTP clients. readyRead can come while hasPendingDatagrams()
    // sees none (seen with many senders coming and going); the datagram
    // then stayed unread and readyRead never came again. A read is tried
    // even then, which takes whatever error stood in front of it.
    for (int i = 0; i < 256; ++i) {
        const bool pending = m_osc->hasPendingDatagrams();
        const QNetworkDatagram datagram = m_osc->receiveDatagram(MaxHeaderBytes);
        if (datagram.isValid())
            handleOsc(datagram.senderAddress(), quint16(datagram.senderPort()), datagram.data());
        else if (!pending && !m_osc->hasPendingDatagrams())
            break;
    }
    // Whatever the 256 rounds left over is taken up in a later turn of the event loop, after other
    // events had their chance. Without this the rest would wait for a readyRead that may not come.
    if (m_osc->hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &RemoteServer::onOscReadyRead, Qt::QueuedConnection);
}

// A packet can hold several messages, and each is judged by itself: a faulty one gets its reply
// and the loop goes on. Only a packet that cannot be parsed is refused as a whole.
void RemoteServer::handleOsc(const QHostAddress &address, quint16 port, const QByteArray &packet)
{
    QVector<Osc::Message> messages;
    QString error;
    auto reply = [&](const QString &text) {
        sendOsc(address, port, Osc::encode(QStringLiteral("/kinoset/error"), {text}));
    };
    if (!Osc::parse(packet, &messages, &error)) {
        reply(QStringLiteral("bad OSC packet: %1").arg(error));
        return;
    }
    for (const Osc::Message &message : qAsConst(messages)) {
        // Messages meant for other programs are passed over without a reply.
        if (!message.address.startsWith(QLatin1String("/kinoset/")))
            continue;
        // 9 is the length of "/kinoset/": "/kinoset/take/wide" leaves "take/wide", from which
        // mid(5) below takes the state "wide".
        const QString command = message.address.mid(9);
        auto firstText = [&]() {
            for (const QVariant &argument : message.arguments) {
                if (argument.type() == QVariant::String)
                    return argument.toString();
            }
            return QString();
        };
        // A surface's button sends 1 when pressed and 0 when let go; only
        // the press takes.
        bool released = false;
        // A single zero or false among the arguments marks a release. A message without arguments
        // counts as a press, so a bare /kinoset/next works.
        for (const QVariant &argument : message.arguments) {
            if ((argument.type() == QVariant::Double || argument.type() == QVariant::Int) && argument.toDouble() == 0)
                released = true;
            if (argument.type() == QVariant::Bool && !argument.toBool())
                released = true;
        }
        TakeRequest take;
        if (command == QLatin1String("take")) {
            take.state = firstText();
            if (take.state.isEmpty()) {
                reply(QStringLiteral("/kinoset/take needs the state as a text argument"));
                continue;
            }
        } else if (command.startsWith(QLatin1String("take/")) && command.size() > 5) {
            if (released)
                continue;
            take.state = command.mid(5);
        } else if (command == QLatin1String("next") || command == QLatin1String("previous")) {
            if (released)
                continue;
            // A step leaves the state empty; the receiver of takeRequested has to work out the
            // state from the direction.
            take.step = command == QLatin1String("next") ? 1 : -1;
        } else if (command.startsWith(QLatin1String("group/")) && command.size() > 6 && command.indexOf(QLatin1Char('/'), 6) < 0) {
            take.group = command.mid(6);
            // An OSC address cannot show an empty name well, so "_" stands for the empty group,
            // just as publish writes it.
            if (take.group == QLatin1String("_"))
                take.group.clear();
            take.groupGiven = true;
            take.state = firstText();
            if (take.state.isEmpty()) {
                reply(QStringLiteral("%1 needs the state as a text argument").arg(message.address));
                continue;
            }
        } else if (command == QLatin1String("hello")) {
            // Asks for feedback without taking anything.
            rememberPeer(address, port);
            continue;
        } else {
            reply(QStringLiteral("unknown command %1").arg(message.address));
            continue;
        }
        // Only complete commands get this far, so releases, unknown commands and those without
        // their text do not sign the sender up for feedback. It comes before the limit below, so a
        // peer whose take is refused still hears what goes on air.
        rememberPeer(address, port);
        if (m_pending.size() >= MaxPendingTakes) {
            reply(QStringLiteral("too many takes waiting; try again"));
            continue;
        }
        const quint64 id = m_nextId++;
        Pending pending;
        // Tells finishTake to answer by datagram to this peer and not to look for a socket.
        pending.osc = true;
        pending.peer = address;
        pending.peerPort = port;
        m_pending.insert(id, pending);
        emit takeRequested(id, take);
    }
}
