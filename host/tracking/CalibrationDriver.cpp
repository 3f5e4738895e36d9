/*
 * Closes the loop between a calibrator and a camera head. The calibrator's requests become signed
 * velocities for the control, and each pose report goes back to the calibrator and decides whether
 * the movement goes on or stops. Nothing here runs on a timer: a movement ends only when a report,
 * a stop request or stop() ends it. A run goes from start() through the limit search, if the
 * ranges are unknown, to startAlgorithm(), and onPoint() then writes the measured points into the
 * table and the record.
 */
#include "CalibrationDriver.h"

#include "FOVCalibrator.h"
#include "PTZCamera.h"
#include "PTZControl.h"
#include "PTZLimits.h"
#include "TrackingVideoCapture.h"

#include <QDebug>
#include <QVector2D>

#include <algorithm>
#include <cmath>

// Wires the calibrator's signals to this object. The calibrator and the capture are kept as plain
// pointers and must outlive the driver's use of them; the control is watched by a QPointer, so it
// may be null or go away, and the driver then only keeps its own target values.
CalibrationDriver::CalibrationDriver(FOVCalibrator *calibrator, TrackingVideoCapture *capture,
                                     PTZControl *control, QObject *parent)
    : QObject(parent)
    , m_calibrator(calibrator)
    , m_capture(capture)
    , m_control(control)
    , m_table(defaultTable())
{
    calibrator->setVideoCapture(capture);
    resetRecord();

    connect(capture, &TrackingVideoCapture::updateImageRequested, this, [this](int type) {
        // Without an image source the request is left for another receiver of the same signal, as
        // in CalibrationRig.
        if (m_imageSource)
            m_capture->updateImage(QVariant::fromValue(m_imageSource(type)));
    });
    connect(calibrator, &FOVCalibrator::cameraLimitsFound, this, &CalibrationDriver::onLimits);
    connect(calibrator, &FOVCalibrator::panPositionRequested, this, [this](qreal angle) {
        // The target is stored before setPan(), which does not store it itself. A positive
        // targetPanVelocity is used as the speed; zero, as stopPan() leaves it, or a negative
        // value selects the zoom-dependent speed.
        targetPan = angle;
        if (targetPanVelocity <= 0)
            setPan(angle);
        else
            setPan(angle, targetPanVelocity);
    });
    connect(calibrator, &FOVCalibrator::tiltPositionRequested, this, [this](qreal angle) {
        targetTilt = angle;
        if (targetTiltVelocity <= 0)
            setTilt(angle);
        else
            setTilt(angle, targetTiltVelocity);
    });
    connect(calibrator, &FOVCalibrator::zoomPositionRequested, this, [this](qreal zoom) {
        targetZoom = zoom;
        setZoom(zoom);
    });
    connect(calibrator, &FOVCalibrator::stopCameraMovementRequested, this, [this] {
        stopPan();
        stopTilt();
        stopZoom();
    });
    connect(calibrator, &FOVCalibrator::panVelocityRequested, this, [this](qreal v) { targetPanVelocity = v; });
    connect(calibrator, &FOVCalibrator::tiltVelocityRequested, this, [this](qreal v) { targetTiltVelocity = v; });
    connect(calibrator, &FOVCalibrator::minRotationVelocityFound, this, [this](qreal pan, qreal tilt) {
        if (!std::isfinite(pan) || pan <= 0 || !std::isfinite(tilt) || tilt <= 0) {
            qWarning("CalibrationDriver: ignored a minimum speed report of %g, %g", pan, tilt);
            return;
        }
        // The floor keeps the slowest speed from coming so close to zero that the head would
        // hardly move.
        minPanVelocity = std::max(0.005, double(pan));
        minTiltVelocity = std::max(0.005, double(tilt));
    });
    connect(calibrator, &FOVCalibrator::rotationPrecisionFound, this, [this](qreal pan, qreal tilt) {
        if (!std::isfinite(pan) || pan <= 0 || !std::isfinite(tilt) || tilt <= 0) {
            qWarning("CalibrationDriver: ignored a rotation precision report of %g, %g", pan, tilt);
            return;
        }
        // The coarser the precision, the slower the base speed: 0.5 gives 0.2, while 0.05 would
        // give 2 and is capped at 1.
        basePanVelocity = std::min(1.0, 0.1 / pan);
        baseTiltVelocity = std::min(1.0, 0.1 / tilt);
    });
    connect(calibrator, &FOVCalibrator::zoomPointCalibrated, this,
            [this](int zoom, qreal fov, qreal, qreal, qreal, qreal, qreal k1, qreal k2, qreal p1, qreal p2,
                   qreal, qreal rms) { onPoint(zoom, fov, k1, k2, p1, p2, rms); });
    connect(calibrator, &FOVCalibrator::videoResolutionChanged, this, [this](const QVector2D &r) {
        record.resolution = QPointF(r.x(), r.y());
    });
    connect(calibrator, &FOVCalibrator::calibrationCompleted, this, [this] {
        // Cleared before the signal goes out, so that a receiver of completed() sees the run as
        // over.
        m_running = false;
        m_calibrator->stopAlgorithm();
        emit completed();
    });
    connect(calibrator, &FOVCalibrator::calibrationFailed, this, [this](const QString &reason) {
        m_running = false;
        emit failed(reason);
    });
}

