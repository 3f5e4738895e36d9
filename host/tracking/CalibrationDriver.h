#ifndef KINOSET_CALIBRATIONDRIVER_H
#define KINOSET_CALIBRATIONDRIVER_H

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QVector>

#include <functional>

class FOVCalibrator;
class PTZCamera;
class PTZControl;
class TrackingVideoCapture;

// What stands between a calibrator and a camera head in C++ programs (the
// tests, the benchmark, the demo): it passes the tracker's reports to the
// calibrator, answers its requests by driving the head's control with the
// speed rules of the module's calibration component, answers picture
// requests from an image source, and keeps the zoom table and the
// calibration record that the measurements fill. In the module itself the
// calibration component does this job; this class follows the same rules
// so that the closed loop runs without a QML engine. See README.md.
class CalibrationDriver : public QObject
{
    Q_OBJECT

public:
    CalibrationDriver(FOVCalibrator *calibrator, TrackingVideoCapture *capture, PTZControl *control,
                      QObject *parent = nullptr);

    // Reports from a tracker: its pose changes are passed on as they come.
    void follow(PTZCamera *tracker);
    void setImageSource(std::function<QImage(int type)> source) { m_imageSource = std::move(source); }

    // The default table: eight points from z0 to z1, fov 46 to 1.9 degrees.
    static QVector<QPointF> defaultTable(double z0 = 0.0, double z1 = 16384.0);
    QVector<QPointF> table() const { return m_table; }
    void setTable(const QVector<QPointF> &table);

    // Starts (with the limit search while the pan or tilt range is narrower
    // than a degree) and stops a calibration.
    void start();
    void stop();
    bool isRunning() const { return m_running; }

    // The pose as last reported.
    void panReported(double pan);
    void tiltReported(double tilt);
    void zoomReported(double zoom);

    // The speed rules.
    void setPan(double pan, double maxVelocity = qQNaN());
    void stopPan();
    void setTilt(double tilt, double maxVelocity = qQNaN());
    void stopTilt();
    void setZoom(double zoom);
    void stopZoom();

    double basePanVelocity = 0.3, baseTiltVelocity = 0.3;
    double minPanVelocity = 0.01, minTiltVelocity = 0.01;
    double targetPanVelocity = 0, targetTiltVelocity = 0, targetZoomVelocity = 0;
    double targetPan = qQNaN(), targetTilt = qQNaN(), targetZoom = qQNaN();
    double ptzPan = 0, ptzTilt = 0, ptzZ = 0;

    // The calibration record.
    struct Record
    {
        QVector<QPointF> fov;
        QPointF panRange, tiltRange, zoomRange;
        QVariantList intrinsics;
        QPointF resolution = QPointF(1920, 1080);
    };
    Record record;
    void resetRecord();

signals:
    void pointCalibrated(int zoom, double fov);
    void completed();
    void failed(const QString &reason);
    void tableChanged();

private:
    double rotationSpeed(double base, double minimum) const;
    void onLimits(const QVariantMap &limits);
    void onPoint(int zoom, double fov, double k1, double k2, double p1, double p2, double rms);
    void startAlgorithm();

    FOVCalibrator *m_calibrator;
    TrackingVideoCapture *m_capture;
    QPointer<PTZControl> m_control;
    std::function<QImage(int)> m_imageSource;
    QVector<QPointF> m_table;
    bool m_running = false;
};

#endif // KINOSET_CALIBRATIONDRIVER_H
