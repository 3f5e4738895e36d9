#ifndef KINOSET_FOVCALIBRATOR_H
#define KINOSET_FOVCALIBRATOR_H

#include "ImageAnalysis.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector2D>
#include <QVector>

#include <deque>
#include <vector>
#include <functional>

#include "TrackingVideoCapture.h"

// Measures the field of view of a pan-tilt-zoom camera at the points of a
// zoom table. It drives the head only through its requests (position and
// velocity signals, stopCameraMovementRequested) and learns where the head
// is from the FreeD reports it is given (setFreeDPanAngle and the like); it
// asks its video capture for grey-level pictures. See README.md for the
// stages of a calibration.
//
// Everything here runs on the thread the calibrator lives in (the GUI
// thread); the picture measurements run on a worker thread, one at a time.
class FOVCalibrator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged FINAL)
    Q_PROPERTY(TrackingVideoCapture *videoCapture READ videoCapture WRITE setVideoCapture NOTIFY videoCaptureChanged FINAL)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(qreal progress READ progress NOTIFY calibrationProgressChanged FINAL)
    Q_PROPERTY(qreal perPointProgress READ perPointProgress NOTIFY calibrationPerPointProgressChanged FINAL)
    Q_PROPERTY(QString status READ status NOTIFY calibrationStatusRequested FINAL)
    Q_PROPERTY(int pointsCount READ pointsCount NOTIFY pointsCountChanged FINAL)
    Q_PROPERTY(int settleTime READ settleTime WRITE setSettleTime NOTIFY settleTimeChanged FINAL)
    Q_PROPERTY(qreal limitSearchVelocity READ limitSearchVelocity WRITE setLimitSearchVelocity NOTIFY limitSearchVelocityChanged FINAL)
    Q_PROPERTY(QSize chessboardSize READ chessboardSize WRITE setChessboardSize NOTIFY chessboardSizeChanged FINAL)

public:
    explicit FOVCalibrator(QObject *parent = nullptr);
    ~FOVCalibrator() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    TrackingVideoCapture *videoCapture() const { return m_capture; }
    void setVideoCapture(TrackingVideoCapture *capture);
    bool isRunning() const { return m_running; }
    qreal progress() const { return m_progress; }
    qreal perPointProgress() const { return m_perPointProgress; }
    QString status() const { return m_status; }
    int pointsCount() const { return m_pointsCount; }
    // How long the reports must stay unchanged for the head to count as
    // still (and a picture to show where it stands), in milliseconds.
    int settleTime() const { return m_settleTime; }
    void setSettleTime(int ms);
    // The speed (0 to 1) at which the limits are searched.
    qreal limitSearchVelocity() const { return m_limitSearchVelocity; }
    void setLimitSearchVelocity(qreal velocity);
    // Inner corners (columns x rows) of the chessboard looked for in the
    // pictures; an empty size looks for none.
    QSize chessboardSize() const { return m_chessboardSize; }
    void setChessboardSize(const QSize &size);

    // The head's reports, in the tracker's raw degrees and zoom units.
    Q_INVOKABLE void setFreeDPanAngle(qreal angle);
    Q_INVOKABLE void setFreeDTiltAngle(qreal angle);
    Q_INVOKABLE void setFreeDZoom(qreal zoom);
    Q_INVOKABLE void focusChanged();

    Q_INVOKABLE void flushProgress();
    Q_INVOKABLE void setPointsCount(int count);
    Q_INVOKABLE void findCameraLimits();
    Q_INVOKABLE void startAlgorithm(const QVariant &table, const QVector2D &zoomRange,
                                    const QVector2D &panRange, const QVector2D &tiltRange);
    Q_INVOKABLE void incrementProgressStage();
    Q_INVOKABLE void stopAlgorithm();
    Q_INVOKABLE void onCalibrationCompleted();

    // Time spent on the calibrator's thread per step (each call and each
    // timer or picture it handles), for the benchmark. C++ only.
    struct StepStatistics
    {
        int count = 0;
        qint64 totalNs = 0;
        qint64 longestNs = 0;
        std::vector<qint64> samplesNs; // every step, in order
        qint64 percentileNs(double share) const;
    };
    const StepStatistics &stepStatistics() const { return m_stepStats; }
    void resetStepStatistics() { m_stepStats = StepStatistics(); }

