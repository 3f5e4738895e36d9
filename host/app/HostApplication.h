#pragma once

#include "HostOptions.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QQmlEngine>
#include <QQmlError>
#include <QTimer>

#include <memory>

class ProjectFile;

// Runs kinoset-host once the application exists: opens the project, loads
// the documents of the window or of the off-screen picture, follows the
// scene's loading, reports a scene that cannot be loaded, and saves the
// project.
class HostApplication : public QObject
{
    Q_OBJECT

public:
    explicit HostApplication(const HostOptions &options, QObject *parent = nullptr);
    ~HostApplication() override;

    // False (with a message printed) when nothing could be started.
    bool start();
    // After the event loop has ended with code: saves the project of a
    // window (or of a --screenshot run with --save) that ended normally, and
    // gives the program's exit status.
    int finish(int code);
    int exitCode() const { return m_exitCode; }

private slots:
    void onSceneStatusChanged();
    void onLoadFinished();
    void onFailed(const QString &message);
    void onNote(const QString &message);
    void onSaveRequested();
    void onOpenSceneRequested(const QUrl &scene);
    void onOpenProjectRequested(const QUrl &project);
    void onSaveProjectAsRequested(const QUrl &project);
    void onSaved(bool ok, const QString &message);
    void onFileWritten(const QString &path, bool ok, const QString &error);

private:
    void openProject();
    // Tells the documents which project is open; gives the URL they see.
    QString setProjectUrl(const QString &url);
    bool createRoot(const QString &url);
    void failToCreate(const QList<QQmlError> &errors);
    void quitAfterNextFrame();
    void sceneStatusChanged();
    void writeScreenshot();
    // --contact-sheet and --states-json, once the set has loaded.
    void writeSetReport();
    // The settings record of the studio as JSON; false with a message when
    // there is nothing to save yet.
    bool settingsForSave(QJsonObject *settings);
    void fail(int code, const QString &message);
    // Hands over the outcomes of the documents' background writes.
    void finishFileWrites();

    HostOptions m_options;
    std::unique_ptr<ProjectFile> m_project;
    bool m_projectUnusable = false;
    bool m_saveFailed = false;
    // The documents' background writes (the control file) whose last write
    // failed: the edits are only in memory.
    QSet<QString> m_unwrittenFiles;
    QPointer<QObject> m_serialization;
    bool m_sceneFromProject = false;
    QQmlEngine m_engine;
    QObject *m_root = nullptr;
    QPointer<QObject> m_setView;
    QPointer<QObject> m_scene;
    QTimer m_timeout;
    int m_exitCode = 0;
    bool m_done = false;
    // The scene the program starts on anew once this run has ended (the
    // operator chose another set); empty for none.
    QString m_relaunchScene;
    QString m_relaunchProject;
};
