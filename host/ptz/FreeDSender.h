#ifndef KINOSET_FREEDSENDER_H
#define KINOSET_FREEDSENDER_H

#include <QHostAddress>
#include <QObject>
#include <QString>

class QUdpSocket;

// Sends FreeD D1 reports over UDP from QML: what tests and demos use to play
// a camera head to a PTZCamera without a separate program.
class FreeDSender : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged FINAL)
    Q_PROPERTY(int cameraId READ cameraId WRITE setCameraId NOTIFY cameraIdChanged FINAL)
    Q_PROPERTY(int sentCount READ sentCount NOTIFY sentCountChanged FINAL)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged FINAL)

public:
    explicit FreeDSender(QObject *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address);
    int cameraId() const { return m_cameraId; }
    void setCameraId(int cameraId);
    int sentCount() const { return m_sentCount; }
    QString errorString() const { return m_errorString; }

    // One report with the given pan and tilt in degrees and zoom and focus
    // in lens units (rounded and clamped to the message's fields).
    Q_INVOKABLE bool send(qreal pan, qreal tilt, qreal zoom, qreal focus = 0.0);
    // Any datagram, given as hexadecimal text ("D1 01 ..." or "D101..."),
    // for bad messages.
    Q_INVOKABLE bool sendDatagram(const QString &hex);
    // A UDP port of 127.0.0.1 that is free at the time of the call.
    Q_INVOKABLE int freePort() const;

signals:
    void addressChanged();
    void cameraIdChanged();
    void sentCountChanged();
    void errorStringChanged();

private:
    bool write(const QByteArray &datagram);
    void setError(const QString &error);

    QUdpSocket *m_socket = nullptr;
    QString m_address;
    QHostAddress m_host;
    quint16 m_port = 0;
    int m_cameraId = 1;
    int m_sentCount = 0;
    QString m_errorString;
};

#endif // KINOSET_FREEDSENDER_H
