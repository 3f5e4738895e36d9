#include "FileOperations.h"

#include "ReplacingFile.h"

#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FileOperations {

QString localPath(const QString &text)
{
    QString path;
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        QString encoded = text;
        encoded.replace(QLatin1Char('#'), QLatin1String("%23"));
        encoded.replace(QLatin1Char('?'), QLatin1String("%3F"));
        // A "%" that starts no escape is the file name's own (a state named
        // "50%"): escaped alone, since a stray one makes QUrl take every
        // escape of the text as plain characters.
        static const QRegularExpression strayPercent(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
        encoded.replace(strayPercent, QStringLiteral("%25"));
        path = QUrl(encoded, QUrl::TolerantMode).toLocalFile();
    } else if (text.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive)) {
        path = QLatin1Char(':') + QUrl(text, QUrl::TolerantMode).path();
    } else {
        path = text;
    }
    return QDir::cleanPath(path);
}

// Has to be asked of the text before localPath(), because QDir::cleanPath() strips a trailing
// slash.
bool endsWithSeparator(const QString &text)
{
    return text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\'));
}

// Only a question mark followed by digits up to the end goes: "a.png?12" becomes "a.png", while
// "a.png?v=2" stays as it is.
QString withoutRefreshSuffix(const QString &text)
{
    static const QRegularExpression suffix(QStringLiteral("\\?\\d+$"));
    QString result = text;
    result.remove(suffix);
    return result;
}

static bool makeParentDirectory(const QString &path, QString *error)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (QFileInfo(dir).isDir() || QDir().mkpath(dir))
        return true;
    *error = QStringLiteral("can't create the directory ") + dir;
    return false;
}

// A file in a scene's own folder ("<scene>.data/", where the studio keeps
// its control file and icons) that is a link leading out of that folder:
// the folder, else empty. Such a file is not read, as a scene's side files
// out of its folder are not.
static QString dataFolderLeft(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!folder.endsWith(QLatin1String(".data")) || !info.exists())
        return QString();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonical.startsWith(canonicalFolder + QLatin1Char('/')))
        return QString();
    return folder;
}

ReadResult openRegularFile(QFile &file, const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name given");
        return ReadResult::Failed;
    }
    file.setFileName(path);
    if (path.startsWith(QLatin1Char(':'))) {
        if (!file.exists())
            return ReadResult::Missing;
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString();
            return ReadResult::Failed;
        }
        return ReadResult::Ok;
    }
#ifdef Q_OS_UNIX
    // Opened without blocking, so that a FIFO with no writer does not hold
    // the caller, and then checked on the open descriptor, so that nothing
    // can swap the file between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return ReadResult::Missing;
        *error = QString::fromLocal8Bit(std::strerror(code));
        return ReadResult::Failed;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *error = S_ISDIR(status.st_mode) ? QStringLiteral("it is a directory")
                                         : QStringLiteral("it is not a regular file");
        return ReadResult::Failed;
    }
    // Checked on a regular file only, so that a link to a device says so.
    const QString left = dataFolderLeft(path);
    if (!left.isEmpty()) {
        ::close(fd);
        *error = QStringLiteral("it is a link out of the scene's folder %1").arg(left);
        return ReadResult::Failed;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return ReadResult::Failed;
    }
    return ReadResult::Ok;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return ReadResult::Missing;
    if (!info.isFile()) {
        *error = info.isDir() ? QStringLiteral("it is a directory") : QStringLiteral("it is not a regular file");
        return ReadResult::Failed;
    }
    const QString left = dataFolderLeft(path);
    if (!left.isEmpty()) {
        *error = QStringLiteral("it is a link out of the scene's folder %1").arg(left);
        return ReadResult::Failed;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return ReadResult::Failed;
    }
    return ReadResult::Ok;
#endif
}

