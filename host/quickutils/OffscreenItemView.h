#ifndef OFFSCREENITEMVIEW_H
#define OFFSCREENITEMVIEW_H

#include <QPointer>
#include <QQuickItem>

// Shows the current picture of a texture-providing item (an OffscreenItem),
// stretched over the view; nothing while `source` is null.
class OffscreenItemView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *source READ source WRITE setSource NOTIFY sourceChanged FINAL)

public:
    explicit OffscreenItemView(QQuickItem *parent = nullptr);

    QQuickItem *source() const { return m_source; }
    void setSource(QQuickItem *source);

signals:
    void sourceChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;

private:
    QPointer<QQuickItem> m_source;
};

#endif // OFFSCREENITEMVIEW_H
