#ifndef TEXTUREPROVIDERITEM_H
#define TEXTUREPROVIDERITEM_H

#include <QPointer>
#include <QQuickItem>

// An item whose texture, for those who use it as a texture source, is the
// texture of the item in `textureProvider` (a scene view, say). It shows its
// children as any item does.
class TextureProviderItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *textureProvider READ textureProviderItem WRITE setTextureProviderItem
               NOTIFY textureProviderChanged FINAL)

public:
    explicit TextureProviderItem(QQuickItem *parent = nullptr);

    QQuickItem *textureProviderItem() const { return m_item; }
    void setTextureProviderItem(QQuickItem *item);

    bool isTextureProvider() const override;
    QSGTextureProvider *textureProvider() const override;

signals:
    void textureProviderChanged();

private:
    QPointer<QQuickItem> m_item;
};

#endif // TEXTUREPROVIDERITEM_H
