#ifndef IMAGEUTILS_H
#define IMAGEUTILS_H

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>
#include <QVariant>

// Image services for documents (the `ImageUtils` singleton). An "image" is
// what OffscreenItem.grabToImage() returns (a QImage in a variant); the
// result of Item.grabToImage()'s callback is taken as well.
class ImageUtils : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged FINAL)
    Q_PROPERTY(int pendingSaves READ pendingSaves NOTIFY pendingSavesChanged FINAL)

public:
    explicit ImageUtils(QObject *parent = nullptr);
    // Waits for the writes still under way: no picture handed over is lost.
    ~ImageUtils() override;

    // Writes the image to path (a plain path or a file URL) in the format that
    // the extension names (".bmp", ".png", ".jpg", ...). Only the file is
    // created: a missing directory is a failure. The file appears complete or
    // not at all. False, with a warning and lastError, on failure.
    Q_INVOKABLE bool saveImage(const QString &path, const QVariant &image);

    // The same write on a worker thread, so that the caller's thread does not
    // wait for the disk: returns at once with the number of the request
    // (from 1 on), and imageSaved(request, path, ok, error) follows on the
    // caller's thread, in the order of the requests. A failure is also
    // warned about and kept in lastError, as saveImage does.
    Q_INVOKABLE int saveImageAsync(const QString &path, const QVariant &image);

    // The size of the picture in the image file at path (a plain path or a
    // file URL), read from its header without decoding it; an empty size
    // when the file is no regular file or no picture that can be read.
    Q_INVOKABLE QSize fileImageSize(const QString &path) const;

    // Inspection helpers for tests and tools.
    Q_INVOKABLE bool isImage(const QVariant &image) const;
    Q_INVOKABLE QSize imageSize(const QVariant &image) const;
    Q_INVOKABLE QColor pixelColor(const QVariant &image, int x, int y) const;
    Q_INVOKABLE bool isGrayscale(const QVariant &image) const;

    QString lastError() const { return m_lastError; }
    int pendingSaves() const { return m_pending; }

    static QImage toImage(const QVariant &image);
    static QString toLocalPath(const QString &path);

signals:
    void lastErrorChanged();
    void pendingSavesChanged();
    void imageSaved(int request, const QString &path, bool ok, const QString &error);

private:
    bool fail(const QString &message);
    // Writes the picture to file; the message of the failure, or empty.
    static QString write(const QString &file, const QImage &picture);

    QString m_lastError;
    int m_pending = 0;
    int m_lastRequest = 0;
    // One thread: the writes land in the order they were asked for.
    QThreadPool m_writers;
};

#endif // IMAGEUTILS_H
