/*
 * Turns the images that QML passes in variants into QImages, saves them to files and answers
 * questions about them. Both kinds of save go through write(), which touches no member and returns
 * its failure as text, so that it can run on a worker thread as well. The worker posts that text
 * back to the object's thread, where the error, the pending count and the signals are handled.
 */
#include "ImageUtils.h"

#include "ReplacingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QUrl>

ImageUtils::ImageUtils(QObject *parent)
    : QObject(parent)
{
    m_writers.setMaxThreadCount(1);
    // A negative timeout keeps the worker thread alive between saves, however long it idles.
    m_writers.setExpiryTimeout(-1);
}

ImageUtils::~ImageUtils()
{
    // Queued tasks hold a pointer to this object, so they must end before it goes. Results posted
    // but not yet delivered are dropped with it: their imageSaved never comes.
    m_writers.waitForDone();
}

QImage ImageUtils::toImage(const QVariant &image)
{
    if (image.canConvert<QImage>())
        return image.value<QImage>();
    // The result object of Item.grabToImage() carries its picture in `image`.
    if (QObject *object = image.value<QObject *>()) {
        // An object without this property gives an invalid variant, which falls through to the
        // null image below.
        const QVariant inner = object->property("image");
        if (inner.canConvert<QImage>())
            return inner.value<QImage>();
    }
    return QImage();
}

QString ImageUtils::toLocalPath(const QString &path)
{
    // A refresh suffix ("?" and a number), as the file services accept it,
    // names the same file.
    static const QRegularExpression refresh(QStringLiteral("\\?\\d*$"));
    QString file = path;
    // The suffix counts only at the end: "a.png?12" and "a.png?" become "a.png", while "a?1.png"
    // stays as it is.
    file.remove(refresh);
    if (file.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(file).toLocalFile();
    return file;
}

bool ImageUtils::fail(const QString &message)
{
    qWarning("%s", qPrintable(message));
    m_lastError = message;
    emit lastErrorChanged();
    return false;
}

QString ImageUtils::write(const QString &file, const QImage &picture)
{
    if (file.isEmpty())
        return QStringLiteral("ImageUtils.saveImage: no file name given");
    if (picture.isNull())
        return QStringLiteral("ImageUtils.saveImage: no image to write to %1").arg(file);

    const QFileInfo info(file);
    // "Shot.PNG" gives "png", as the list of supported formats is in lower case.
    const QByteArray format = info.suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return QStringLiteral("ImageUtils.saveImage: cannot write %1: unknown image format \"%2\"")
            .arg(file, info.suffix());
    if (!info.absoluteDir().exists())
        return QStringLiteral("ImageUtils.saveImage: cannot write %1: the directory %2 does not exist")
            .arg(file, info.absolutePath());

    // An icon lies in the scene's folder: a link planted there is replaced,
    // never written through.
    ReplacingFile out(file);
    if (!out.open())
        return QStringLiteral("ImageUtils.saveImage: cannot write %1: %2").arg(file, out.errorString());
    QImageWriter writer(&out.device(), format);
    if (!writer.write(picture)) {
        const QString reason = !out.deviceErrorString().isEmpty() ? out.deviceErrorString() : writer.errorString();
        out.cancel();
        return QStringLiteral("ImageUtils.saveImage: cannot write %1: %2").arg(file, reason);
    }
    if (!out.commit())
        return QStringLiteral("ImageUtils.saveImage: cannot write %1: %2").arg(file, out.errorString());
    return QString();
}

bool ImageUtils::saveImage(const QString &path, const QVariant &image)
{
    const QString error = write(toLocalPath(path), toImage(image));
    if (!error.isEmpty())
        return fail(error);
    if (!m_lastError.isEmpty()) {
        m_lastError.clear();
        emit lastErrorChanged();
    }
    return true;
}

int ImageUtils::saveImageAsync(const QString &path, const QVariant &image)
{
    // Incremented first, so 0 is never the number of the first request.
    const int request = ++m_lastRequest;
    const QString file = toLocalPath(path);
    // The picture is taken here: an item's grab result lives on this thread.
    const QImage picture = toImage(image);
    ++m_pending;
    emit pendingSavesChanged();
    // Everything is captured by value. The QImage copy shares its pixels until one side changes
    // them, so handing it over is cheap.
    m_writers.start([this, request, path, file, picture] {
        const QString error = write(file, picture);
        // The count and lastError are updated before imageSaved, so its handlers see the new
        // state. lastError tells of the save finished last: if request 1 fails and request 2
        // succeeds, it ends up empty, and only the signal for 1 still carries the message.
        QMetaObject::invokeMethod(this, [this, request, path, error] {
            --m_pending;
            if (!error.isEmpty()) {
                fail(error);
            } else if (!m_lastError.isEmpty()) {
                m_lastError.clear();
                emit lastErrorChanged();
            }
            emit pendingSavesChanged();
            emit imageSaved(request, path, error.isEmpty(), error);
        }, Qt::QueuedConnection);
    });
    return request;
}

bool ImageUtils::isImage(const QVariant &image) const
{
    return !toImage(image).isNull();
}

QSize ImageUtils::imageSize(const QVariant &image) const
{
    return toImage(image).size();
}

QColor ImageUtils::pixelColor(const QVariant &image, int x, int y) const
{
    const QImage picture = toImage(image);
    // False for a null image too; in a picture 4 wide, x may be 0 to 3.
    if (!picture.valid(x, y))
        return QColor();
    return picture.pixelColor(x, y);
}

bool ImageUtils::isGrayscale(const QVariant &image) const
{
    const QImage picture = toImage(image);
    return !picture.isNull() && picture.isGrayscale();
}

QSize ImageUtils::fileImageSize(const QString &path) const
{
    const QString local = toLocalPath(path);
    // A FIFO or a device is not opened: the reader would block or read on.
    if (local.isEmpty() || !QFileInfo(local).isFile())
        return QSize();
    QImageReader reader(local);
    const QSize size = reader.size();
    return size.isValid() ? size : QSize();
}
