#ifndef KINOSET_TRACKINGVIDEOCAPTURE_H
#define KINOSET_TRACKINGVIDEOCAPTURE_H

#include <QImage>
#include <QObject>
#include <QSize>
#include <QVariant>

// The calibrator's picture source. The calibrator asks for a picture
// (requestImage, which emits updateImageRequested); whoever shows the input
// answers with updateImage and a grey-level picture, which the capture keeps
// and announces with imageUpdated.
class TrackingVideoCapture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSize resolution READ resolution NOTIFY imageUpdated FINAL)
    Q_PROPERTY(int imageCount READ imageCount NOTIFY imageUpdated FINAL)

public:
    // What updateImageRequested asks for.
    enum ImageType { InputImage = 0, SceneImage = 1 };
    Q_ENUM(ImageType)

    explicit TrackingVideoCapture(QObject *parent = nullptr);

    // Takes a picture: a QImage (Grayscale8 as OffscreenItem's
    // grabToImageGrayscale gives it; other formats are converted) wrapped in
    // a QVariant. Anything else, or a picture smaller than 16 x 16, is
    // refused with a warning.
    Q_INVOKABLE void updateImage(const QVariant &image);
    // Asks for a picture of that type.
    Q_INVOKABLE void requestImage(int type = InputImage);

    QImage image() const { return m_image; }
    QSize resolution() const { return m_image.size(); }
    int imageCount() const { return m_imageCount; }

signals:
    void updateImageRequested(int type);
    void imageUpdated();

private:
    QImage m_image;
    int m_imageCount = 0;
};

#endif // KINOSET_TRACKINGVIDEOCAPTURE_H
