#ifndef KINOSET_SIMULATEDHEADVIEW_H
#define KINOSET_SIMULATEDHEADVIEW_H

#include <QPointer>
#include <QQuickPaintedItem>

#include "SimulatedHead.h"

// Shows a simulated head's picture, stretched to the item; repaints on every
// new frame. Its implicit size is the head's frame size.
class SimulatedHeadView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(SimulatedHead *head READ head WRITE setHead NOTIFY headChanged FINAL)

public:
    explicit SimulatedHeadView(QQuickItem *parent = nullptr);

    SimulatedHead *head() const { return m_head; }
    void setHead(SimulatedHead *head);
    void paint(QPainter *painter) override;

signals:
    void headChanged();

private:
    void updateImplicitSize();

    QPointer<SimulatedHead> m_head;
};

#endif // KINOSET_SIMULATEDHEADVIEW_H
