#include "TrackingVideoCapture.h"

#include <QDebug>

TrackingVideoCapture::TrackingVideoCapture(QObject *parent)
    : QObject(parent)
{
}

void TrackingVideoCapture::updateImage(const QVariant &image)
{
    QImage picture;
    if (image.canConvert<QImage>())
        picture = qvariant_cast<QImage>(image);
    if (picture.isNull() || picture.width() < 16 || picture.height() < 16) {
        qWarning().noquote() << QStringLiteral("TrackingVideoCapture: updateImage got no picture (%1); ignored")
                                    .arg(image.isValid() ? QString::fromLatin1(image.typeName())
                                                         : QStringLiteral("nothing"));
        return;
    }
    // Kept as given (shared, not copied); the calibrator converts other
    // formats to grey levels on its worker thread.
    m_image = picture;
    ++m_imageCount;
    emit imageUpdated();
}

void TrackingVideoCapture::requestImage(int type)
{
    emit updateImageRequested(type);
}