// Focus changes go straight to the calibrator, while the pose passes through this object. The
// present pose is copied at once, because setPan(), setTilt() and setZoom() choose their direction
// by comparing with it, and the first report may come later.
void CalibrationDriver::follow(PTZCamera *tracker)
{
    connect(tracker, &PTZCamera::panPositionChanged, this, [this, tracker] { panReported(tracker->panPosition()); });
    connect(tracker, &PTZCamera::tiltPositionChanged, this, [this, tracker] { tiltReported(tracker->tiltPosition()); });
    connect(tracker, &PTZCamera::zoomRatioChanged, this, [this, tracker] { zoomReported(tracker->zoomRatio()); });
    connect(tracker, &PTZCamera::focusChanged, m_calibrator, &FOVCalibrator::focusChanged);
    ptzPan = tracker->panPosition();
    ptzTilt = tracker->tiltPosition();
    ptzZ = tracker->zoomRatio();
}

QVector<QPointF> CalibrationDriver::defaultTable(double z0, double z1)
{
    QVector<QPointF> table;
    for (int i = 0; i < 8; ++i) {
        // Zoom steps evenly while the field of view falls along a parabola, fast at first and flat
        // at the end. With the default range, i = 1 gives zoom 2340.6 and 46 - 44.1 * 13/49 = 34.3
        // degrees.
        const double t = i / 7.0;
        table.append(QPointF(z0 + (z1 - z0) * t, 46.0 + (1.9 - 46.0) * (1 - (1 - t) * (1 - t))));
    }
    return table;
}

// A new table discards the record with its pan and tilt ranges, so the next start() searches for
// the limits again.
void CalibrationDriver::setTable(const QVector<QPointF> &table)
{
    m_table = table;
    resetRecord();
    emit tableChanged();
}

// Takes the zoom range from the ends of the table, which must therefore be ordered by zoom. The
// pan and tilt ranges fall back to zero width, which start() reads as unknown.
void CalibrationDriver::resetRecord()
{
    basePanVelocity = baseTiltVelocity = 0.3;
    minPanVelocity = minTiltVelocity = 0.01;
    record = Record();
    if (!m_table.isEmpty())
        record.zoomRange = QPointF(m_table.first().x(), m_table.last().x());
}

void CalibrationDriver::start()
{
    m_running = true;
    m_calibrator->flushProgress();
    const bool rangesKnown = record.panRange.y() - record.panRange.x() >= 1.0
        && record.tiltRange.y() - record.tiltRange.x() >= 1.0;
    if (!rangesKnown) {
        m_calibrator->setPointsCount(m_table.size());
        // The run continues in onLimits() once the calibrator reports what it found.
        m_calibrator->findCameraLimits();
    } else {
        startAlgorithm();
    }
}

void CalibrationDriver::stop()
{
    // Cleared first, so that a limit report still to come does not start the algorithm in
    // onLimits().
    m_running = false;
    m_calibrator->stopAlgorithm();
    // The head stops whatever the calibrator does.
    stopPan();
    stopTilt();
    stopZoom();
}

