#ifndef IMAGEUTILS_H
#define IMAGEUTILS_H

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariant>

// Image services for documents (the `ImageUtils` singleton). An "image" is
// what OffscreenItem.grabToImage() returns (a QImage in a variant); the
// result of Item.grabToImage()'s callback is taken as well.
class ImageUtils : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged FINAL)

public:
    explicit ImageUtils(QObject *parent = nullptr);

    // Writes the image to path (a plain path or a file URL) in the format that
    // the extension names (".bmp", ".png", ".jpg", ...). Only the file is
    // created: a missing directory is a failure. The file appears complete or
    // not at all. False, with a warning and lastError, on failure.
    Q_INVOKABLE bool saveImage(const QString &path, const QVariant &image);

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

    static QImage toImage(const QVariant &image);
    static QString toLocalPath(const QString &path);

signals:
    void lastErrorChanged();

private:
    bool fail(const QString &message);

    QString m_lastError;
};

#endif // IMAGEUTILS_H
