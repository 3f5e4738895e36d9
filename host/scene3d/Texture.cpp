/*
 * Each setter stores the new value before it emits, so a handler that reads the texture back sees
 * the new state.
 */
#include "Texture.h"

Texture::Texture(QObject *parent)
    : QObject(parent)
{
}

Texture::Texture(const QImage &image, const QUrl &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_image(image)
{
}

void Texture::setAddressModeU(AddressMode mode)
{
    if (m_addressModeU == mode)
        return;
    m_addressModeU = mode;
    emit addressModeUChanged();
    // Listeners that follow only imageChanged also learn of a new address mode this way.
    emit imageChanged();
}

void Texture::setAddressModeV(AddressMode mode)
{
    if (m_addressModeV == mode)
        return;
    m_addressModeV = mode;
    emit addressModeVChanged();
    emit imageChanged();
}

void Texture::setImage(const QImage &image)
{
    // Not compared with the old image, so every call signals.
    m_image = image;
    emit imageChanged();
}

void Texture::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}
