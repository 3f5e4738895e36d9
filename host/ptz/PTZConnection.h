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
    // An address taken apart: host (empty for every interface, without the
    // brackets of an IPv6 literal) and port 1 to 65535, or why it is not one.
    struct Endpoint
    {
        bool valid = false;
        QString host;
        quint16 port = 0;
        QString error;
    };
    static Endpoint parse(const QString &address);

    explicit PTZConnection(QObject *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address);

signals:
    void addressChanged();

private:
    QString m_address;
};

#endif // KINOSET_PTZCONNECTION_H
