/*
 * Declares the QML object that turns tracking datagrams into readable properties. The pose getters
 * read from one stored report in wire units, so replacing that report moves all the pose values
 * together and leaves only the change signals to send. Socket traffic and replays share
 * processDatagram(), and drops are counted by kind and added up on demand. As a QQmlParserStatus
 * it is told when QML starts and finishes setting its properties, so the address can be known
 * before a socket is opened.
 */
#ifndef KINOSET_PTZCAMERA_H
#define KINOSET_PTZCAMERA_H

#include "FreeDPacket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

class PTZConnection;
class QUdpSocket;

// The FreeD tracker: listens for D1 reports on UDP, decodes every datagram
// in arrival order and publishes the pose of the last good one. Bad datagrams
// are counted by kind and never applied. See README.md.
class PTZCamera : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged FINAL)
    Q_PROPERTY(Protocol protocol READ protocol WRITE setProtocol NOTIFY protocolChanged FINAL)
    Q_PROPERTY(ConnectionType connectionType READ connectionType WRITE setConnectionType NOTIFY connectionTypeChanged FINAL)
    Q_PROPERTY(PTZConnection *connection READ connection CONSTANT FINAL)

    Q_PROPERTY(qreal panPosition READ panPosition NOTIFY panPositionChanged FINAL)
    Q_PROPERTY(qreal tiltPosition READ tiltPosition NOTIFY tiltPositionChanged FINAL)
    Q_PROPERTY(qreal rollPosition READ rollPosition NOTIFY rollPositionChanged FINAL)
    Q_PROPERTY(qreal zoomRatio READ zoomRatio NOTIFY zoomRatioChanged FINAL)
    Q_PROPERTY(qreal focus READ focus NOTIFY focusChanged FINAL)
    Q_PROPERTY(bool autoFocus READ autoFocus WRITE setAutoFocus NOTIFY autoFocusChanged FINAL)
    Q_PROPERTY(qreal xPosition READ xPosition NOTIFY xPositionChanged FINAL)
    Q_PROPERTY(qreal yPosition READ yPosition NOTIFY yPositionChanged FINAL)
    Q_PROPERTY(qreal zPosition READ zPosition NOTIFY zPositionChanged FINAL)
    Q_PROPERTY(int cameraId READ cameraId NOTIFY cameraIdChanged FINAL)

    Q_PROPERTY(bool listening READ isListening NOTIFY listeningChanged FINAL)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged FINAL)
    Q_PROPERTY(int reportCount READ reportCount NOTIFY countsChanged FINAL)
    Q_PROPERTY(int droppedCount READ droppedCount NOTIFY countsChanged FINAL)
    Q_PROPERTY(int droppedLengthCount READ droppedLengthCount NOTIFY countsChanged FINAL)
    Q_PROPERTY(int droppedTypeCount READ droppedTypeCount NOTIFY countsChanged FINAL)
    Q_PROPERTY(int droppedChecksumCount READ droppedChecksumCount NOTIFY countsChanged FINAL)

