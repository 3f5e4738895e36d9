/*
 * Runs a RemoteServer on a thread of its own and ties it to a StudioBridge on the thread that
 * calls start(). start() waits until the server has tried to listen, and only then creates the
 * bridge and connects the two; their signals cross the threads as queued calls, which need the
 * argument types registered in the constructor. The port numbers come from the server's started
 * signal, so the URL and endpoint texts are right only after a successful start().
 */
#include "RemoteControl.h"

#include "StudioBridge.h"

#include <QNetworkInterface>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRandomGenerator>

// A function outside any namespace, because Q_INIT_RESOURCE cannot be used inside one.
static void initResources()
{
    Q_INIT_RESOURCE(remote);
}

RemoteControl::RemoteControl(const RemoteServer::Config &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    initResources();
    qRegisterMetaType<TakeRequest>();
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    m_thread.setObjectName(QStringLiteral("remote control"));
}

RemoteControl::~RemoteControl()
{
    // Both calls need the event loop of the server's thread, so they come before quit(). The
    // server has stopped by the time its deletion is queued, and a deletion still pending is
    // carried out as the thread finishes.
    if (m_server) {
        QMetaObject::invokeMethod(m_server, &RemoteServer::stop, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(m_server, "deleteLater");
    }
    m_thread.quit();
    m_thread.wait();
    delete m_badge;
}

bool RemoteControl::parseEndpoint(const QString &text, QHostAddress *address, quint16 *port, QString *error)
{
    QString host;
    QString portText = text;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1String("]:"));
        if (close < 0) {
            *error = QStringLiteral("\"%1\": write an IPv6 address as [ADDRESS]:PORT").arg(text);
            return false;
        }
        // In "[::1]:80" the "]:" is at 4, which gives the host "::1" and the port text "80".
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else if (text.count(QLatin1Char(':')) == 1) {
        host = text.section(QLatin1Char(':'), 0, 0);
        portText = text.section(QLatin1Char(':'), 1);
    }
    // Text with no colon, such as "8080", is all port and leaves the host empty, which means
    // loopback. With several colons and no brackets, as in "::1", the whole text is tried as a
    // port and refused here.
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    if (!ok || number > 65535) {
        *error = QStringLiteral("\"%1\": the port \"%2\" is not a whole number from 0 to 65535").arg(text, portText);
        return false;
    }
    *port = quint16(number);
    if (host.isEmpty() || host == QLatin1String("localhost"))
        *address = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        *address = QHostAddress(QHostAddress::Any);
    else if (!address->setAddress(host)) {
        *error = QStringLiteral("\"%1\": \"%2\" is not an IP address (give one of this machine's, or * for every "
                                "interface)").arg(text, host);
        return false;
    }
    return true;
}

bool RemoteControl::isLoopback(const QHostAddress &address)
{
    return address.isLoopback();
}

QString RemoteControl::generateToken()
{
    // No 0/o, 1/l/i: easy to type from the screen.
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    // sizeof counts the closing NUL; without it 31 characters are left to draw from.
    const int size = int(sizeof alphabet) - 1;
    QString token;
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 16; ++i) {
        // Puts a dash before characters 4, 8 and 12, so the token is 19 characters long.
        if (i > 0 && i % 4 == 0)
            token += QLatin1Char('-');
        token += QLatin1Char(alphabet[random->bounded(size)]);
    }
    return token;
}

QString RemoteControl::tokenFor(const QHostAddress &address, const QString &given)
{
    // A token that was given is asked for on loopback too.
    if (!given.isEmpty())
        return given;
    return isLoopback(address) ? QString() : generateToken();
}

bool RemoteControl::start(QObject *studio, QObject *inputs, QString *error)
{
    // Made without a parent, since Qt does not move an object that has one to another thread.
    m_server = new RemoteServer(m_config);
    m_server->moveToThread(&m_thread);
    m_thread.start();
    bool ok = false;
    QString message;
    // The lambda runs directly on the server's thread while this one is held in the blocking call
    // below, so it can write to the locals by reference. It is disconnected before they go out of
    // scope; if no signal comes, ok stays false.
    connect(m_server, &RemoteServer::started, this,
            [&](bool success, const QString &text, quint16 port, quint16 oscPort) {
                ok = success;
                message = text;
                m_port = port;
                m_oscPort = oscPort;
            }, Qt::DirectConnection);
    QMetaObject::invokeMethod(m_server, &RemoteServer::start, Qt::BlockingQueuedConnection);
    disconnect(m_server, &RemoteServer::started, this, nullptr);
    if (!ok) {
        *error = message;
        return false;
    }
    m_bridge = new StudioBridge(studio, inputs, this);
    connect(m_bridge, &StudioBridge::showChanged, m_server, &RemoteServer::setShow);
    connect(m_bridge, &StudioBridge::event, m_server, &RemoteServer::publish);
    connect(m_bridge, &StudioBridge::takeFinished, m_server, &RemoteServer::finishTake);
    connect(m_server, &RemoteServer::takeRequested, m_bridge, &StudioBridge::take);
    // Comes after the connections, so that whatever the refresh emits reaches the server.
    m_bridge->refresh();
    return true;
}

QString RemoteControl::hostForUrl(const QHostAddress &address) const
{
    QHostAddress shown = address;
    if (address == QHostAddress(QHostAddress::Any) || address == QHostAddress(QHostAddress::AnyIPv4)
        || address == QHostAddress(QHostAddress::AnyIPv6)) {
        // A tablet reaches the machine at one of its own addresses.
        for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
            // The first IPv4 address that is not loopback wins; if there is none, shown is
            // unchanged and loopback is used.
            if (!candidate.isLoopback() && candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                shown = candidate;
                break;
            }
        }
        if (shown == address)
            shown = QHostAddress(QHostAddress::LocalHost);
    }
    // An IPv6 address goes in brackets, or its colons would run into the one before the port.
    return shown.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(shown.toString())
                                                              : shown.toString();
}

QString RemoteControl::panelUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(hostForUrl(m_config.address)).arg(m_port);
}

QString RemoteControl::panelUrlWithToken() const
{
    return m_config.token.isEmpty() ? panelUrl() : panelUrl() + QStringLiteral("?token=") + m_config.token;
}

QString RemoteControl::oscEndpoint() const
{
    return m_config.osc ? QStringLiteral("%1:%2").arg(hostForUrl(m_config.oscAddress)).arg(m_oscPort) : QString();
}

void RemoteControl::showBadge(QQuickItem *parent)
{
    QQmlEngine *engine = parent ? qmlEngine(parent) : nullptr;
    if (!engine)
        return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/remote/RemoteBadge.qml")));
    // Creation is held open until completeCreate(), so the properties set in between are there
    // when the badge's completion handlers run.
    QObject *badge = component.beginCreate(engine->rootContext());
    if (!badge) {
        qWarning("remote control: %s", qPrintable(component.errorString()));
        return;
    }
    badge->setProperty("address", panelUrl());
    badge->setProperty("token", m_config.token);
    badge->setProperty("osc", oscEndpoint());
    if (auto *item = qobject_cast<QQuickItem *>(badge))
        item->setParentItem(parent);
    // The parent item also owns the badge. If it is destroyed first, m_badge becomes null and the
    // delete in the destructor does nothing.
    badge->setParent(parent);
    component.completeCreate();
    m_badge = badge;
}
