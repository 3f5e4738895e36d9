/*
 * Hands out textures by URL, decoding each image file on a worker thread while the caller already
 * holds the texture. A cache of weak pointers lets repeated requests share one texture, and the
 * finished handler fills it in on this object's thread or drops the entry when decoding fails.
 */
#include "Resources.h"

#include "Scene.h"
#include "SideFiles.h"
#include "Texture.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QImageReader>
#include <QQmlEngine>

Resources::Resources(QObject *parent)
    : QObject(parent)
{
    QImage white(4, 4, QImage::Format_ARGB32);
    white.fill(Qt::white);
    m_white = new Texture(white, QUrl(), this);
}

QStringList Resources::sharedTextureFolders() const
{
    return SideFiles::sharedFolders();
}

void Resources::setSharedTextureFolders(const QStringList &folders)
{
    if (folders == SideFiles::sharedFolders())
        return;
    SideFiles::setSharedFolders(folders);
    emit sharedTextureFoldersChanged();
}

QObject *Resources::create(QQmlEngine *engine, QJSEngine *scriptEngine)
{
    Q_UNUSED(scriptEngine)
    return new Resources(engine);
}

// The image is decoded on a worker thread; the texture shows nothing until
// it arrives. A missing file is reported at once.
Texture *Resources::getTexture(const QUrl &url)
{
    // A texture deleted since reads as null here, so the file is loaded again.
    if (Texture *cached = m_cache.value(url))
        return cached;
    // For example, qrc:/a/b.png becomes :/a/b.png, the form QFileInfo and QImageReader take.
    const QString path = url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path()
                                                              : Scene::localPath(url);
    // Textures that show nothing are not kept, so asking again (once the
    // file is there) reads the file again.
    auto *texture = new Texture(QImage(), url, this);
    QQmlEngine::setObjectOwnership(texture, QQmlEngine::CppOwnership);
    if (path.isEmpty()) {
        qWarning().noquote() << "Resources.getTexture: no image file given";
        return texture;
    }
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << QStringLiteral("Resources.getTexture: image file '%1' not found").arg(path);
        return texture;
    }
    // Entered before decoding, so a second request meanwhile gets the same texture.
    m_cache.insert(url, texture);
    QPointer<Texture> guard(texture);
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, guard, path, url] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        if (image.isNull()) {
            qWarning().noquote() << QStringLiteral("Resources.getTexture: can't read image '%1'").arg(path);
            // If the texture was deleted and the URL asked for again during decoding, the entry
            // belongs to a newer texture and must stay.
            if (m_cache.value(url) == guard)
                m_cache.remove(url);
        }
        if (!guard)
            return;
        if (!image.isNull())
            guard->setImage(image);
        guard->setLoading(false);
    });
    texture->setLoading(true);
    // Started after the connection is made and loading is set, so the handler's setLoading(false)
    // comes last.
    watcher->setFuture(QtConcurrent::run([path] { return QImageReader(path).read(); }));
    return texture;
}