signals:
    void enabledChanged();
    void videoCaptureChanged();
    void runningChanged();
    void pointsCountChanged();
    void settleTimeChanged();
    void limitSearchVelocityChanged();
    void chessboardSizeChanged();

    void cameraLimitsFound(const QVariantMap &limits);
    void panPositionRequested(qreal angle);
    void tiltPositionRequested(qreal angle);
    void zoomPositionRequested(qreal zoom);
    void stopCameraMovementRequested();
    void panVelocityRequested(qreal velocity);
    void tiltVelocityRequested(qreal velocity);
    void minRotationVelocityFound(qreal estMinPanVelocity, qreal estMinTiltVelocity);
    void rotationPrecisionFound(qreal panPrecision, qreal tiltPrecision);
    void calibrationProgressChanged(qreal totalProgress);
    void calibrationPerPointProgressChanged(qreal perPointProgress);
    void calibrationStatusRequested(const QString &status);
    void zoomPointCalibrated(int zoom, qreal fov, qreal fx, qreal fy, qreal cx, qreal cy, qreal k1,
                             qreal k2, qreal p1, qreal p2, qreal k3, qreal rms);
    void videoResolutionChanged(const QVector2D &resolution);
    void calibrationCompleted();
    // The calibration gave up; reason says why. The head has been stopped.
    void calibrationFailed(const QString &reason);

private:
    enum Axis { Pan, Tilt, Zoom };
    struct Pose
    {
        double pan = 0, tilt = 0, zoom = 0;
    };
    struct Frame
    {
        QImage image;
        Pose pose;
    };
    class StepTimer;
    friend class StepTimer;

    // The sequence of a calibration: each step starts something and the
    // event that ends it runs the next step (queued, never nested).
    using Step = std::function<void()>;
    void beginRun();
    void endRun();
    void queue(Step step);
    void queueFront(std::vector<Step> steps);
    void next();
    void fail(const QString &reason);

    // Step builders.
    void queueStatus(const QString &text);
    void queueMove(Axis axis, std::function<double()> target, std::function<double()> velocity);
    void queueMoveHome();
    void queueSettle();
    void queueGrab(Frame *frame);
    void queueLocate(Axis axis);
    Step limitStep(Axis axis, int direction, double span);
    void queueLimitSearch();
    void queuePrecision(Axis axis);
    void queueSpeedTrial(Axis axis, int index);
    void queuePoint(int index);
    std::vector<Step> probeSteps(int index, int attempt, double panStep);
    std::vector<Step> finalSteps(int index, double probeFocal);
    void queueFinish();

    void requestMove(Axis axis, double target, double velocity);
    void waitStill(Step done);
    void checkStill();
    void requestPicture(Step done);
    void onImageUpdated();
    void onImageTimeout();
    void setProgress(double stageFraction);
    void setPerPointProgress(double value);
    void setStatus(const QString &text);
    bool acceptReport(const char *what, qreal value) const;
    void noteChange(Axis axis, double value);
    double speedFor(Axis axis, double degreesPerReport) const;
    double horizontalFovEstimate(int index) const;
    double clampPan(double pan, double margin) const;
    double clampTilt(double tilt, double margin) const;
    void publishPoint(int index, double focal, const ImageAnalysis::LensTerms &lens);

    bool m_enabled = true;
    QPointer<TrackingVideoCapture> m_capture;
    bool m_running = false;
    double m_progress = 0;
    double m_perPointProgress = 0;
    QString m_status;
    int m_pointsCount = 0;
    int m_settleTime = 300;
    double m_limitSearchVelocity = 1.0;
    QSize m_chessboardSize = QSize(9, 6);

    // The pose as reported, and when each axis last changed.
    Pose m_pose;
    bool m_hasPan = false, m_hasTilt = false, m_hasZoom = false;
    QElapsedTimer m_clock;
    qint64 m_lastChange = 0;
    int m_reports[3] = { 0, 0, 0 }; // changes counted per axis
    std::vector<double> m_trace;    // positions of the traced axis
    int m_tracedAxis = -1;

    // The run.
    int m_generation = 0;
    std::deque<Step> m_steps;
    QTimer m_stillTimer;
    Step m_whenStill;
    qint64 m_stillSince = 0;
    qint64 m_moveDeadline = 0;
    QTimer m_imageTimer;
    Step m_whenImage;
    QSize m_resolution;

    // What the run has learnt.
    QVector<QPointF> m_table;
    double m_zoomMin = 0, m_zoomMax = 0;
    double m_panMin = 0, m_panMax = 0, m_tiltMin = 0, m_tiltMax = 0;
    double m_limits[6] = { 0, 0, 0, 0, 0, 0 };
    Pose m_home;
    double m_precision[2] = { 0, 0 };   // degrees per report at speed 1
    double m_minSpeed[2] = { 0, 0 };    // smallest speed that turns the picture
    bool m_limitStage = false;          // the limit search ran in this calibration
    int m_stage = 0;
    int m_calibrated = 0;
    bool m_inPoints = false;            // the per-point progress counts
    Frame m_frames[3];

    StepStatistics m_stepStats;
};

#endif // KINOSET_FOVCALIBRATOR_H