// Hands the table over as a list of [zoom, fov] pairs. The table must not be empty, since its
// first and last points give the zoom range.
void CalibrationDriver::startAlgorithm()
{
    QVariantList table;
    for (const QPointF &point : m_table)
        table.append(QVariant(QVariantList{ point.x(), point.y() }));
    m_calibrator->startAlgorithm(table, QVector2D(m_table.first().x(), m_table.last().x()),
                                 QVector2D(record.panRange.x(), record.panRange.y()),
                                 QVector2D(record.tiltRange.x(), record.tiltRange.y()));
}

void CalibrationDriver::onLimits(const QVariantMap &limits)
{
    // The run was stopped during the search, so it is closed here instead of going on to the
    // measurements.
    if (!m_running) {
        m_calibrator->onCalibrationCompleted();
        return;
    }
    const double minPan = limits.value(QStringLiteral("minPan")).toDouble();
    const double maxPan = limits.value(QStringLiteral("maxPan")).toDouble();
    const double minTilt = limits.value(QStringLiteral("minTilt")).toDouble();
    const double maxTilt = limits.value(QStringLiteral("maxTilt")).toDouble();
    const double minZoom = limits.value(QStringLiteral("minZoom")).toDouble();
    const double maxZoom = limits.value(QStringLiteral("maxZoom")).toDouble();
    if (m_control) {
        m_control->limits()->setMinPanAngle(minPan);
        m_control->limits()->setMaxPanAngle(maxPan);
        m_control->limits()->setMaxTiltAngle(maxTilt);
        m_control->limits()->setMinZoomValue(minZoom);
        m_control->limits()->setMaxZoomValue(maxZoom);
    }
    record.panRange = QPointF(minPan, maxPan);
    record.tiltRange = QPointF(minTilt, maxTilt);
    record.zoomRange = QPointF(minZoom, maxZoom);
    // The table is kept only if its ends match the found zoom limits exactly. With limits 0 and
    // 16000, a table ending at 16384 gives way to the default one spread over 0 to 16000. It is
    // assigned directly because setTable() would wipe the ranges just recorded.
    if (m_table.isEmpty() || m_table.first().x() != minZoom || m_table.last().x() != maxZoom) {
        m_table = defaultTable(minZoom, maxZoom);
        emit tableChanged();
    }
    m_calibrator->setPointsCount(m_table.size());
    m_calibrator->incrementProgressStage();
    startAlgorithm();
}

