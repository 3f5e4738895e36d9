/*
 * Receives FreeD reports on a UDP socket and publishes the latest good one through property
 * signals. Changes of enabled, protocol, connection type and address all lead to updateSocket(),
 * which closes the old socket and, if the settings allow, opens a new one through listenOn(). From
 * there readDatagrams() hands each datagram to processDatagram(), which counts it and passes good
 * ones to apply(). m_generation rises with each updateSocket(), so a pending lookup or a running
 * read loop can tell that it is out of date.
 */
#include "PTZCamera.h"

#include "PTZConnection.h"

#include <QHostInfo>
#include <QPointer>
#include <QUdpSocket>
#include <QtDebug>

namespace {

// Room for a short stall of the GUI thread at high report rates; the system
// may grant less (Linux caps it at net.core.rmem_max).
constexpr int ReceiveBufferBytes = 1 << 20;

QString endpointText(const QString &host, quint16 port)
{
    // An IPv6 address contains colons itself, so brackets keep the port apart.
    if (host.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(host).arg(port);
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

// A dual-stack socket reports IPv4 senders as "::ffff:a.b.c.d".
QString senderText(const QHostAddress &address, quint16 port)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return endpointText(isV4 ? QHostAddress(v4).toString() : address.toString(), port);
}

} // namespace

PTZCamera::PTZCamera(QObject *parent)
    : QObject(parent)
    , m_connection(new PTZConnection(this))
{
    connect(m_connection, &PTZConnection::addressChanged, this, &PTZCamera::updateSocket);
}

PTZCamera::~PTZCamera() = default;

void PTZCamera::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Runs before the signal, so handlers of enabledChanged find the socket already closed or,
    // unless a name lookup is pending, the new one tried.
    updateSocket();
    emit enabledChanged(m_enabled);
}

void PTZCamera::setProtocol(Protocol protocol)
{
    if (m_protocol == protocol)
        return;
    m_protocol = protocol;
    updateSocket();
    emit protocolChanged();
}

void PTZCamera::setConnectionType(ConnectionType type)
{
    if (m_connectionType == type)
        return;
    m_connectionType = type;
    updateSocket();
    emit connectionTypeChanged();
}

void PTZCamera::setAutoFocus(bool autoFocus)
{
    if (m_autoFocus == autoFocus)
        return;
    // Stored and announced only; the socket doesn't depend on it.
    m_autoFocus = autoFocus;
    emit autoFocusChanged();
}

void PTZCamera::resetCounts()
{
    m_reportCount = 0;
    m_droppedLength = 0;
    m_droppedType = 0;
    m_droppedChecksum = 0;
    // Sent once, after all four counts are 0. The drop warning is not re-armed here; that takes a
    // new socket.
    emit countsChanged();
}

void PTZCamera::classBegin()
{
    // The QML engine calls this before it sets the properties. Until componentComplete(),
    // updateSocket() opens nothing, so several initial assignments lead to one bind instead of one
    // each.
    m_complete = false;
}

void PTZCamera::componentComplete()
{
    m_complete = true;
    updateSocket();
}

void PTZCamera::updateSocket()
{
    // Raised before any early return, so that switching the camera off also cancels a lookup still
    // under way.
    ++m_generation;
    closeSocket();
    if (!m_complete)
        return;
    const QString address = m_connection->address();
    if (!m_enabled || address.trimmed().isEmpty()) {
        // Off, or not configured yet: nothing to report.
        setError(QString());
        return;
    }
    // Tested after the enabled check, so a camera that is off reports no error for unsupported
    // settings.
    if (m_protocol != FreeD || m_connectionType != Network) {
        setError(QStringLiteral("only the FreeD protocol over the network is supported"));
        return;
    }
    const PTZConnection::Endpoint endpoint = PTZConnection::parse(address);
    if (!endpoint.valid) {
        setError(endpoint.error);
        return;
    }
    if (endpoint.host.isEmpty()) {
        // Any covers IPv4 and IPv6 on all interfaces.
        listenOn(QHostAddress::Any, endpoint.port);
        return;
    }
    if (endpoint.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        listenOn(QHostAddress::LocalHost, endpoint.port);
        return;
    }
    // Null for text that isn't a numeric address, which leaves a host name to be looked up.
    const QHostAddress literal(endpoint.host);
    if (!literal.isNull()) {
        listenOn(literal, endpoint.port);
        return;
    }
    // A host name: resolved in the background, never on the GUI thread.
    const int generation = m_generation;
    const QString host = endpoint.host;
    const quint16 port = endpoint.port;
    // Passing this as the context drops the answer if the camera is destroyed meanwhile. Host and
    // port are captured by value because the endpoint is gone by then.
    QHostInfo::lookupHost(host, this, [this, generation, host, port](const QHostInfo &info) {
        // If a lookup starts at generation 4 and the address changes, the generation is 5 when the
        // answer comes, and the late answer is ignored.
        if (generation != m_generation)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            setError(QStringLiteral("can't resolve host '%1': %2").arg(host, info.errorString()));
            return;
        }
        listenOn(info.addresses().constFirst(), port);
    });
}

void PTZCamera::closeSocket()
{
    if (m_socket) {
        // Disconnected first, so that closing can't call back into this object.
        m_socket->disconnect(this);
        m_socket->close();
        // The socket may be the sender of the slot that runs now.
        m_socket->deleteLater();
        // Cleared at once, though the object lives on until the event loop runs: the read loop
        // compares its socket with m_socket and stops.
        m_socket = nullptr;
    }
    setListening(false);
}

