/*
 * Sizes and centres itself in its parent, then stretches its children over itself. Changes of the
 * parent or the aspect run fitIntoParent(); the resulting size change reaches fillChildren()
 * through geometryChanged().
 */
#include "PreserveAspectFit.h"

#include <QtMath>

PreserveAspectFit::PreserveAspectFit(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void PreserveAspectFit::setAspect(qreal aspect)
{
    if (qFuzzyCompare(m_aspect, aspect))
        return;
    m_aspect = aspect;
    fitIntoParent();
    emit aspectChanged();
}

void PreserveAspectFit::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged) {
        // Dropping the old parent's connections keeps its later resizes from moving this item.
        if (m_parent)
            disconnect(m_parent, nullptr, this, nullptr);
        m_parent = value.item;
        if (m_parent) {
            connect(m_parent, &QQuickItem::widthChanged, this, &PreserveAspectFit::fitIntoParent);
            connect(m_parent, &QQuickItem::heightChanged, this, &PreserveAspectFit::fitIntoParent);
        }
        fitIntoParent();
    } else if (change == ItemChildAddedChange) {
        fillChildren();
    }
}

void PreserveAspectFit::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        fillChildren();
}

void PreserveAspectFit::fitIntoParent()
{
    if (!m_parent)
        return;
    const qreal pw = m_parent->width();
    const qreal ph = m_parent->height();
    // A ratio that is not a positive number leaves the whole parent.
    const qreal aspect = (m_aspect > 0 && qIsFinite(m_aspect)) ? m_aspect : (ph > 0 ? pw / ph : 1.0);
    // Full width is tried first, then full height if that is too tall. In a 400 by 300 parent,
    // aspect 2 gives 400 by 200 at y 50; aspect 1 gives 300 by 300 at x 50.
    qreal w = pw;
    // The fallback ratio is 0 for a parent of zero width, so the division is guarded.
    qreal h = aspect > 0 ? pw / aspect : ph;
    if (h > ph) {
        h = ph;
        w = ph * aspect;
    }
    setSize(QSizeF(w, h));
    setPosition(QPointF((pw - w) / 2, (ph - h) / 2));
}

void PreserveAspectFit::fillChildren()
{
    const QList<QQuickItem *> children = childItems();
    for (QQuickItem *child : children) {
        child->setPosition(QPointF(0, 0));
        child->setSize(size());
    }
}
