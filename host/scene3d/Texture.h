#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>

// A picture on a material. File textures hold their image; subclasses (the
// item texture) supply theirs as it changes.
class Texture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AddressMode addressModeU READ addressModeU WRITE setAddressModeU NOTIFY addressModeUChanged FINAL)
    Q_PROPERTY(AddressMode addressModeV READ addressModeV WRITE setAddressModeV NOTIFY addressModeVChanged FINAL)
    // Where the image came from; empty for built-in and item textures.
    Q_PROPERTY(QUrl url READ url CONSTANT FINAL)
    // False for a texture that shows nothing (an image that couldn't be read).
    Q_PROPERTY(bool valid READ isValid NOTIFY imageChanged FINAL)
    // True while an image file is being read in the background.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged FINAL)

public:
    enum AddressMode { Repeat, Clamp, Mirror };
    Q_ENUM(AddressMode)

    explicit Texture(QObject *parent = nullptr);
    Texture(const QImage &image, const QUrl &url, QObject *parent = nullptr);

    AddressMode addressModeU() const { return m_addressModeU; }
    void setAddressModeU(AddressMode mode);
    AddressMode addressModeV() const { return m_addressModeV; }
    void setAddressModeV(AddressMode mode);
    QUrl url() const { return m_url; }

    // The current picture; a null image shows nothing. Rows top first, so a
    // renderer mirrors it on upload to match the scene's UVs (v up).
    virtual QImage image() const { return m_image; }
    bool isValid() const { return !image().isNull(); }
    bool isLoading() const { return m_loading; }

signals:
    void addressModeUChanged();
    void addressModeVChanged();
    void imageChanged();
    void loadingChanged();

protected:
    friend class Resources;
    void setImage(const QImage &image);
    void setLoading(bool loading);

private:
    AddressMode m_addressModeU = Repeat;
    AddressMode m_addressModeV = Repeat;
    QUrl m_url;
    QImage m_image;
    bool m_loading = false;
};
