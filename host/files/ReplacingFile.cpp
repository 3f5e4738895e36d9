#include "ReplacingFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

ReplacingFile::ReplacingFile(const QString &path, LinkPolicy links)
    : m_target(path)
{
    if (links == FollowLinks) {
        QFileInfo info(path);
        int depth = 64;
        while (--depth > 0 && info.isSymLink())
            info.setFile(info.symLinkTarget());
        if (depth > 0)
            m_target = info.filePath();
    }
}

ReplacingFile::~ReplacingFile()
{
    cancel();
}

bool ReplacingFile::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

#ifdef Q_OS_UNIX

static QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// QFile has no text for the errors of a file it opened from a descriptor
// ("Unknown error"): the reason is taken from errno as the failed call left
// it, also for the writes of others (an image writer) into the device.
namespace {
class RecordingFile : public QFile
{
public:
    using QFile::QFile;
    int lastErrno = 0;

protected:
    qint64 writeData(const char *data, qint64 length) override
    {
        errno = 0;
        const qint64 written = QFile::writeData(data, length);
        if (written != length && errno != 0)
            lastErrno = errno;
        return written;
    }
};
} // namespace

static QString reasonOf(const QFileDevice &file, int code)
{
    if (code == 0)
        code = static_cast<const RecordingFile &>(file).lastErrno;
    return code != 0 ? systemError(code) : file.errorString();
}

// The new files of earlier writes of the target that never finished (the
// program was killed between open() and commit()): "NAME.xxxxxx.new" with six
// hex digits, beside the target. Only those untouched for a minute go, so
// that a write under way in another program keeps its file.
static void removeStaleNewFiles(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + QLatin1Char('.');
    QDir dir = info.absoluteDir();
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    static const QRegularExpression pattern(QStringLiteral("^\\.[0-9a-f]{6}\\.new$"));
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString &name : names) {
        if (!name.startsWith(prefix) || !pattern.match(name.mid(prefix.size() - 1)).hasMatch())
            continue;
        const QFileInfo file(dir.filePath(name));
        if (!file.isSymLink() && file.lastModified().toUTC() < old)
            ::unlink(QFile::encodeName(file.filePath()).constData());
    }
}

bool ReplacingFile::open()
{
    cancel();
    m_error.clear();
    if (m_target.isEmpty())
        return fail(QStringLiteral("no file name given"));
    removeStaleNewFiles(m_target);
    const QByteArray target = QFile::encodeName(m_target);
    // The new file takes over the permissions of a regular file it
    // replaces; a new one gets the usual 0666 less the umask.
    struct stat old;
    const bool exists = ::lstat(target.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return fail(QStringLiteral("it is a directory"));
    const bool replacesFile = exists && S_ISREG(old.st_mode);

    int fd = -1;
    QString name;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        name = m_target + QStringLiteral(".%1.new")
                              .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
        fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(systemError(errno));
    }
    if (fd < 0)
        return fail(QStringLiteral("can't find a free name for the new file"));
    if (replacesFile)
        ::fchmod(fd, old.st_mode & 07777);
    m_temporary = name;
    auto file = std::make_unique<RecordingFile>(name);
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        const QString reason = file->errorString();
        cancel();
        return fail(reason);
    }
    m_file = std::move(file);
    return true;
}

bool ReplacingFile::commit()
{
    if (!m_file || m_temporary.isEmpty())
        return fail(m_error.isEmpty() ? QStringLiteral("the file is not open") : m_error);
    // QFile keeps small writes in its buffer: a full disk shows only here.
    errno = 0;
    if (!m_file->flush() || m_file->error() != QFileDevice::NoError) {
        const QString reason = reasonOf(*m_file, errno);
        cancel();
        return fail(reason);
    }
    // Some file systems report a full disk or an I/O error only when the
    // data goes to the disk. One that cannot sync at all (EINVAL) is taken
    // as it is.
    if (::fsync(m_file->handle()) != 0 && errno != EINVAL) {
        const int code = errno;
        cancel();
        return fail(systemError(code));
    }
    m_file->close();
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        const int code = errno;
        cancel();
        return fail(systemError(code));
    }
    m_temporary.clear();
    m_file.reset();
    return true;
}

QString ReplacingFile::deviceErrorString() const
{
    // A short write leaves QFile without an error of its own.
    if (!m_file || (m_file->error() == QFileDevice::NoError && !static_cast<RecordingFile &>(*m_file).lastErrno))
        return QString();
    return reasonOf(*m_file, 0);
}

void ReplacingFile::cancel()
{
    if (m_file)
        m_file->close();
    m_file.reset();
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

#else

bool ReplacingFile::open()
{
    cancel();
    m_error.clear();
    if (m_target.isEmpty())
        return fail(QStringLiteral("no file name given"));
    auto file = std::make_unique<QSaveFile>(m_target);
    if (!file->open(QIODevice::WriteOnly))
        return fail(file->errorString());
    m_temporary = m_target;
    m_file = std::move(file);
    return true;
}

bool ReplacingFile::commit()
{
    if (!m_file)
        return fail(m_error.isEmpty() ? QStringLiteral("the file is not open") : m_error);
    auto *file = static_cast<QSaveFile *>(m_file.get());
    // QSaveFile::commit() does not see an error of its last flush.
    if (!file->flush() || file->error() != QFileDevice::NoError) {
        const QString reason = file->errorString();
        cancel();
        return fail(reason);
    }
    const bool ok = file->commit();
    const QString reason = file->errorString();
    m_file.reset();
    m_temporary.clear();
    return ok || fail(reason);
}

QString ReplacingFile::deviceErrorString() const
{
    if (!m_file || m_file->error() == QFileDevice::NoError)
        return QString();
    return m_file->errorString();
}

void ReplacingFile::cancel()
{
    if (m_file)
        static_cast<QSaveFile *>(m_file.get())->cancelWriting();
    m_file.reset();
    m_temporary.clear();
}

#endif

bool ReplacingFile::write(const QByteArray &bytes)
{
    if (!m_file)
        return fail(m_error.isEmpty() ? QStringLiteral("the file is not open") : m_error);
    const qint64 written = m_file->write(bytes);
    if (written == bytes.size())
        return true;
    QString reason = deviceErrorString();
    if (reason.isEmpty())
        reason = QStringLiteral("only %1 of %2 bytes written").arg(qMax<qint64>(written, 0)).arg(bytes.size());
    cancel();
    return fail(reason);
}
