#ifndef KINOSET_PTZCONTROL_H
#define KINOSET_PTZCONTROL_H

#include <QObject>

class PTZLimits;

// The command side of a camera head: signed velocities per axis and the
// head's travel limits. The head (a real one behind a driver, or a simulated
// one) follows the velocities until the next command on that axis and stops
// at the limits; the tracker (PTZCamera) reports where it got to.
class PTZControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged FINAL)
    Q_PROPERTY(qreal panVelocity READ panVelocity WRITE setPanVelocity NOTIFY panVelocityChanged FINAL)
    Q_PROPERTY(qreal tiltVelocity READ tiltVelocity WRITE setTiltVelocity NOTIFY tiltVelocityChanged FINAL)
    Q_PROPERTY(qreal zoomVelocity READ zoomVelocity WRITE setZoomVelocity NOTIFY zoomVelocityChanged FINAL)
    Q_PROPERTY(PTZLimits *limits READ limits CONSTANT FINAL)
    Q_PROPERTY(bool moving READ isMoving NOTIFY movingChanged FINAL)

public:
    explicit PTZControl(QObject *parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    qreal panVelocity() const { return m_panVelocity; }
    void setPanVelocity(qreal velocity);
    qreal tiltVelocity() const { return m_tiltVelocity; }
    void setTiltVelocity(qreal velocity);
    qreal zoomVelocity() const { return m_zoomVelocity; }
    void setZoomVelocity(qreal velocity);
    PTZLimits *limits() const { return m_limits; }
    bool isMoving() const;

    // Sets all three velocities to 0.
    Q_INVOKABLE void stop();

signals:
    void enabledChanged();
    void panVelocityChanged();
    void tiltVelocityChanged();
    void zoomVelocityChanged();
    void movingChanged();

private:
    static qreal finite(qreal velocity);
    void updateMoving(bool wasMoving);

    PTZLimits *m_limits = nullptr;
    bool m_enabled = true;
    qreal m_panVelocity = 0.0;
    qreal m_tiltVelocity = 0.0;
    qreal m_zoomVelocity = 0.0;
};

#endif // KINOSET_PTZCONTROL_H
