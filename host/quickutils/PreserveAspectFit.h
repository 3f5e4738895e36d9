#ifndef PRESERVEASPECTFIT_H
#define PRESERVEASPECTFIT_H

#include <QPointer>
#include <QQuickItem>

// Takes the largest rectangle of width-to-height ratio `aspect` that fits in
// its parent, centred in it, and makes its children fill that rectangle.
class PreserveAspectFit : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qreal aspect READ aspect WRITE setAspect NOTIFY aspectChanged FINAL)

public:
    explicit PreserveAspectFit(QQuickItem *parent = nullptr);

    qreal aspect() const { return m_aspect; }
    void setAspect(qreal aspect);

signals:
    void aspectChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void fitIntoParent();
    void fillChildren();

    qreal m_aspect = 1.0;
    QPointer<QQuickItem> m_parent;
};

#endif // PRESERVEASPECTFIT_H
