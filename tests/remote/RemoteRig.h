#pragma once

#include "RemoteControl.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

// The host's set view on a copy of the example set, in a window, with the
// remote control serving its studio: what the remote tests and the
// benchmark run against, over real loopback sockets.
class RemoteRig : public QObject
{
    Q_OBJECT

public:
    RemoteRig();
    ~RemoteRig() override;

    // Loads the set (with these input and tracking routes, as --input and
    // --track give them) and starts the remote control; false with error.
    // scene: another scene file than the example set.
    bool start(const RemoteServer::Config &config, QString *error, const QVariantList &inputRoutes = {},
               const QVariantList &trackRoutes = {}, const QString &scene = QString());
    QString directory() const { return m_dir.path(); }

    QQuickWindow *window() const { return m_window.get(); }
    QObject *setView() const { return m_setView; }
    QObject *studio() const;
    RemoteControl *remote() const { return m_remote.get(); }
    quint16 port() const { return m_remote->port(); }
    // The group of that name ("" the studio's own) and its current state.
    QObject *group(const QString &name) const;
    QString stateOf(const QString &group) const;
    // Stops the remote control and starts it again on the same port, as a
    // restart of the program does.
    bool restartRemote(QString *error);
    // Waits until no group runs a transition.
    bool settle(int timeoutMs = 10000) const;

private slots:
    void report(const QString &message);

private:
    QTemporaryDir m_dir;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QObject> m_setView;
    std::unique_ptr<RemoteControl> m_remote;
    RemoteServer::Config m_config;
};

// One HTTP/1.1 exchange on its own connection; the event loop runs while it
// waits, as the studio needs it to.
struct HttpReply
{
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonObject json() const;
};
HttpReply httpRequest(quint16 port, const QByteArray &method, const QByteArray &target,
                      const QByteArray &body = QByteArray(), const QList<QPair<QByteArray, QByteArray>> &headers = {},
                      int timeoutMs = 10000);
// Sends raw bytes and gives what comes back until the server closes or the
// time is up.
QByteArray rawExchange(quint16 port, const QByteArray &bytes, int timeoutMs = 5000);