// The limit is inclusive: with maxBytes 10, a file of 10 bytes is read and one of 11 is refused.
// On any failure *bytes is left empty.
ReadResult readFile(const QString &path, QByteArray *bytes, QString *error, qint64 maxBytes)
{
    bytes->clear();
    QFile file;
    const ReadResult opened = openRegularFile(file, path, error);
    if (opened != ReadResult::Ok)
        return opened;
    const auto tooLarge = [&]() {
        *error = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        bytes->clear();
        return ReadResult::Failed;
    };
    if (file.size() > maxBytes)
        return tooLarge();
    // Read to the end in pieces, not trusting the size taken above: a file
    // that grows past the limit meanwhile is refused as well.
    bytes->reserve(static_cast<int>(file.size()));
    char chunk[16384];
    for (;;) {
        const qint64 count = file.read(chunk, sizeof chunk);
        if (count < 0) {
            *error = file.errorString();
            bytes->clear();
            return ReadResult::Failed;
        }
        if (count == 0)
            return ReadResult::Ok;
        // Checked before appending. With a limit of 20000, a first piece of 16384 leaves room for
        // 3616 more bytes, and one byte beyond that refuses the file.
        if (bytes->size() + count > maxBytes)
            return tooLarge();
        bytes->append(chunk, static_cast<int>(count));
    }
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name given");
        return false;
    }
    if (!makeParentDirectory(path, error))
        return false;
    ReplacingFile file(path);
    if (!file.open() || !file.write(bytes) || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

#ifdef Q_OS_UNIX
static bool copyLink(const QString &source, const QString &target, QString *error)
{
    char text[4096];
    // readlink() writes no terminator, so one byte of the buffer is kept for it.
    const ssize_t length = ::readlink(QFile::encodeName(source).constData(), text, sizeof text - 1);
    if (length < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    text[length] = '\0';
    // The link is made beside the target and renamed over it, since symlink() can't replace an
    // existing name. A leftover temporary is unlinked first for the same reason.
    const QByteArray temporary = QFile::encodeName(target) + ".link.new";
    ::unlink(temporary.constData());
    if (::symlink(text, temporary.constData()) != 0
        || ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}
#endif

bool copyFile(const QString &source, const QString &target, QString *error)
{
    if (source.isEmpty() || target.isEmpty()) {
        *error = QStringLiteral("no file name given");
        return false;
    }
    const QFileInfo sourceInfo(source);
    if (sourceInfo.isDir()) {
        *error = QStringLiteral("the source is a directory");
        return false;
    }
    const QString canonical = sourceInfo.canonicalFilePath();
    if (!canonical.isEmpty() && canonical == QFileInfo(target).canonicalFilePath() && !QFileInfo(target).isSymLink())
        return true;
#ifdef Q_OS_UNIX
    // A link to something that is not a regular file (a device, a FIFO) has
    // no content to copy, and one out of a scene's folder is not read: the
    // copy is the link itself, so that a backup keeps what was there.
    if (sourceInfo.isSymLink() && (!sourceInfo.isFile() || !dataFolderLeft(source).isEmpty()))
        return copyLink(source, target, error);
#endif

    QFile in;
    const ReadResult opened = openRegularFile(in, source, error);
    if (opened != ReadResult::Ok) {
        if (opened == ReadResult::Missing)
            *error = QStringLiteral("the source does not exist");
        return false;
    }
    ReplacingFile out(target);
    if (!out.open()) {
        *error = out.errorString();
        return false;
    }
    const qint64 chunkSize = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(chunkSize);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = in.errorString();
            return false;
        }
        if (!out.write(chunk)) {
            *error = out.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

// False with an empty *error means there was nothing to remove; false with a message means the
// removal failed.
bool removePath(const QString &path, QString *error)
{
    error->clear();
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows links, so a dangling link is recognised only by isSymLink().
    if (!info.exists() && !info.isSymLink())
        return false;
    // A link to a directory is removed as a link further down, leaving the directory and its
    // contents alone.
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(path);
        if (dir.isRoot()) {
            *error = QStringLiteral("refusing to remove the root directory");
            return false;
        }
        // Removal goes on past entries that fail, so the directory may be partly emptied when this
        // returns false.
        if (!dir.removeRecursively()) {
            *error = QStringLiteral("some files could not be removed");
            return false;
        }
        return true;
    }
    QFile file(path);
    if (!file.remove()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

namespace {
struct CacheEntry {
    QString path;
    QDateTime touched;
    qint64 bytes = 0;
};
} // namespace

QStringList pruneCache(const QString &directory, qint64 maxBytes, qint64 maxAgeSeconds, qint64 keepSeconds)
{
    QStringList removed;
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return removed;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<CacheEntry> entries;
    qint64 total = 0;
    const QFileInfoList folders = QDir(directory).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink())
            continue;
        CacheEntry entry;
        entry.path = folder.absoluteFilePath();
        entry.touched = folder.lastModified().toUTC();
        QDirIterator it(entry.path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo file = it.fileInfo();
            entry.bytes += file.size();
            entry.touched = std::max(entry.touched, file.lastModified().toUTC());
        }
        total += entry.bytes;
        entries << entry;
    }
    // The longest untouched first; the first one too young to go ends it,
    // since every one after it is younger still.
    std::sort(entries.begin(), entries.end(),
              [](const CacheEntry &a, const CacheEntry &b) { return a.touched < b.touched; });
    for (const CacheEntry &entry : qAsConst(entries)) {
        const qint64 age = entry.touched.secsTo(now);
        if (age < keepSeconds)
            break;
        if (age <= maxAgeSeconds && total <= maxBytes)
            break;
        QString error;
        if (removePath(entry.path, &error)) {
            total -= entry.bytes;
            removed << entry.path;
        }
    }
    return removed;
}

} // namespace FileOperations
