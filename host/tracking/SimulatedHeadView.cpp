/*
 * Paints the head's latest picture over the whole item. A new frame schedules a repaint, and a new
 * frame size changes the implicit size.
 */
#include "SimulatedHeadView.h"

#include "SimulatedHead.h"

#include <QPainter>

SimulatedHeadView::SimulatedHeadView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void SimulatedHeadView::setHead(SimulatedHead *head)
{
    if (m_head == head)
        return;
    // Without this, a replaced head would keep triggering repaints here.
    if (m_head)
        disconnect(m_head, nullptr, this, nullptr);
    m_head = head;
    if (m_head) {
        connect(m_head, &SimulatedHead::frameChanged, this, [this] { update(); });
        connect(m_head, &SimulatedHead::frameSizeChanged, this, &SimulatedHeadView::updateImplicitSize);
    }
    updateImplicitSize();
    update();
    emit headChanged();
}

void SimulatedHeadView::updateImplicitSize()
{
    const QSize size = m_head ? m_head->frameSize() : QSize();
    setImplicitSize(size.width(), size.height());
}

void SimulatedHeadView::paint(QPainter *painter)
{
    // The QPointer turns null when the head is destroyed, so later repaints draw nothing.
    if (!m_head || m_head->image().isNull())
        return;
    painter->drawImage(QRectF(0, 0, width(), height()), m_head->image());
}