void PTZCamera::listenOn(const QHostAddress &host, quint16 port)
{
    // Kept local until the bind succeeds, so m_socket doesn't point to a socket that isn't
    // listening.
    auto *socket = new QUdpSocket(this);
    const QString where = host == QHostAddress::Any ? QStringLiteral(":%1").arg(port)
                                                    : endpointText(host.toString(), port);
    // No address sharing: a port that another program holds is an error,
    // not a second listener that silently receives nothing.
    if (!socket->bind(host, port, QAbstractSocket::DontShareAddress)) {
        const QString reason = socket->errorString();
        // Can be deleted directly, since nothing is connected to it yet.
        delete socket;
        setError(QStringLiteral("can't listen on %1: %2").arg(where, reason));
        return;
    }
    // Follows the bind because an option needs the native socket that bind() creates.
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
    m_socket = socket;
    m_warnedDrop = false;
    connect(socket, &QUdpSocket::readyRead, this, &PTZCamera::readDatagrams);
    setError(QString());
    setListening(true);
    // Datagrams that came in between the bind and the connection.
    if (socket->hasPendingDatagrams())
        readDatagrams();
}

void PTZCamera::readDatagrams()
{
    // Socket and generation are remembered so that the loop can notice a change made by a handler,
    // even one that has already opened another socket.
    QUdpSocket *const socket = m_socket;
    const int generation = m_generation;
    const QPointer<PTZCamera> self(this);
    // A handler of ptzUpdated may disable, rebind or even delete the
    // tracker: stop then.
    while (self && socket && socket == m_socket && generation == m_generation
           && socket->hasPendingDatagrams()) {
        // An announced 29 bytes gives room for 30, so a 31-byte datagram is read as 30 and fails
        // the length check. A size of -1, meaning an error, is raised to 0 before the extra byte
        // is added.
        const qint64 pending = socket->pendingDatagramSize();
        // One byte more than announced, so that a longer datagram can never
        // pass as a 29-byte one.
        const int room = int(qBound<qint64>(0, pending, 65535)) + 1;
        // The buffer grows but doesn't shrink, so steady traffic causes no new allocations.
        if (m_buffer.size() < room)
            m_buffer.resize(room);
        const qint64 size = socket->readDatagram(m_buffer.data(), room, &m_senderAddress, &m_senderPort);
        if (size < 0)
            break;
        processDatagram(m_buffer.constData(), size);
    }
}

void PTZCamera::processDatagram(const char *data, qint64 size)
{
    FreeDReport report;
    // A negative size would turn into a huge unsigned number; as 0 it counts as a wrong length.
    const FreeDPacket::Result result = FreeDPacket::decode(
        reinterpret_cast<const std::uint8_t *>(data), size < 0 ? 0 : std::size_t(size), &report);
    switch (result) {
    case FreeDPacket::Result::Ok:
        ++m_reportCount;
        apply(report);
        emit countsChanged();
        // Sent for each good report, even one that repeats the last values, and after the single
        // property signals. No member is touched afterwards, because a handler may have deleted
        // the camera.
        emit ptzUpdated();
        return;
    case FreeDPacket::Result::WrongLength:
        ++m_droppedLength;
        break;
    case FreeDPacket::Result::WrongType:
        ++m_droppedType;
        break;
    case FreeDPacket::Result::WrongChecksum:
        ++m_droppedChecksum;
        break;
    }
    if (!m_warnedDrop) {
        // Said once per listening socket; a flood of bad datagrams is counted.
        m_warnedDrop = true;
        const QString from = m_senderAddress.isNull()
            ? QString()
            : QStringLiteral(" from ") + senderText(m_senderAddress, m_senderPort);
        qWarning().noquote() << QStringLiteral("FreeD tracker: dropped a datagram of %1 bytes%2 (%3); "
                                               "further drops are only counted")
                                    .arg(size)
                                    .arg(from, QLatin1String(FreeDPacket::resultText(result)));
    }
    emit countsChanged();
}

void PTZCamera::apply(const FreeDReport &report)
{
    // The old report is kept for comparison in wire units. These are integers, so no tolerance is
    // needed: a pan going from 2949120 to 2949121, 1/32768 degree, counts as a change.
    const FreeDReport old = m_report;
    // Every value is in place before the first change is announced.
    m_report = report;
    if (old.pan != report.pan)
        emit panPositionChanged();
    if (old.tilt != report.tilt)
        emit tiltPositionChanged();
    if (old.roll != report.roll)
        emit rollPositionChanged();
    if (old.zoom != report.zoom)
        emit zoomRatioChanged();
    if (old.focus != report.focus)
        emit focusChanged();
    if (old.x != report.x)
        emit xPositionChanged();
    if (old.y != report.y)
        emit yPositionChanged();
    if (old.z != report.z)
        emit zPositionChanged();
    if (old.cameraId != report.cameraId)
        emit cameraIdChanged();
}

void PTZCamera::setListening(bool listening)
{
    // Moving from one working socket to another still signals twice, as closeSocket() sets false
    // and listenOn() sets true.
    if (m_listening == listening)
        return;
    m_listening = listening;
    emit listeningChanged();
}

void PTZCamera::setError(const QString &error)
{
    const QString text = error.isEmpty() ? QString()
                                         : QStringLiteral("FreeD tracker: %1; not tracking").arg(error);
    // Retrying with the same failure gives the same text, so it is logged and signalled once until
    // the error changes or clears.
    if (m_errorString == text)
        return;
    m_errorString = text;
    if (!text.isEmpty())
        qWarning().noquote() << text;
    emit errorStringChanged();
}
