/*
 * Keeps the listening address as text and takes it apart on request. The setter stores and
 * announces text without checking it; parse() uses no object state and reports a bad address
 * through Endpoint::error, with valid left false.
 */
#include "PTZConnection.h"

PTZConnection::PTZConnection(QObject *parent)
    : QObject(parent)
{
}

void PTZConnection::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    emit addressChanged();
}

PTZConnection::Endpoint PTZConnection::parse(const QString &text)
{
    Endpoint endpoint;
    const QString address = text.trimmed();
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:4000"
    // gives "[::1]" and "4000".
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        endpoint.error = QStringLiteral("address '%1' has no port (write \":port\" or \"host:port\")")
                             .arg(text);
        return endpoint;
    }
    QString host = address.left(colon);
    const QString portText = address.mid(colon + 1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(QLatin1Char(':'))) {
        endpoint.error = QStringLiteral("address '%1': write an IPv6 host in brackets, \"[host]:port\"")
                             .arg(text);
        return endpoint;
    }
    bool isNumber = !portText.isEmpty();
    for (const QChar c : portText)
        isNumber = isNumber && c.isDigit() && c.unicode() < 128;
    // The length cap keeps the conversion far from overflow. "004000" passes as 4000, while seven
    // characters or more become 0 and fail the range test below.
    const qulonglong port = isNumber && portText.size() <= 6 ? portText.toULongLong() : 0;
    if (!isNumber || port < 1 || port > 65535) {
        endpoint.error = QStringLiteral("port '%1' of address '%2' is out of range (1 to 65535)")
                             .arg(portText, text);
        return endpoint;
    }
    endpoint.valid = true;
    endpoint.host = host;
    endpoint.port = quint16(port);
    return endpoint;
}
