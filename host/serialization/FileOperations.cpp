#include "FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace FileOperations {

QString localPath(const QString &text)
{
    QString path;
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        QString encoded = text;
        encoded.replace(QLatin1Char('#'), QLatin1String("%23"));
        encoded.replace(QLatin1Char('?'), QLatin1String("%3F"));
        path = QUrl(encoded, QUrl::TolerantMode).toLocalFile();
    } else if (text.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive)) {
        path = QLatin1Char(':') + QUrl(text, QUrl::TolerantMode).path();
    } else {
        path = text;
    }
    return QDir::cleanPath(path);
}

bool endsWithSeparator(const QString &text)
{
    return text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\'));
}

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

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("no file name given");
        return false;
    }
    if (!makeParentDirectory(path, error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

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
    if (!canonical.isEmpty() && canonical == QFileInfo(target).canonicalFilePath())
        return true;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    const qint64 chunkSize = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(chunkSize);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = in.errorString();
            out.cancelWriting();
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

bool removePath(const QString &path, QString *error)
{
    error->clear();
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(path);
        if (dir.isRoot()) {
            *error = QStringLiteral("refusing to remove the root directory");
            return false;
        }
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

} // namespace FileOperations
