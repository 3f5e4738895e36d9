#pragma once

#include <QColor>
#include <QGenericMatrix>
#include <QObject>
#include <QPointer>

#include "Texture.h"

// A surface material: diffuse colour and texture, opacity and opacity
// texture. The picture's alpha is diffuse alpha x opacity texture x opacity.
class Material : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    // Drawn after all other surfaces, without depth test, so it shows over
    // the scene (used for surfaces that carry keyed live video).
    Q_PROPERTY(bool overlay READ overlay WRITE setOverlay NOTIFY overlayChanged FINAL)
    Q_PROPERTY(QColor diffuseColor READ diffuseColor WRITE setDiffuseColor NOTIFY diffuseColorChanged FINAL)
    Q_PROPERTY(Texture *diffuseTexture READ diffuseTexture WRITE setDiffuseTexture NOTIFY diffuseTextureChanged FINAL)
    // Its red channel multiplies the alpha.
    Q_PROPERTY(Texture *opacityTexture READ opacityTexture WRITE setOpacityTexture NOTIFY opacityTextureChanged FINAL)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity NOTIFY opacityChanged FINAL)
    // How the alpha is used: Opaque ignores it, Mask shows what reaches
    // alphaCutoff and leaves out the rest, Blend blends.
    Q_PROPERTY(AlphaMode alphaMode READ alphaMode WRITE setAlphaMode NOTIFY alphaModeChanged FINAL)
    Q_PROPERTY(qreal alphaCutoff READ alphaCutoff WRITE setAlphaCutoff NOTIFY alphaCutoffChanged FINAL)

public:
    enum AlphaMode { Opaque, Mask, Blend };
    Q_ENUM(AlphaMode)

    explicit Material(const QString &name, QObject *parent = nullptr);

    QString name() const { return m_name; }
    bool overlay() const { return m_overlay; }
    void setOverlay(bool overlay);
    QColor diffuseColor() const { return m_diffuseColor; }
    void setDiffuseColor(const QColor &color);
    Texture *diffuseTexture() const { return m_diffuseTexture; }
    void setDiffuseTexture(Texture *texture);
    Texture *opacityTexture() const { return m_opacityTexture; }
    void setOpacityTexture(Texture *texture);
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    AlphaMode alphaMode() const { return m_alphaMode; }
    void setAlphaMode(AlphaMode mode);
    qreal alphaCutoff() const { return m_alphaCutoff; }
    void setAlphaCutoff(qreal cutoff);
    // What the views do to a mesh's texture coordinates before they look up
    // the diffuse and opacity pictures: (u, v) -> M (u, v, 1), in the
    // meshes' UV space (v up). The identity unless the file gives one
    // (glTF's KHR_texture_transform).
    QMatrix3x3 textureTransform() const { return m_textureTransform; }
    void setTextureTransform(const QMatrix3x3 &transform);

signals:
    void overlayChanged();
    void diffuseColorChanged();
    void diffuseTextureChanged();
    void opacityTextureChanged();
    void opacityChanged();
    void alphaModeChanged();
    void alphaCutoffChanged();
    // Any change that alters the picture, including a new image in one of
    // its textures.
    void visualChanged();

private:
    void watch(Texture *oldTexture, Texture *newTexture);

    QString m_name;
    bool m_overlay = false;
    QColor m_diffuseColor = Qt::white;
    QPointer<Texture> m_diffuseTexture;
    QPointer<Texture> m_opacityTexture;
    qreal m_opacity = 1;
    // A material made in code blends what is transparent, as before alpha
    // modes were read from files.
    AlphaMode m_alphaMode = Blend;
    qreal m_alphaCutoff = 0.5;
    QMatrix3x3 m_textureTransform;
};