public:
    // A single value, which is also the default of m_protocol. Q_ENUM below lets QML write it as
    // PTZCamera.FreeD.
    enum Protocol { FreeD };
    Q_ENUM(Protocol)
    enum ConnectionType { Network };
    Q_ENUM(ConnectionType)

    explicit PTZCamera(QObject *parent = nullptr);
    ~PTZCamera() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    Protocol protocol() const { return m_protocol; }
    void setProtocol(Protocol protocol);
    ConnectionType connectionType() const { return m_connectionType; }
    void setConnectionType(ConnectionType type);
    // The property is CONSTANT, so this pointer must stay the same once QML can read it: a binding
    // to connection.address would not learn of a replacement object.
    PTZConnection *connection() const { return m_connection; }

    // Converted from wire units on each call. There is no cached copy in degrees that could fall
    // out of step with m_report.
    qreal panPosition() const { return m_report.panDegrees(); }
    qreal tiltPosition() const { return m_report.tiltDegrees(); }
    qreal rollPosition() const { return m_report.rollDegrees(); }
    // Zoom and focus are passed on as the report's raw numbers, without the unit conversion that
    // the angles and positions get.
    qreal zoomRatio() const { return m_report.zoom; }
    qreal focus() const { return m_report.focus; }
    // Held beside the report, not read from it, and writable from QML, unlike the pose values
    // around it.
    bool autoFocus() const { return m_autoFocus; }
    void setAutoFocus(bool autoFocus);
    qreal xPosition() const { return m_report.xMillimetres(); }
    qreal yPosition() const { return m_report.yMillimetres(); }
    qreal zPosition() const { return m_report.zMillimetres(); }
    int cameraId() const { return m_report.cameraId; }
    // The last good report, in wire units.
    FreeDReport report() const { return m_report; }

    bool isListening() const { return m_listening; }
    QString errorString() const { return m_errorString; }
    int reportCount() const { return m_reportCount; }
    // Summed on each read, so the total cannot drift from its parts: 2 length, 0 type and 1
    // checksum drops read as 3. A new kind of drop has to be added here too.
    int droppedCount() const { return m_droppedLength + m_droppedType + m_droppedChecksum; }
    int droppedLengthCount() const { return m_droppedLength; }
    int droppedTypeCount() const { return m_droppedType; }
    int droppedChecksumCount() const { return m_droppedChecksum; }

    Q_INVOKABLE void resetCounts();

    // Handles one datagram as if it had arrived on the socket: the receive
    // path itself, open to replays and benchmarks.
    void processDatagram(const char *data, qint64 size);

    // The QML engine calls this before it assigns the declared properties and calls
    // componentComplete() after them. An object created directly in C++ gets neither call.
    void classBegin() override;
    void componentComplete() override;

signals:
    // Carries the new value, which the other notifiers do not, so a connected slot needs no call
    // to isEnabled().
    void enabledChanged(bool enabled);
    void protocolChanged();
    void connectionTypeChanged();
    void panPositionChanged();
    void tiltPositionChanged();
    void rollPositionChanged();
    void zoomRatioChanged();
    void focusChanged();
    void autoFocusChanged();
    void xPositionChanged();
    void yPositionChanged();
    void zPositionChanged();
    void cameraIdChanged();
    void listeningChanged();
    void errorStringChanged();
    // Shared by reportCount, droppedCount and the three counts by kind: one emission makes
    // bindings to all five read again.
    void countsChanged();
    // Once per good report, after every property holds its values.
    void ptzUpdated();

private:
    void updateSocket();
    void closeSocket();
    // Takes a resolved address, so a host name has to be looked up before this call. m_generation
    // tells which set-up such a lookup was started for.
    void listenOn(const QHostAddress &host, quint16 port);
    void readDatagrams();
    // Bindings hear nothing from m_report itself: a value that changes with a new report reaches
    // QML only through its own notifier.
    void apply(const FreeDReport &report);
    void setListening(bool listening);
    void setError(const QString &error);

    PTZConnection *m_connection = nullptr;
    QUdpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    // The one source for the pose getters and cameraId. Their change signals have to follow the
    // assignment, or handlers would read the previous report.
    FreeDReport m_report;
    Protocol m_protocol = FreeD;
    ConnectionType m_connectionType = Network;
    // On by default, so a tracker declared in QML without `enabled` counts as enabled.
    bool m_enabled = true;
    bool m_autoFocus = false;
    // True from the start, because an object made in C++ gets no componentComplete() call that
    // could set it.
    bool m_complete = true;
    bool m_listening = false;
    bool m_warnedDrop = false;
    // The sender of the datagram being handled, for the drop warning.
    QHostAddress m_senderAddress;
    quint16 m_senderPort = 0;
    QString m_errorString;
    // Identifies the socket set-up that a host-name lookup belongs to.
    int m_generation = 0;
    int m_reportCount = 0;
    int m_droppedLength = 0;
    int m_droppedType = 0;
    int m_droppedChecksum = 0;
};

#endif // KINOSET_PTZCAMERA_H
