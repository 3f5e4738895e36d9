#include "ProjectFile.h"

#include "ReplacingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRunnable>
#include <QUrl>

#include <functional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString SceneKey = QStringLiteral("scene");
const QString SettingsKey = QStringLiteral("settings");
const QString SharedTextureFoldersKey = QStringLiteral("sharedTextureFolders");

QString jsonTypeName(const QJsonDocument &document)
{
    return document.isArray() ? QStringLiteral("list") : QStringLiteral("single value");
}

// FILE.bak, or the first of FILE.bak.1, FILE.bak.2, ... that is free, so
// that an older copy kept there is not lost either.
QString freeBackupName(const QString &path)
{
    QString name = path + QStringLiteral(".bak");
    for (int i = 1; QFileInfo::exists(name); ++i)
        name = path + QStringLiteral(".bak.") + QString::number(i);
    return name;
}

// Keeps the unusable file at path as kept before it is replaced. A hard
// link keeps it without a copy; where the file system has none, a copy is
// written (whole or not at all). Either way the file stays at path.
bool keepFile(const QString &path, const QString &kept, QString *error)
{
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) == 0)
        return true;
#endif
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly)) {
        *error = old.errorString();
        return false;
    }
    ReplacingFile copy(kept);
    if (!copy.open() || !copy.write(old.readAll()) || !copy.commit()) {
        *error = copy.errorString();
        return false;
    }
    return true;
}

ProjectFile::Outcome writeProject(ProjectFile::WriterState &state, const QString &path, const QByteArray &bytes)
{
    ProjectFile::Outcome outcome;
    if (!state.setAside && state.bytes == bytes && QFileInfo(path).isFile()) {
        outcome.ok = true;
        outcome.message = QStringLiteral("project %1 unchanged, nothing written").arg(path);
        return outcome;
    }
    QString kept;
    if (state.setAside && QFileInfo::exists(path)) {
        kept = freeBackupName(path);
        QString error;
        if (!keepFile(path, kept, &error)) {
            outcome.message = QStringLiteral("project not saved: cannot keep the unusable file %1 as %2 (%3)")
                                  .arg(path, kept, error);
            return outcome;
        }
        if (state.stepHook)
            state.stepHook(QStringLiteral("kept"));
    }
    state.setAside = false;
    const QString directory = QFileInfo(path).absolutePath();
    // A project linked from elsewhere is saved where the link leads.
    ReplacingFile file(path, ReplacingFile::FollowLinks);
    if (!QDir().mkpath(directory) || !file.open() || !file.write(bytes) || !file.commit()) {
        const QString reason = file.errorString().isEmpty() ? QStringLiteral("cannot create its directory")
                                                            : file.errorString();
        outcome.message = QStringLiteral("cannot save project %1: %2").arg(path, reason);
        if (!kept.isEmpty())
            outcome.message += QStringLiteral(" (the unusable file it was to replace is kept as %1)").arg(kept);
        // Whatever the file holds now, the next save writes again.
        state.bytes.clear();
        return outcome;
    }
    state.bytes = bytes;
    outcome.ok = true;
    outcome.message = QStringLiteral("saved project %1").arg(path);
    if (!kept.isEmpty())
        outcome.message += QStringLiteral("; the unusable file it replaced is kept as %1").arg(kept);
    return outcome;
}

class SaveTask : public QRunnable
{
public:
    using Done = std::function<void(const ProjectFile::Outcome &)>;

    SaveTask(std::shared_ptr<ProjectFile::WriterState> state, const QString &path, const QByteArray &bytes,
             Done done)
        : m_state(std::move(state)), m_path(path), m_bytes(bytes), m_done(std::move(done))
    {
    }

    void run() override { m_done(writeProject(*m_state, m_path, m_bytes)); }

private:
    std::shared_ptr<ProjectFile::WriterState> m_state;
    QString m_path;
    QByteArray m_bytes;
    Done m_done;
};

} // namespace

