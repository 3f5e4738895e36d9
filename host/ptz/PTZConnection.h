#ifndef KINOSET_PTZCONNECTION_H
#define KINOSET_PTZCONNECTION_H

#include <QObject>
#include <QString>

// Where a tracker listens: `address` is ":port" for every interface or
// "host:port" for one ("[v6-address]:port" for an IPv6 literal).
class PTZConnection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged FINAL)

public:
    explicit PTZConnection(QObject *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address);

signals:
    void addressChanged();

private:
    QString m_address;
};

#endif // KINOSET_PTZCONNECTION_H
