#include "SideFiles.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &sharedMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList &sharedList()
{
    static QStringList folders;
    return folders;
}

// Whether canonical (a canonical path) lies inside the folder, which is
// canonicalised first: a folder that does not exist holds nothing.
bool inside(const QString &canonical, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return false;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return canonical.startsWith(root);
}

} // namespace

namespace SideFiles {

QStringList sharedFolders()
{
    QMutexLocker lock(&sharedMutex());
    return sharedList();
}

void setSharedFolders(const QStringList &folders)
{
    QMutexLocker lock(&sharedMutex());
    sharedList() = folders;
}

QString refusal(const QString &path, const QString &sceneFolder, const QStringList &shared)
{
    const QFileInfo info(path);
    // Links followed to their end: a link inside the folder to a file
    // outside it is outside.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return QStringLiteral("not found");
    bool allowed = inside(canonical, sceneFolder);
    for (int i = 0; !allowed && i < shared.size(); ++i)
        allowed = inside(canonical, shared.at(i));
    if (!allowed)
        return QStringLiteral("lies outside the scene's folder");
    // Checked without opening it: a FIFO or a device would block or never end.
    if (!QFileInfo(canonical).isFile())
        return QStringLiteral("is not a regular file");
    return QString();
}

QString ruleText()
{
    return QStringLiteral("side files are read only from the scene's folder and the project's shared texture folders");
}

} // namespace SideFiles
