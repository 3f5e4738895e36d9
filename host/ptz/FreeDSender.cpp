/*
 * Turns an address text into a UDP destination and sends datagrams there, either encoded from pan,
 * tilt, zoom and focus or taken from hexadecimal text. setAddress() has to succeed first: it
 * leaves m_port at 0 for an unusable address, and write(), which both send methods go through,
 * takes port 0 as having no destination. A failed send returns false, and sentCount rises only for
 * a datagram the socket took in full.
 */
#include "FreeDSender.h"

#include "FreeDPacket.h"
#include "PTZConnection.h"

#include <QUdpSocket>
#include <QtDebug>

FreeDSender::FreeDSender(QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
}

void FreeDSender::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    // Cleared before parsing, so that a bad new address doesn't leave the sender aimed at the old
    // one.
    m_port = 0;
    const PTZConnection::Endpoint endpoint = PTZConnection::parse(address);
    if (!endpoint.valid) {
        setError(endpoint.error);
    } else {
        // ":port" sends to this machine; only literal addresses, so that
        // nothing waits for a name lookup on the GUI thread.
        const QString host = endpoint.host;
        // The name is handled here because QHostAddress parses numeric addresses and would give a
        // null one for it.
        if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            m_host = QHostAddress(QHostAddress::LocalHost);
        else
            m_host = QHostAddress(host);
        if (m_host.isNull()) {
            setError(QStringLiteral("host '%1' of address '%2' is not an IP address").arg(host, address));
        } else {
            m_port = endpoint.port;
            setError(QString());
        }
    }
    emit addressChanged();
}

void FreeDSender::setCameraId(int cameraId)
{
    if (m_cameraId == cameraId)
        return;
    m_cameraId = cameraId;
    emit cameraIdChanged();
}

bool FreeDSender::send(qreal pan, qreal tilt, qreal zoom, qreal focus)
{
    // Roll, position and spare bytes keep their defaults of 0.
    FreeDReport report;
    report.cameraId = m_cameraId;
    report.pan = FreeDPacket::angleUnits(pan);
    report.tilt = FreeDPacket::angleUnits(tilt);
    report.zoom = FreeDPacket::lensUnits(zoom);
    report.focus = FreeDPacket::lensUnits(focus);
    const auto bytes = FreeDPacket::encode(report);
    return write(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())));
}

bool FreeDSender::sendDatagram(const QString &hex)
{
    QString digits = hex;
    digits.remove(QLatin1Char(' '));
    // No packet check is made, so a wrong length or checksum goes out as written.
    return write(QByteArray::fromHex(digits.toLatin1()));
}

int FreeDSender::freePort() const
{
    QUdpSocket probe;
    // Port 0 lets the system choose. The probe closes on return, so the port is free again but not
    // reserved; 0 means the bind failed.
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.localPort();
}

bool FreeDSender::write(const QByteArray &datagram)
{
    if (m_port == 0) {
        // An error left by setAddress() says more than this text, so it is kept.
        if (m_errorString.isEmpty())
            setError(QStringLiteral("no address to send to"));
        return false;
    }
    if (m_socket->writeDatagram(datagram, m_host, m_port) != datagram.size()) {
        qWarning().noquote() << QStringLiteral("FreeD sender: can't send to %1: %2").arg(m_address, m_socket->errorString());
        return false;
    }
    ++m_sentCount;
    emit sentCountChanged();
    return true;
}

void FreeDSender::setError(const QString &error)
{
    // The prefix goes on before the comparison because m_errorString holds the prefixed text; an
    // error that repeats is neither logged nor signalled again.
    const QString text = error.isEmpty() ? QString() : QStringLiteral("FreeD sender: %1").arg(error);
    if (m_errorString == text)
        return;
    m_errorString = text;
    if (!text.isEmpty())
        qWarning().noquote() << text;
    emit errorStringChanged();
}
