#include "Serialization.h"

#include "FileOperations.h"
#include "FileWriteTask.h"
#include "JsonConversion.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonDocument>
#include <QStandardPaths>

static QString dataDirectory()
{
    QString dir = qEnvironmentVariable("KINOSET_APP_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Kinoset");
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!QDir().mkpath(dir))
        qWarning().noquote() << "Serialization: can't create the data directory" << dir;
    return dir;
}

Serialization::Serialization(QJSEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_applicationDataDirPath(dataDirectory())
{
    // One thread keeps the writes in order.
    m_writer.setMaxThreadCount(1);
}

// The studio's icon cache below the data directory: one folder per scene,
// holding pictures rendered and not yet saved beside the scene.
static QString iconCacheDirectory(const QString &dataDir)
{
    return dataDir + QStringLiteral("/Scene3D/DataCache");
}

// Bounds of the shared icon cache, which every run on the machine uses.
static const qint64 IconCacheBytes = 512 * 1024 * 1024;
static const qint64 IconCacheAgeSeconds = 2 * 24 * 3600;
// Folders touched this recently may belong to a run going on now.
static const qint64 IconCacheInUseSeconds = 3600;

Serialization::~Serialization()
{
    // Writes that are still queued finish before the program goes on, so
    // that quitting right after a save loses nothing.
    m_writer.waitForDone();
    // What this run left in the icon cache was never saved: a later run
    // renders what it lacks. The cache as a whole stays within its bounds.
    for (const QString &folder : qAsConst(m_cacheFolders)) {
        QString error;
        FileOperations::removePath(folder, &error);
    }
    FileOperations::pruneCache(iconCacheDirectory(m_applicationDataDirPath), IconCacheBytes, IconCacheAgeSeconds,
                               IconCacheInUseSeconds);
}

QString Serialization::applicationDataDirPath() const
{
    return m_applicationDataDirPath;
}

bool Serialization::isFileExists(const QString &path) const
{
    const QString local = FileOperations::localPath(path);
    if (local.isEmpty())
        return false;
    const QFileInfo info(local);
    return FileOperations::endsWithSeparator(path) ? info.isDir() : info.exists();
}

bool Serialization::createDirectory(const QString &path)
{
    const QString local = FileOperations::localPath(path);
    if (local.isEmpty())
        return false;
    const QString cache = iconCacheDirectory(m_applicationDataDirPath) + QLatin1Char('/');
    const QString clean = QDir::cleanPath(local);
    if (clean.startsWith(cache)) {
        const QString folder = clean.mid(cache.size()).section(QLatin1Char('/'), 0, 0);
        if (!folder.isEmpty() && folder != QLatin1String("..") && !QFileInfo(cache + folder).isDir())
            m_cacheFolders.insert(cache + folder);
    }
    if (QFileInfo(local).isDir() || QDir().mkpath(local))
        return true;
    qWarning().noquote() << "Serialization: can't create the directory" << local;
    return false;
}

bool Serialization::copyFile(const QString &source, const QString &target)
{
    const QString from = FileOperations::localPath(FileOperations::withoutRefreshSuffix(source));
    const QString to = FileOperations::localPath(FileOperations::withoutRefreshSuffix(target));
    QString error;
    if (FileOperations::copyFile(from, to, &error))
        return true;
    qWarning().noquote() << QStringLiteral("Serialization: can't copy %1 to %2: %3")
                                .arg(from, to, error);
    return false;
}

bool Serialization::removeFile(const QString &path)
{
    const QString local = FileOperations::localPath(FileOperations::withoutRefreshSuffix(path));
    QString error;
    if (FileOperations::removePath(local, &error))
        return true;
    if (!error.isEmpty())
        qWarning().noquote() << QStringLiteral("Serialization: can't remove %1: %2").arg(local, error);
    return false;
}

// The offset of the first byte that does not belong to a well-formed UTF-8
// sequence (overlong forms, surrogates and values past U+10FFFF included),
// or -1 when the whole text is UTF-8.
static int firstInvalidUtf8(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = bytes.size();
    for (int i = 0; i < size;) {
        const unsigned char lead = data[i];
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        if (size - i < length)
            return i;
        if (data[i + 1] < low || data[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k) {
            if (data[i + k] < 0x80 || data[i + k] > 0xBF)
                return i;
        }
        i += length;
    }
    return -1;
}

// Reads a whole file for the readers: null when it is missing, and null with
// a warning when it is no regular file, is too large or cannot be read.
static bool readWholeFile(const QString &local, QByteArray *bytes)
{
    QString error;
    switch (FileOperations::readFile(local, bytes, &error)) {
    case FileOperations::ReadResult::Ok:
        return true;
    case FileOperations::ReadResult::Missing:
        return false;
    case FileOperations::ReadResult::Failed:
        break;
    }
    qWarning().noquote() << QStringLiteral("Serialization: can't read %1: %2").arg(local, error);
    return false;
}

QJSValue Serialization::readFromJsonFile(const QString &path) const
{
    const QString local = FileOperations::localPath(path);
    QByteArray bytes;
    if (!readWholeFile(local, &bytes))
        return QJSValue(QJSValue::NullValue);
    // Bytes that are not UTF-8 come through as U+FFFD; the text is still
    // read, and the reader is told where the damage starts.
    const int invalid = firstInvalidUtf8(bytes);
    if (invalid >= 0)
        qWarning().noquote() << QStringLiteral("Serialization: %1 is not valid UTF-8 text: bytes from offset %2 "
                                               "are read as U+FFFD")
                                    .arg(local).arg(invalid);
    if (m_engine) {
        // The engine's own JSON parser makes the script objects at once; the
        // way through a QJsonDocument and a QVariant copies a large file
        // twice more. What it does not take as an object or a list goes the
        // slow way, which names the fault.
        static const char bom[] = "\xEF\xBB\xBF";
        const int skip = bytes.startsWith(bom) ? 3 : 0;
        QJSValue parse = m_engine->globalObject().property(QStringLiteral("JSON"))
                             .property(QStringLiteral("parse"));
        const QJSValue value = parse.call(QJSValueList { QJSValue(QString::fromUtf8(bytes.constData() + skip,
                                                                                    bytes.size() - skip)) });
        if (!value.isError() && (value.isArray() || (value.isObject() && !value.isCallable())))
            return value;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning().noquote() << QStringLiteral("Serialization: %1 is not valid JSON: %2 at offset %3")
                                    .arg(local, parseError.errorString())
                                    .arg(parseError.offset);
        return QJSValue(QJSValue::NullValue);
    }
    if (!m_engine)
        return QJSValue(QJSValue::NullValue);
    return m_engine->toScriptValue(document.toVariant());
}

QString Serialization::writeToJsonString(const QJSValue &data) const
{
    return QString::fromUtf8(JsonConversion::toJsonText(data));
}

void Serialization::writeToJsonFileAsync(const QString &path, const QJSValue &data,
                                         const QJSValue &callback)
{
    // The data is turned into text here, on the GUI thread, where its QML
    // values live; only bytes go to the worker.
    const QString local = FileOperations::localPath(path);
    const QByteArray bytes = JsonConversion::toJsonText(data);
    const quint64 id = ++m_lastWriteId;
    if (callback.isCallable())
        m_callbacks.insert(id, callback);
    m_writer.start(new FileWriteTask(local, bytes, [this, id, local](bool ok, const QString &error) {
        // The destructor waits for the worker, so `this` outlives the task;
        // the queued call is dropped when the object goes away first.
        QMetaObject::invokeMethod(this, [this, id, local, ok, error]() {
            finishWrite(id, local, ok, error);
        }, Qt::QueuedConnection);
    }));
}

void Serialization::finishWrites()
{
    m_writer.waitForDone();
    // The outcomes are queued calls to this object.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Serialization::finishWrite(quint64 id, const QString &path, bool ok, const QString &error)
{
    if (!ok)
        qWarning().noquote() << QStringLiteral("Serialization: can't write %1: %2").arg(path, error);
    emit writeFinished(path, ok, error);
    QJSValue callback = m_callbacks.take(id);
    if (!callback.isCallable())
        return;
    const QJSValue result = callback.call(QJSValueList { QJSValue(ok) });
    if (result.isError())
        qWarning().noquote() << "Serialization: the callback of the write of" << path
                             << "failed:" << result.toString();
}

QString Serialization::readTextFile(const QString &path) const
{
    const QString local = FileOperations::localPath(path);
    QByteArray bytes;
    if (!readWholeFile(local, &bytes))
        return QString();
    return QString::fromUtf8(bytes);
}

bool Serialization::writeToTextFile(const QString &path, const QString &text)
{
    const QString local = FileOperations::localPath(path);
    QString error;
    if (FileOperations::writeFile(local, text.toUtf8(), &error))
        return true;
    qWarning().noquote() << QStringLiteral("Serialization: can't write %1: %2").arg(local, error);
    return false;
}

QString Serialization::readProblem(const QString &path) const
{
    const QString local = FileOperations::localPath(path);
    if (local.isEmpty())
        return QStringLiteral("no file name given");
    const QFileInfo info(local);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    if (!info.isReadable())
        return QStringLiteral("not readable");
    return QString();
}
