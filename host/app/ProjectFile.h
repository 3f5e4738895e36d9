#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>

#include <functional>
#include <memory>

// A project of kinoset-host: a JSON object that names the scene ("scene", a
// path, relative ones taken from the project's directory) and holds the
// studio's settings record ("settings"). Members it does not know are kept
// as they were read.
//
// A file that exists but cannot be used (not JSON, not an object, members of
// the wrong type) is never overwritten: the first save keeps it as
// FILE.bak (or FILE.bak.1, ... when that name is taken) before it writes the
// new project (a hard link or a copy, made before the new file replaces the
// old one, so that a kill at any moment leaves a project file). Saves write
// the whole file atomically, on a worker thread of
// their own, in the order they were asked for; a save whose content equals
// what the file holds writes nothing.
class ProjectFile : public QObject
{
    Q_OBJECT

public:
    explicit ProjectFile(const QString &path, QObject *parent = nullptr);
    ~ProjectFile() override;

    QString path() const { return m_path; }
    // The file URL text of the project.
    QString url() const;

    // Reads the file. A missing file is a new project (true, exists() false);
    // false, with error() set, when the file exists but cannot be used.
    bool read();
    bool exists() const { return m_exists; }
    QString error() const { return m_error; }

    // The scene the project names (absolute), empty when it names none.
    QString scenePath() const { return m_scenePath; }
    // The settings record, empty for a new project.
    QVariantMap settings() const { return m_settings; }
    // Folders outside the scene's own from which its textures may be read
    // ("sharedTextureFolders", texts; relative ones taken from the
    // project's directory), absolute; none unless the project names some.
    QStringList sharedTextureFolders() const { return m_sharedTextureFolders; }

    // Saves in the background; saved() follows on this object's thread.
    void save(const QString &scenePath, const QJsonObject &settings);
    // Saves now, after every save still under way; the outcome is returned
    // and also announced through saved().
    bool saveNow(const QString &scenePath, const QJsonObject &settings, QString *message);
    // Waits for the saves under way and announces their outcomes.
    void finishSaves();

    struct Outcome {
        bool ok = false;
        QString message;
    };
    // What the writes share; only the writer touches it once saves begin.
    struct WriterState {
        QByteArray bytes;      // what the file holds, as far as we know
        bool setAside = false; // the file's content must be kept before a write
        // Called on the writer's thread after each step of a save ("kept":
        // the unusable file is kept beside, the new one not yet written);
        // tests check there what a kill at that moment would leave.
        std::function<void(const QString &step)> stepHook;
    };

    // See WriterState::stepHook; set it before the first save.
    void setStepHook(std::function<void(const QString &step)> hook) { m_writerState->stepHook = std::move(hook); }

signals:
    void saved(bool ok, const QString &message);

private:
    QByteArray contentFor(const QString &scenePath, const QJsonObject &settings) const;

    QString m_path;
    QString m_error;
    QString m_scenePath;
    QVariantMap m_settings;
    QStringList m_sharedTextureFolders;
    QJsonObject m_content;
    bool m_exists = false;
    std::shared_ptr<WriterState> m_writerState;
    QThreadPool m_writer;
};
