#pragma once

#include "RemoteServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

// The remote control's side on the GUI thread: it reads the studio (its
// groups, states, transition progress) and the host's inputs and tracking
// through their QML properties, publishes what changed as a snapshot and as
// events for the network thread, and carries out the takes that come from
// there, each as a click on the state's button would.
class StudioBridge : public QObject
{
    Q_OBJECT

public:
    // studio: the Kinoset; inputs: the host's Inputs (with its tracking),
    // or null.
    StudioBridge(QObject *studio, QObject *inputs, QObject *parent = nullptr);

    // Progress events while a transition runs, at most this many a second.
    static const int ProgressPerSecond = 20;

    // The show as GET /api/show answers it, built now.
    QJsonObject show() const;

public slots:
    void take(quint64 id, const TakeRequest &request);
    // Reads the studio again and publishes what changed.
    void refresh();

signals:
    void showChanged(const QByteArray &json, const QMap<QString, QString> &icons);
    void event(const QByteArray &json, const QString &onAir, const QString &onAirGroup, const QString &offAir);
    void takeFinished(quint64 id, int status, const QByteArray &body);

private slots:
    void scheduleRefresh();
    void onUpdateState(const QString &name, bool withTransition);
    void onStateRunning(bool run, const QString &stateName);
    void onProgressTick();
    void onStatusTick();

private:
    struct GroupInfo
    {
        QString name;
        QPointer<QObject> object;
        QString state;
        bool running = false;
    };

    QList<GroupInfo> groups() const;
    QObject *groupNamed(const QString &name) const;
    QJsonArray inputsStatus() const;
    QJsonArray trackingStatus() const;
    void emitEvent(const QJsonObject &event, const QString &onAir = QString(), const QString &onAirGroup = QString(),
                   const QString &offAir = QString());
    void answer(quint64 id, int status, const QJsonObject &body);
    void watchGroup(QObject *group);

    QPointer<QObject> m_studio;
    QPointer<QObject> m_inputs;
    QTimer m_refresh;
    QTimer m_progress;
    QTimer m_status;
    // What the clients were last told.
    QHash<QString, QString> m_groupStates;
    QHash<QString, bool> m_groupRunning;
    QByteArray m_stateList;
    QJsonArray m_inputsSent;
    QJsonArray m_trackingSent;
    QList<QObject *> m_watched;
    bool m_first = true;
};
