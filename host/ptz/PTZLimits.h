/*
 * Declares six independent limits, a minimum and a maximum for pan, tilt and zoom, each a QML
 * property with its own notifier. The object only holds the numbers; whatever drives the head
 * reads them and does the stopping.
 */
#ifndef KINOSET_PTZLIMITS_H
#define KINOSET_PTZLIMITS_H

#include <QObject>

// The travel limits of a camera head, in the tracker's raw pan and tilt
// degrees and its zoom units. A head that is driven by velocity stops at them.
class PTZLimits : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal minPanAngle READ minPanAngle WRITE setMinPanAngle NOTIFY minPanAngleChanged FINAL)
    Q_PROPERTY(qreal maxPanAngle READ maxPanAngle WRITE setMaxPanAngle NOTIFY maxPanAngleChanged FINAL)
    Q_PROPERTY(qreal minTiltAngle READ minTiltAngle WRITE setMinTiltAngle NOTIFY minTiltAngleChanged FINAL)
    Q_PROPERTY(qreal maxTiltAngle READ maxTiltAngle WRITE setMaxTiltAngle NOTIFY maxTiltAngleChanged FINAL)
    Q_PROPERTY(qreal minZoomValue READ minZoomValue WRITE setMinZoomValue NOTIFY minZoomValueChanged FINAL)
    Q_PROPERTY(qreal maxZoomValue READ maxZoomValue WRITE setMaxZoomValue NOTIFY maxZoomValueChanged FINAL)

public:
    explicit PTZLimits(QObject *parent = nullptr);

    qreal minPanAngle() const { return m_minPanAngle; }
    void setMinPanAngle(qreal value);
    qreal maxPanAngle() const { return m_maxPanAngle; }
    void setMaxPanAngle(qreal value);
    qreal minTiltAngle() const { return m_minTiltAngle; }
    void setMinTiltAngle(qreal value);
    qreal maxTiltAngle() const { return m_maxTiltAngle; }
    void setMaxTiltAngle(qreal value);
    qreal minZoomValue() const { return m_minZoomValue; }
    void setMinZoomValue(qreal value);
    qreal maxZoomValue() const { return m_maxZoomValue; }
    void setMaxZoomValue(qreal value);

signals:
    // One signal per limit, so changing one end of a range does not make bindings to the other end
    // read again.
    void minPanAngleChanged();
    void maxPanAngleChanged();
    void minTiltAngleChanged();
    void maxTiltAngleChanged();
    void minZoomValueChanged();
    void maxZoomValueChanged();

private:
    // The default pan range spans 360 degrees, one full turn centred on 0; the tilt range below
    // spans 180.
    qreal m_minPanAngle = -180.0;
    qreal m_maxPanAngle = 180.0;
    qreal m_minTiltAngle = -90.0;
    qreal m_maxTiltAngle = 90.0;
    // Zoom limits are in the units that PTZCamera::zoomRatio() returns, not degrees, so they
    // compare with it directly.
    qreal m_minZoomValue = 0.0;
    qreal m_maxZoomValue = 16384.0;
};

#endif // KINOSET_PTZLIMITS_H
