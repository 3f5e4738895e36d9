#ifndef KINOSET_MEDIANODERIG_H
#define KINOSET_MEDIANODERIG_H

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

class PTZCamera;

// A real MediaNode (the Kinoset module's document) in a QQmlEngine, on the
// node "Rig" of the tracking tests' scene, its input's head control on and
// tracking enabled on a free port with the given delay. The benchmark
// drives it as the host would: reports through its tracker, frames through
// its input's frame time, or its ptzPush()/ptzPull() directly.
class MediaNodeRig
{
public:
    MediaNodeRig(int delayMs, const QString &scenePath);
    ~MediaNodeRig();

    // Empty when the rig is ready, else what went wrong.
    QString error() const { return m_error; }

    PTZCamera *tracker() const { return m_tracker; }
    void frame();    // the input's next frame: one pull
    void push();     // ptzPush() itself
    void pull();     // ptzPull() itself
    void setActive(bool on);
    void setPeriod(int ms);
    qint64 cntPush() const;
    qint64 cntPull() const;
    int port() const { return m_port; }
    int queueLength() const;
    int count() const;

private:
    QQmlEngine m_engine;
    QObject *m_root = nullptr;
    QObject *m_media = nullptr;
    QObject *m_visualContent = nullptr;
    PTZCamera *m_tracker = nullptr;
    QJSValue m_mediaValue;
    QJSValue m_pushFn;
    QJSValue m_pullFn;
    int m_frameTime = 0;
    int m_port = 0;
    QString m_error;
};

#endif // KINOSET_MEDIANODERIG_H
