#pragma once

#include "Texture.h"

#include <QPointer>
#include <QQuickItem>

// A texture that shows the current picture of a Qt Quick item (an
// off-screen item). The renderer takes the picture from the item's texture
// provider; until then image() is the last picture handed in by
// setCurrentImage().
class QtQuickItemTexture : public Texture
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *source READ source WRITE setSource NOTIFY sourceChanged FINAL)

public:
    explicit QtQuickItemTexture(QObject *parent = nullptr);

    QQuickItem *source() const { return m_source; }
    void setSource(QQuickItem *source);

    void setCurrentImage(const QImage &image) { setImage(image); }

signals:
    void sourceChanged();

private:
    QPointer<QQuickItem> m_source;
};
