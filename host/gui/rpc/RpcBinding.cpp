/*
 * Mirrors one QML property onto another through QQmlProperty handles. A new decorated property,
 * target or property name goes through reconnect(), which drops the old notify connection, makes a
 * new one and pulls the remote value, so the remote side wins at the start. After that
 * remoteChanged() copies inward and localChanged() copies outward while sending is on. Both share
 * m_copying, so one's write does not bounce back through the other.
 */
#include "RpcBinding.h"

#include <QQmlEngine>

RpcBinding::RpcBinding(QObject *parent)
    : QObject(parent)
{
}

void RpcBinding::setTarget(const QQmlProperty &property)
{
    m_local = property;
    disconnect(m_localConnection);
    // A local change travels out only while sending; connected once, the
    // handler checks the flag.
    if (m_local.hasNotifySignal())
        m_localConnection = connectNotify(m_local, "localChanged()");
    reconnect();
}

QMetaObject::Connection RpcBinding::connectNotify(const QQmlProperty &property, const char *slot)
{
    // The signal is known only at run time, so both ends are meta methods; the slot text must
    // match a declared slot's signature.
    const QMetaMethod signal = property.property().notifySignal();
    const QMetaMethod method = metaObject()->method(metaObject()->indexOfSlot(slot));
    return connect(property.object(), signal, this, method);
}

void RpcBinding::setRpcTarget(QObject *target)
{
    if (m_rpcTarget == target)
        return;
    m_rpcTarget = target;
    reconnect();
    emit rpcTargetChanged();
}

void RpcBinding::setRpcProperty(const QString &name)
{
    if (m_rpcProperty == name)
        return;
    m_rpcProperty = name;
    reconnect();
    emit rpcPropertyChanged();
}

void RpcBinding::setSend(bool send)
{
    if (m_send == send)
        return;
    // Switching this on copies nothing by itself; the next local change is the first to travel.
    m_send = send;
    emit sendChanged();
}

void RpcBinding::reconnect()
{
    disconnect(m_remoteConnection);
    m_remoteConnection = QMetaObject::Connection();
    // QML sets the properties one at a time, so a half-configured binding waits here without a
    // warning.
    if (!m_rpcTarget || m_rpcProperty.isEmpty() || !m_local.isValid())
        return;
    QQmlProperty remote(m_rpcTarget, m_rpcProperty);
    if (!remote.isValid()) {
        qWarning("RpcBinding: %s has no property \"%s\"",
                 m_rpcTarget->metaObject()->className(), qPrintable(m_rpcProperty));
        return;
    }
    // Without a notify signal the value is copied just once per reconnect.
    if (remote.hasNotifySignal())
        m_remoteConnection = connectNotify(remote, "remoteChanged()");
    remoteChanged();
}

void RpcBinding::remoteChanged()
{
    if (m_copying || !m_rpcTarget || !m_local.isValid())
        return;
    // Held across the write because the notify signal calls localChanged() before write() returns.
    m_copying = true;
    const QVariant value = QQmlProperty::read(m_rpcTarget, m_rpcProperty);
    if (m_local.read() != value)
        m_local.write(value);
    m_copying = false;
}

void RpcBinding::localChanged()
{
    if (m_copying || !m_send || !m_rpcTarget || m_rpcProperty.isEmpty())
        return;
    m_copying = true;
    const QVariant value = m_local.read();
    if (QQmlProperty::read(m_rpcTarget, m_rpcProperty) != value)
        QQmlProperty::write(m_rpcTarget, m_rpcProperty, value);
    m_copying = false;
}
