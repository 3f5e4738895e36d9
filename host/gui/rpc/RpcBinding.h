#ifndef KINOSET_RPCBINDING_H
#define KINOSET_RPCBINDING_H

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlProperty>
#include <QQmlPropertyValueSource>

// Declared on a property ("RpcBinding on text { ... }"): keeps that property
// equal to the property `rpcProperty` of `rpcTarget`, also when the target's
// property changes; while `send` is true a local change of the decorated
// property is written to the target's property as well. In the mixer the
// target may live in another process; here it is an object of the same
// engine, reached directly.
class RpcBinding : public QObject, public QQmlPropertyValueSource
{
    Q_OBJECT
    Q_INTERFACES(QQmlPropertyValueSource)
    Q_PROPERTY(QObject *rpcTarget READ rpcTarget WRITE setRpcTarget NOTIFY rpcTargetChanged FINAL)
    Q_PROPERTY(QString rpcProperty READ rpcProperty WRITE setRpcProperty NOTIFY rpcPropertyChanged FINAL)
    Q_PROPERTY(bool send READ send WRITE setSend NOTIFY sendChanged FINAL)

public:
    explicit RpcBinding(QObject *parent = nullptr);

    void setTarget(const QQmlProperty &property) override;

    QObject *rpcTarget() const { return m_rpcTarget; }
    void setRpcTarget(QObject *target);
    QString rpcProperty() const { return m_rpcProperty; }
    void setRpcProperty(const QString &name);
    bool send() const { return m_send; }
    void setSend(bool send);

signals:
    void rpcTargetChanged();
    void rpcPropertyChanged();
    void sendChanged();

private slots:
    void remoteChanged();
    void localChanged();

private:
    void reconnect();
    QMetaObject::Connection connectNotify(const QQmlProperty &property, const char *slot);

    QQmlProperty m_local;
    QPointer<QObject> m_rpcTarget;
    QString m_rpcProperty;
    QMetaObject::Connection m_remoteConnection;
    QMetaObject::Connection m_localConnection;
    bool m_send = false;
    bool m_copying = false;
};

#endif // KINOSET_RPCBINDING_H
