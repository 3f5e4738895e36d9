#pragma once

#include "HostOptions.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

class QQuickItem;
class QQuickWindow;

// Runs kinoset-host once the application exists: loads the documents of the
// window or of the off-screen picture, follows the scene's loading and
// reports a scene that cannot be loaded.
class HostApplication : public QObject
{
    Q_OBJECT

public:
    explicit HostApplication(const HostOptions &options, QObject *parent = nullptr);

    // False (with a message printed) when nothing could be started.
    bool start();
    int exitCode() const { return m_exitCode; }

private slots:
    void onSceneStatusChanged();

private:
    bool createRoot(const QString &url);
    void sceneStatusChanged();
    void writeScreenshot();
    void fail(int code, const QString &message);

    HostOptions m_options;
    QQmlEngine m_engine;
    QObject *m_root = nullptr;
    QPointer<QObject> m_scene;
    QTimer m_timeout;
    int m_exitCode = 0;
    bool m_done = false;
};