ProjectFile::ProjectFile(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_writerState(std::make_shared<WriterState>())
{
    // One thread keeps the saves in order.
    m_writer.setMaxThreadCount(1);
}

ProjectFile::~ProjectFile()
{
    m_writer.waitForDone();
}

QString ProjectFile::url() const
{
    return QUrl::fromLocalFile(m_path).toString();
}

bool ProjectFile::read()
{
    m_error.clear();
    m_content = QJsonObject();
    m_settings.clear();
    m_scenePath.clear();
    m_sharedTextureFolders.clear();
    const QFileInfo info(m_path);
    m_exists = info.exists();
    if (!m_exists)
        return true;
    if (info.isDir()) {
        m_error = QStringLiteral("project file %1 is a directory").arg(m_path);
        return false;
    }
    // A FIFO or a device is not opened: the open would block for ever, or
    // the read never end. A save puts a project file in its place.
    if (!info.isFile()) {
        m_error = QStringLiteral("project file %1 is not a regular file").arg(m_path);
        return false;
    }
    // Whatever is wrong with the file from here on, its content is kept.
    m_writerState->setAside = true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read project file %1: %2").arg(m_path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty()) {
        m_error = QStringLiteral("project file %1 is empty, not JSON").arg(m_path);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        m_error = QStringLiteral("project file %1 is not JSON: %2 at offset %3")
                      .arg(m_path, parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        m_error = QStringLiteral("project file %1 is not a project: it holds a JSON %2, not an object")
                      .arg(m_path, jsonTypeName(document));
        return false;
    }
    const QJsonObject content = document.object();
    if (content.contains(SceneKey) && !content.value(SceneKey).isString()) {
        m_error = QStringLiteral("project file %1 is not a project: its \"scene\" is not a text").arg(m_path);
        return false;
    }
    if (content.contains(SettingsKey) && !content.value(SettingsKey).isObject()) {
        m_error = QStringLiteral("project file %1 is not a project: its \"settings\" is not an object").arg(m_path);
        return false;
    }
    const QJsonValue folders = content.value(SharedTextureFoldersKey);
    bool foldersAreTexts = folders.isUndefined() || folders.isArray();
    for (const QJsonValue &folder : folders.toArray())
        foldersAreTexts = foldersAreTexts && folder.isString();
    if (!foldersAreTexts) {
        m_error = QStringLiteral("project file %1 is not a project: its \"sharedTextureFolders\" is not a list of texts")
                      .arg(m_path);
        return false;
    }
    for (const QJsonValue &folder : folders.toArray()) {
        if (!folder.toString().isEmpty())
            m_sharedTextureFolders << QFileInfo(info.absoluteDir(), folder.toString()).absoluteFilePath();
    }
    const QString scene = content.value(SceneKey).toString();
    if (!scene.isEmpty())
        m_scenePath = QFileInfo(info.absoluteDir(), scene).absoluteFilePath();
    m_settings = content.value(SettingsKey).toObject().toVariantMap();
    m_content = content;
    m_writerState->setAside = false;
    m_writerState->bytes = bytes;
    return true;
}

QByteArray ProjectFile::contentFor(const QString &scenePath, const QJsonObject &settings) const
{
    // A scene inside the project's directory is named relative to it, so the
    // folder can move as a whole; any other by its absolute path.
    const QDir projectDir = QFileInfo(m_path).absoluteDir();
    QString scene = projectDir.relativeFilePath(scenePath);
    if (scene.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(scene))
        scene = QFileInfo(scenePath).absoluteFilePath();
    QJsonObject content = m_content;
    content.insert(SceneKey, scene);
    content.insert(SettingsKey, settings);
    return QJsonDocument(content).toJson(QJsonDocument::Indented);
}

void ProjectFile::save(const QString &scenePath, const QJsonObject &settings)
{
    m_writer.start(new SaveTask(m_writerState, m_path, contentFor(scenePath, settings),
                                [this](const Outcome &outcome) {
        // The destructor waits for the writer, so this object outlives the
        // task; Qt drops the queued call when the object goes first.
        QMetaObject::invokeMethod(this, [this, outcome]() {
            emit saved(outcome.ok, outcome.message);
        }, Qt::QueuedConnection);
    }));
}

bool ProjectFile::saveNow(const QString &scenePath, const QJsonObject &settings, QString *message)
{
    finishSaves();
    const Outcome outcome = writeProject(*m_writerState, m_path, contentFor(scenePath, settings));
    if (message)
        *message = outcome.message;
    emit saved(outcome.ok, outcome.message);
    return outcome.ok;
}

void ProjectFile::finishSaves()
{
    m_writer.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
