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
