/*
 * Draws another item's texture as one stretched quad. Setting the source only schedules a repaint;
 * updatePaintNode() then fetches provider and texture anew and subscribes to textureChanged, so
 * later frames repaint the view too.
 */
#include "OffscreenItemView.h"

#include <QSGSimpleTextureNode>
#include <QSGTextureProvider>

OffscreenItemView::OffscreenItemView(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void OffscreenItemView::setSource(QQuickItem *source)
{
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    // By the time of this repaint the QPointer is null, so the old picture is dropped.
    if (m_source)
        connect(m_source, &QObject::destroyed, this, &QQuickItem::update);
    update();
    emit sourceChanged();
}

QSGNode *OffscreenItemView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    QSGTextureProvider *provider = m_source && m_source->isTextureProvider()
            ? m_source->textureProvider() : nullptr;
    QSGTexture *texture = provider ? provider->texture() : nullptr;
    if (!texture || width() <= 0 || height() <= 0) {
        delete oldNode;
        return nullptr;
    }
    // Every new frame of the source is a new picture to show.
    connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));

    auto *node = static_cast<QSGSimpleTextureNode *>(oldNode);
    if (!node) {
        node = new QSGSimpleTextureNode;
        // The texture belongs to its provider, so deleting the node must leave it alone.
        node->setOwnsTexture(false);
    }
    node->setTexture(texture);
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(boundingRect());
    // The same texture object can hold a new picture, so the material is marked dirty each time.
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}