// Replaces the table point nearest in zoom, so the table keeps its size, and appends the
// measurement to the record, which keeps repeated ones too. In the default table a point at zoom
// 2300 takes the place of the one at 2340.6. On a tie the earlier point is replaced.
void CalibrationDriver::onPoint(int zoom, double fov, double k1, double k2, double p1, double p2, double rms)
{
    if (m_table.isEmpty())
        return;
    int nearest = 0;
    double best = 1000000;
    for (int i = 0; i < m_table.size(); ++i) {
        const double distance = std::abs(m_table.at(i).x() - zoom);
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    m_table[nearest] = QPointF(zoom, fov);
    record.fov.append(QPointF(zoom, fov));
    record.intrinsics.append(QVariantMap{ { QStringLiteral("zoom"), zoom }, { QStringLiteral("k1"), k1 },
                                          { QStringLiteral("k2"), k2 }, { QStringLiteral("p1"), p1 },
                                          { QStringLiteral("p2"), p2 }, { QStringLiteral("rms"), rms } });
    emit tableChanged();
    emit pointCalibrated(zoom, fov);
}

// The zoom-dependent speed: base at the wide end of the zoom range, minimum
// at the narrow end, linear in between. A zoom range without width, or a
// zoom outside it, still gives a speed between the two.
double CalibrationDriver::rotationSpeed(double base, double minimum) const
{
    const double low = record.zoomRange.x(), high = record.zoomRange.y();
    double share = 1.0;
    // With base 0.3, minimum 0.01 and a range of 0 to 16384, zoom 8192 gives a share of 0.5 and a
    // speed of 0.155. When the share cannot be computed it stays 1, which means the base speed.
    if (std::isfinite(high - low) && high - low > 0 && std::isfinite(ptzZ))
        share = std::max(0.0, std::min(1.0, (high - ptzZ) / (high - low)));
    return minimum + (base - minimum) * share;
}

// Starts a movement towards pan; the sign of the velocity is its direction. A maxVelocity that is
// not finite, such as the default NaN, selects the zoom-dependent speed, otherwise its magnitude
// is used, up to 1. The caller sets targetPan: without it the next panReported() finds no target
// and stops the head.
void CalibrationDriver::setPan(double pan, double maxVelocity)
{
    const double speed = std::isfinite(maxVelocity) ? std::min(std::abs(maxVelocity), 1.0)
                                                    : rotationSpeed(basePanVelocity, minPanVelocity);
    targetPanVelocity = pan < ptzPan ? -speed : speed;
    if (m_control)
        m_control->setPanVelocity(targetPanVelocity);
}

void CalibrationDriver::stopPan()
{
    if (m_control)
        m_control->setPanVelocity(0);
    // Zero velocity makes panReported() leave the head alone, and NaN marks that there is no
    // target.
    targetPanVelocity = 0;
    targetPan = qQNaN();
}

// Follows the rules of setPan(), with targetTilt to be set by the caller.
void CalibrationDriver::setTilt(double tilt, double maxVelocity)
{
    const double speed = std::isfinite(maxVelocity) ? std::min(std::abs(maxVelocity), 1.0)
                                                    : rotationSpeed(baseTiltVelocity, minTiltVelocity);
    targetTiltVelocity = tilt < ptzTilt ? -speed : speed;
    if (m_control)
        m_control->setTiltVelocity(targetTiltVelocity);
}

void CalibrationDriver::stopTilt()
{
    if (m_control)
        m_control->setTiltVelocity(0);
    targetTiltVelocity = 0;
    targetTilt = qQNaN();
}

// The speed grows with the square root of the distance left: 100 gives 0.4 and 25 gives 0.2. Below
// about 1.56 the floor of 0.05 takes over, so that the last bit is still covered. A target or pose
// that is not finite stops the zoom.
void CalibrationDriver::setZoom(double zoom)
{
    const double distance = std::abs(zoom - ptzZ);
    if (!std::isfinite(distance)) {
        stopZoom();
        return;
    }
    const double speed = std::max(0.04 * std::sqrt(distance), 0.05);
    targetZoomVelocity = zoom < ptzZ ? -speed : speed;
    if (m_control)
        m_control->setZoomVelocity(targetZoomVelocity);
}

void CalibrationDriver::stopZoom()
{
    if (m_control)
        m_control->setZoomVelocity(0);
    targetZoomVelocity = 0;
    targetZoom = qQNaN();
}

void CalibrationDriver::panReported(double pan)
{
    ptzPan = pan;
    m_calibrator->setFreeDPanAngle(pan);
    if (targetPanVelocity == 0)
        return;
    if (std::isfinite(targetPan) && ((targetPanVelocity < 0 && targetPan < ptzPan)
                                     || (targetPanVelocity > 0 && targetPan > ptzPan)))
        setPan(targetPan, targetPanVelocity);
    else
        stopPan();
}

// Works as panReported() does, for the tilt axis.
void CalibrationDriver::tiltReported(double tilt)
{
    ptzTilt = tilt;
    m_calibrator->setFreeDTiltAngle(tilt);
    if (targetTiltVelocity == 0)
        return;
    if (std::isfinite(targetTilt) && ((targetTiltVelocity < 0 && targetTilt < ptzTilt)
                                      || (targetTiltVelocity > 0 && targetTilt > ptzTilt)))
        setTilt(targetTilt, targetTiltVelocity);
    else
        stopTilt();
}

void CalibrationDriver::zoomReported(double zoom)
{
    ptzZ = zoom;
    m_calibrator->setFreeDZoom(zoom);
    if (targetZoomVelocity == 0)
        return;
    if (std::isfinite(targetZoom) && ((targetZoomVelocity < 0 && targetZoom < ptzZ)
                                      || (targetZoomVelocity > 0 && targetZoom > ptzZ)))
        setZoom(targetZoom);
    else
        stopZoom();
}
