/*
 * Holds a surface's look and announces what changes it. A setter returns early when the value is
 * the same, else stores it, emits the property's own signal if it has one, and then visualChanged,
 * so a listener to that one signal hears of every change. Textures are held by QPointer and not
 * owned; watch() passes their new images on as visualChanged too.
 */
#include "Material.h"

#include "Texture.h"

Material::Material(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
}

void Material::setOverlay(bool overlay)
{
    if (m_overlay == overlay)
        return;
    m_overlay = overlay;
    emit overlayChanged();
    emit visualChanged();
}

void Material::setDiffuseColor(const QColor &color)
{
    if (m_diffuseColor == color)
        return;
    m_diffuseColor = color;
    emit diffuseColorChanged();
    emit visualChanged();
}

void Material::setDiffuseTexture(Texture *texture)
{
    if (m_diffuseTexture == texture)
        return;
    Texture *old = m_diffuseTexture;
    m_diffuseTexture = texture;
    // Runs after the slot is updated, because watch() compares the old texture with what both
    // slots hold now.
    watch(old, texture);
    emit diffuseTextureChanged();
    emit visualChanged();
}

void Material::setOpacityTexture(Texture *texture)
{
    if (m_opacityTexture == texture)
        return;
    Texture *old = m_opacityTexture;
    m_opacityTexture = texture;
    watch(old, texture);
    emit opacityTextureChanged();
    emit visualChanged();
}

void Material::setOpacity(qreal opacity)
{
    // The comparison is relative: 0.5 and 0.5 + 1e-13 count as equal, while 0 equals only 0.
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    emit opacityChanged();
    emit visualChanged();
}

void Material::setAlphaMode(AlphaMode mode)
{
    if (m_alphaMode == mode)
        return;
    m_alphaMode = mode;
    emit alphaModeChanged();
    emit visualChanged();
}

void Material::setAlphaCutoff(qreal cutoff)
{
    if (qFuzzyCompare(m_alphaCutoff, cutoff))
        return;
    m_alphaCutoff = cutoff;
    emit alphaCutoffChanged();
    emit visualChanged();
}

void Material::watch(Texture *oldTexture, Texture *newTexture)
{
    // The same texture may sit in both slots: drop the old one's connection
    // only when neither slot holds it any more.
    if (oldTexture && oldTexture != m_diffuseTexture && oldTexture != m_opacityTexture)
        disconnect(oldTexture, &Texture::imageChanged, this, &Material::visualChanged);
    // A unique connection keeps a texture used in both slots from emitting visualChanged twice for
    // one new image.
    if (newTexture)
        connect(newTexture, &Texture::imageChanged, this, &Material::visualChanged, Qt::UniqueConnection);
}

void Material::setTextureTransform(const QMatrix3x3 &transform)
{
    if (m_textureTransform == transform)
        return;
    m_textureTransform = transform;
    emit visualChanged();
}
