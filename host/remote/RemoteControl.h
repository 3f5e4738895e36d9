#pragma once

#include "RemoteServer.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

class QQuickItem;
class StudioBridge;

// The host program's remote control: the HTTP/WebSocket API and web panel,
// and OSC, on a thread of their own, with the studio's side on the GUI
// thread. Listens on loopback unless given another address; beyond
// loopback every request needs the token (generated when none is given).
class RemoteControl : public QObject
{
    Q_OBJECT

public:
    explicit RemoteControl(const RemoteServer::Config &config, QObject *parent = nullptr);
    ~RemoteControl() override;

    // "[ADDRESS:]PORT" (an IPv6 address in brackets); the address is
    // loopback when left out, "*" or "0.0.0.0" for every interface. False
    // with a message when it is not one.
    static bool parseEndpoint(const QString &text, QHostAddress *address, quint16 *port, QString *error);
    static bool isLoopback(const QHostAddress &address);
    // A random token of 80 bits, in groups of four letters and digits that
    // read unambiguously on a tablet.
    static QString generateToken();
    // The token a server on that address asks for: the one given, else a
    // new one beyond loopback, else none.
    static QString tokenFor(const QHostAddress &address, const QString &given);

    // Starts listening, and serving the studio (and the host's inputs, or
    // null). False with error set when the ports cannot be had.
    bool start(QObject *studio, QObject *inputs, QString *error);

    const RemoteServer::Config &config() const { return m_config; }
    quint16 port() const { return m_port; }
    quint16 oscPort() const { return m_oscPort; }
    // The panel's address as a tablet on the network opens it, without and
    // with the token.
    QString panelUrl() const;
    QString panelUrlWithToken() const;
    // The OSC endpoint, for the operator.
    QString oscEndpoint() const;

    // Shows the address and the token in the corner of the console's item.
    void showBadge(QQuickItem *parent);

    StudioBridge *bridge() const { return m_bridge; }

private:
    QString hostForUrl(const QHostAddress &address) const;

    RemoteServer::Config m_config;
    QThread m_thread;
    RemoteServer *m_server = nullptr;
    StudioBridge *m_bridge = nullptr;
    QPointer<QObject> m_badge;
    quint16 m_port = 0;
    quint16 m_oscPort = 0;
};
