/*
 * Drives a pan/tilt/zoom head through a calibration: it finds the travel limits, measures how fast
 * the head turns and how slowly it still can, then pans a little at each zoom point and derives
 * the focal length from how far the picture shifted. The work is a queue of small steps; a step
 * asks for something by signal, waits for the head to rest, a picture or a worker result, and then
 * calls next(). Head reports come in through the setters, which keep the current pose and the time
 * of its last change, and stillness is judged from that time. Image analysis runs on worker
 * threads, the rest on the calibrator's own thread. A generation counter, raised whenever a run
 * begins or ends, makes late timers and worker results of an earlier run drop out.
 */
#include "FOVCalibrator.h"

#include "TrackingVideoCapture.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QJSValue>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

// The threshold is warnings, so the qCDebug lines about the probe and the measuring pan show up
// only when debug output is turned on for this category.
Q_LOGGING_CATEGORY(calibrationLog, "kinoset.calibration", QtWarningMsg)

namespace {

const double Pi = 3.14159265358979323846;

// Speeds tried, slowest first, for the smallest speed that turns the picture.
const double TrialSpeeds[] = { 0.005, 0.01, 0.02, 0.04, 0.08, 0.16, 0.32, 0.64, 1.0 };
const int TrialCount = int(sizeof(TrialSpeeds) / sizeof(TrialSpeeds[0]));
// A picture that moved by less than this (pixels) did not move.
const double MovedPixels = 0.5;
// The probe pan turns by this share of the expected horizontal field of
// view; the measuring pan by this share of the probe's result.
const double ProbeShare = 0.04;
// With a vertical field of view of 20 degrees at 16:9, the horizontal one is about 34.8 degrees:
// the probe then pans about 1.4 degrees and, if the probe confirms that field of view, the
// measuring pan about 5.2.
const double MeasureShare = 0.15;
// Targets beyond any head's travel, for the limit search.
const double FarAngle = 1000.0;
// How long a move may take before the calibration gives up (ms).
const qint64 MoveTimeout = 120000;
// Milliseconds from a picture request until onImageTimeout fails the run.
const int ImageTimeout = 3000;

double radians(double degrees)
{
    return degrees * Pi / 180.0;
}

double degrees(double radians)
{
    return radians * 180.0 / Pi;
}

// Runs work on a pool thread and hands its result to done on the context's thread. Nothing cancels
// the work when a run ends, so done has to compare the generation itself before it touches the
// queue. The work must use copies of what it needs, since the calibrator's frames can change
// meanwhile.
template <typename T>
void runInWorker(QObject *context, std::function<T()> work, std::function<void(const T &)> done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    // Connected before setFuture, so that work which finishes at once is not missed. The context
    // is the receiver, so done is not called once the context is gone.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        const T result = watcher->result();
        watcher->deleteLater();
        done(result);
    });
    watcher->setFuture(QtConcurrent::run(work));
}

// Values handed over from JavaScript can arrive wrapped in a QJSValue, which toList() on the
// variant would not open. startAlgorithm unwraps the table and then each entry, as either may be
// wrapped.
QVariant plain(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

} // namespace

// Measures the time spent in one step on the calibrator's thread.
class FOVCalibrator::StepTimer
{
public:
    explicit StepTimer(FOVCalibrator *calibrator) : m_calibrator(calibrator) { m_timer.start(); }
    // Recording in the destructor counts the early returns too. When a signal handler calls back
    // into the calibrator, the inner call gets its own sample and its time is also part of the
    // outer one.
    ~StepTimer()
    {
        const qint64 ns = m_timer.nsecsElapsed();
        auto &stats = m_calibrator->m_stepStats;
        ++stats.count;
        stats.totalNs += ns;
        stats.longestNs = std::max(stats.longestNs, ns);
        stats.samplesNs.push_back(ns);
    }

private:
    FOVCalibrator *m_calibrator;
    QElapsedTimer m_timer;
};

// The value at that share of the sorted samples, 0 without samples. With 10 samples a share of
// 0.95 gives index 9, the longest; a share of 1.0 would give 10 and is held to 9.
qint64 FOVCalibrator::StepStatistics::percentileNs(double share) const
{
    if (samplesNs.empty())
        return 0;
    // nth_element reorders what it works on, so it gets a copy and the recorded samples keep their
    // order.
    std::vector<qint64> sorted = samplesNs;
    const size_t index = std::min(sorted.size() - 1, size_t(share * sorted.size()));
    std::nth_element(sorted.begin(), sorted.begin() + index, sorted.end());
    return sorted[index];
}

FOVCalibrator::FOVCalibrator(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    // Stillness is polled, so a wait ends up to about one interval later than the settle time
    // alone would give.
    m_stillTimer.setInterval(20);
    connect(&m_stillTimer, &QTimer::timeout, this, [this] {
        StepTimer step(this);
        checkStill();
    });
    m_imageTimer.setSingleShot(true);
    connect(&m_imageTimer, &QTimer::timeout, this, [this] {
        StepTimer step(this);
        onImageTimeout();
    });
}

FOVCalibrator::~FOVCalibrator() = default;

void FOVCalibrator::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void FOVCalibrator::setVideoCapture(TrackingVideoCapture *capture)
{
    if (m_capture == capture)
        return;
    // Without this the old capture's pictures would still end waits. A picture being waited for
    // during the change can then come from the new capture, or the wait runs into its timeout.
    if (m_capture)
        disconnect(m_capture, nullptr, this, nullptr);
    m_capture = capture;
    if (m_capture) {
        connect(m_capture, &TrackingVideoCapture::imageUpdated, this, [this] {
            StepTimer step(this);
            onImageUpdated();
        });
    }
    emit videoCaptureChanged();
}

void FOVCalibrator::setSettleTime(int ms)
{
    // The floor equals the polling interval of m_stillTimer; a shorter settle time could not be
    // told apart by the polling.
    ms = std::max(20, ms);
    if (m_settleTime == ms)
        return;
    m_settleTime = ms;
    emit settleTimeChanged();
}

void FOVCalibrator::setLimitSearchVelocity(qreal velocity)
{
    if (!std::isfinite(velocity) || velocity <= 0.0) {
        qWarning("FOVCalibrator: a limit search speed of %g is not a speed; kept %g", velocity,
                 m_limitSearchVelocity);
        return;
    }
    velocity = std::min(velocity, 1.0);
    if (m_limitSearchVelocity == velocity)
        return;
    m_limitSearchVelocity = velocity;
    emit limitSearchVelocityChanged();
}

void FOVCalibrator::setChessboardSize(const QSize &size)
{
    if (m_chessboardSize == size)
        return;
    m_chessboardSize = size;
    emit chessboardSizeChanged();
}

// ---- Reports

bool FOVCalibrator::acceptReport(const char *what, qreal value) const
{
    if (std::isfinite(value))
        return true;
    qWarning("FOVCalibrator: ignored a %s report that is not a number", what);
    return false;
}

// Called only for values that differ from the previous one. Each call restarts the settle time,
// raises the axis's report count (by which queueSpeedTrial sees whether the head turned) and,
// while queuePrecision traces that axis, records the value.
void FOVCalibrator::noteChange(Axis axis, double value)
{
    m_lastChange = m_clock.elapsed();
    ++m_reports[axis];
    if (m_tracedAxis == axis)
        m_trace.push_back(value);
}

void FOVCalibrator::setFreeDPanAngle(qreal angle)
{
    StepTimer step(this);
    // A repeated value is not a change, otherwise a head that reports steadily at rest would never
    // count as still. The first report does count even if it equals the pose's initial value,
    // because m_hasPan is still false then. Tilt and zoom follow the same rule.
    if (!acceptReport("pan", angle) || (m_hasPan && angle == m_pose.pan))
        return;
    m_pose.pan = angle;
    m_hasPan = true;
    noteChange(Pan, angle);
}

void FOVCalibrator::setFreeDTiltAngle(qreal angle)
{
    StepTimer step(this);
    if (!acceptReport("tilt", angle) || (m_hasTilt && angle == m_pose.tilt))
        return;
    m_pose.tilt = angle;
    m_hasTilt = true;
    noteChange(Tilt, angle);
}

void FOVCalibrator::setFreeDZoom(qreal zoom)
{
    StepTimer step(this);
    if (!acceptReport("zoom", zoom) || (m_hasZoom && zoom == m_pose.zoom))
        return;
    m_pose.zoom = zoom;
    m_hasZoom = true;
    noteChange(Zoom, zoom);
}

void FOVCalibrator::focusChanged()
{
    StepTimer step(this);
    // A lens that is still focusing still changes the picture: the head is
    // not taken as still until the focus has settled too.
    m_lastChange = m_clock.elapsed();
}

// ---- Progress

void FOVCalibrator::flushProgress()
{
    StepTimer step(this);
    m_stage = 0;
    m_limitStage = false;
    m_calibrated = 0;
    m_inPoints = false;
    // A value setProgress cannot produce, so that its test for an unchanged value passes and the 0
    // is announced even if the progress was 0 already.
    m_progress = -1;
    setProgress(0.0);
    m_perPointProgress = 0.0;
    emit calibrationPerPointProgressChanged(0.0);
}

void FOVCalibrator::setPointsCount(int count)
{
    StepTimer step(this);
    count = std::max(0, count);
    if (m_pointsCount == count)
        return;
    m_pointsCount = count;
    emit pointsCountChanged();
}

// Until this has raised m_stage, a run with a limit search keeps its progress within the first 15
// %. Afterwards a fraction of 0 stands for 0.15 in such a run and for 0 in one without the search.
void FOVCalibrator::incrementProgressStage()
{
    StepTimer step(this);
    ++m_stage;
    setProgress(0.0);
}

// The limit search, when it runs, is the first 15 % of the progress; the
// algorithm is the rest, of which the speed measurements take a tenth and
// the zoom points the remainder, in equal shares.
void FOVCalibrator::setProgress(double stageFraction)
{
    // With a limit search, a fraction of 0.5 gives 0.075 in stage 0 and 0.15 + 0.85 * 0.5 = 0.575
    // later. Without one it stays 0.5 in either stage.
    const double limitShare = m_limitStage ? 0.15 : 0.0;
    double value;
    if (m_stage == 0 && m_limitStage)
        value = limitShare * stageFraction;
    else
        value = limitShare + (1.0 - limitShare) * stageFraction;
    value = std::max(0.0, std::min(1.0, value));
    if (value == m_progress)
        return;
    m_progress = value;
    emit calibrationProgressChanged(value);
}

void FOVCalibrator::setPerPointProgress(double value)
{
    value = std::max(0.0, std::min(1.0, value));
    if (value == m_perPointProgress)
        return;
    m_perPointProgress = value;
    emit calibrationPerPointProgressChanged(value);
    if (m_inPoints) {
        // The points done plus the share of the current one, spread over the last nine tenths:
        // with 5 points, 2 done and the third half way, 0.1 + 0.9 * 2.5 / 5 = 0.55.
        const int points = std::max(1, m_table.size());
        setProgress(0.1 + 0.9 * (m_calibrated + value) / points);
    }
}

void FOVCalibrator::setStatus(const QString &text)
{
    m_status = text;
    emit calibrationStatusRequested(text);
}

// ---- Runs

void FOVCalibrator::beginRun()
{
    // Ending first drops the steps and waits of a run still going, so the new one starts with an
    // empty queue and a new generation.
    endRun();
    m_running = true;
    emit runningChanged();
}

// Safe to reach from within a step or a wait's callback, because those are moved out of the
// members before they are called; clearing the queue does not destroy the function being run.
void FOVCalibrator::endRun()
{
    // Queued calls, single-shot timers and worker callbacks carry the generation they were started
    // under. Raising it turns those still on their way into no-ops, which clearing the queue alone
    // would not do.
    ++m_generation;
    m_steps.clear();
    m_stillTimer.stop();
    m_imageTimer.stop();
    m_whenStill = nullptr;
    m_whenImage = nullptr;
    m_tracedAxis = -1;
    m_inPoints = false;
    if (m_running) {
        m_running = false;
        emit runningChanged();
    }
}

// A step has to end in exactly one next(), directly or from its callback, or in fail(). Without
// either the run stalls, and with two next() calls two steps would overlap. The last step of the
// limit search is the exception: it waits for startAlgorithm.
void FOVCalibrator::queue(Step step)
{
    m_steps.push_back(std::move(step));
}

void FOVCalibrator::queueFront(std::vector<Step> steps)
{
    // Pushed in reverse so that they run in the order given: steps a and b placed before a waiting
    // c give a, b, c.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        m_steps.push_front(std::move(*it));
}

// Runs the next step from the event loop, never inside the call or signal
// that ended the previous one: a handler of a request may answer at once
// (a picture, a start), and the steps must not nest.
void FOVCalibrator::next()
{
    const int generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation] {
        StepTimer step(this);
        if (generation != m_generation || !m_running || m_steps.empty())
            return;
        // Taken off the queue before it runs, since the step may itself put steps at the front or
        // clear the queue through fail().
        Step current = std::move(m_steps.front());
        m_steps.pop_front();
        current();
    }, Qt::QueuedConnection);
}

void FOVCalibrator::fail(const QString &reason)
{
    qWarning().noquote() << "FOVCalibrator: calibration failed:" << reason;
    // The head is stopped and the run closed before the failure is announced, so a handler of
    // calibrationFailed finds the calibrator idle and can start a new run.
    emit stopCameraMovementRequested();
    endRun();
    setStatus(QStringLiteral("Calibration failed: %1").arg(reason));
    emit calibrationFailed(reason);
}

void FOVCalibrator::stopAlgorithm()
{
    StepTimer step(this);
    // Whatever runs or not, the head stops: a head never runs on by itself.
    emit stopCameraMovementRequested();
    if (!m_running)
        return;
    endRun();
    setStatus(QStringLiteral("Calibration stopped"));
}

// Closes a run that is not to go on, such as a limit search that no algorithm follows. The status
// text is left as it was.
void FOVCalibrator::onCalibrationCompleted()
{
    StepTimer step(this);
    emit stopCameraMovementRequested();
    endRun();
}

// ---- Motion

void FOVCalibrator::requestMove(Axis axis, double target, double velocity)
{
    switch (axis) {
    case Pan:
        // The speed goes out before the target, so that it is known by the time the move is asked
        // for. Zoom has no speed request; the velocity passed for it is ignored.
        emit panVelocityRequested(velocity);
        emit panPositionRequested(target);
        break;
    case Tilt:
        emit tiltVelocityRequested(velocity);
        emit tiltPositionRequested(target);
        break;
    case Zoom:
        emit zoomPositionRequested(target);
        break;
    }
}

// There is one wait at a time; a new one replaces the callback, start and deadline of the one
// before.
void FOVCalibrator::waitStill(Step done)
{
    const qint64 now = m_clock.elapsed();
    m_whenStill = std::move(done);
    // Rest is counted from the request at the earliest, otherwise a head that had long stood still
    // would pass as arrived before it set off. The settle time must therefore outlast the head's
    // delay in starting, because a move without any reported change counts as finished after that
    // time.
    m_stillSince = now;
    m_moveDeadline = now + MoveTimeout;
    m_stillTimer.start();
}

void FOVCalibrator::checkStill()
{
    if (!m_whenStill) {
        m_stillTimer.stop();
        return;
    }
    const qint64 now = m_clock.elapsed();
    // With a settle time of 400 ms, a wait begun at 1000 and a last change at 1250 end at the
    // first poll from 1650 on. Rest is tested before the deadline, so a head that has settled
    // succeeds even if the deadline has passed too.
    if (now - std::max(m_lastChange, m_stillSince) >= m_settleTime) {
        m_stillTimer.stop();
        Step done = std::move(m_whenStill);
        m_whenStill = nullptr;
        done();
    } else if (now > m_moveDeadline) {
        fail(QStringLiteral("the head did not come to rest within %1 s").arg(MoveTimeout / 1000));
    }
}

// The speed (0 to 1) that turns the axis by about that many degrees per
// report: never slower than the smallest speed that turns the head.
double FOVCalibrator::speedFor(Axis axis, double degreesPerReport) const
{
    if (axis == Zoom)
        return 0.0;
    const double precision = m_precision[axis];
    // Before queuePrecision has measured the axis there is no way to turn degrees per report into
    // a speed, so moves fall back on the limit search speed.
    if (!(precision > 0.0))
        return m_limitSearchVelocity;
    // With 2 degrees per report at full speed and a slowest speed of 0.02, the floor is 0.03.
    // Asking for 0.05 degrees per report would give 0.025 and is raised to that floor.
    const double floor = std::max(0.005, 1.5 * m_minSpeed[axis]);
    const double speed = std::abs(degreesPerReport) / precision;
    return std::min(1.0, std::max(floor, speed));
}

void FOVCalibrator::queueStatus(const QString &text)
{
    queue([this, text] {
        setStatus(text);
        next();
    });
}

// Target and velocity are functions because they are evaluated when the step runs, not when it is
// queued; they may depend on what earlier steps measured.
void FOVCalibrator::queueMove(Axis axis, std::function<double()> target, std::function<double()> velocity)
{
    queue([this, axis, target, velocity] {
        requestMove(axis, target(), velocity());
        waitStill([this] {
            emit stopCameraMovementRequested();
            next();
        });
    });
}

void FOVCalibrator::queueMoveHome()
{
    // Both axes are asked for before a single wait, which covers them together because a change on
    // any axis restarts the settle time.
    queue([this] {
        requestMove(Pan, m_home.pan, speedFor(Pan, 1.0));
        requestMove(Tilt, m_home.tilt, speedFor(Tilt, 1.0));
        waitStill([this] {
            emit stopCameraMovementRequested();
            next();
        });
    });
}

void FOVCalibrator::queueSettle()
{
    queue([this] { waitStill([this] { next(); }); });
}

// The frame is written when the picture arrives, long after this call, so the pointer must stay
// valid for the whole run; callers pass elements of m_frames. Queue it after a move or settle
// step, since the pose belongs to the picture only if the head is at rest.
void FOVCalibrator::queueGrab(Frame *frame)
{
    queue([this, frame] {
        requestPicture([this, frame] {
            frame->image = m_capture->image();
            frame->pose = m_pose;
            next();
        });
    });
}

void FOVCalibrator::requestPicture(Step done)
{
    if (!m_capture) {
        fail(QStringLiteral("the calibrator has no video capture"));
        return;
    }
    // The callback and the timeout are in place before the request, because the capture may answer
    // from within the call.
    m_whenImage = std::move(done);
    m_imageTimer.start(ImageTimeout);
    m_capture->requestImage(TrackingVideoCapture::InputImage);
}

void FOVCalibrator::onImageUpdated()
{
    // Pictures nobody waits for are ignored, so updates that others asked for do no harm between
    // grabs.
    if (!m_whenImage || !m_capture)
        return;
    m_imageTimer.stop();
    const QSize size = m_capture->resolution();
    // The resolution also gives horizontalFovEstimate its aspect ratio, so it is updated before
    // the waiting step goes on.
    if (size != m_resolution) {
        m_resolution = size;
        emit videoResolutionChanged(QVector2D(size.width(), size.height()));
    }
    Step done = std::move(m_whenImage);
    m_whenImage = nullptr;
    done();
}

void FOVCalibrator::onImageTimeout()
{
    if (m_whenImage)
        fail(QStringLiteral("the input gave no picture within %1 s").arg(ImageTimeout / 1000));
}

// ---- Limits

// A head whose pose has not changed since the calibrator was made has not
// been reported yet (reports are passed on change): a small turn shows it.
void FOVCalibrator::queueLocate(Axis axis)
{
    queue([this, axis] {
        const bool known = axis == Pan ? m_hasPan : m_hasTilt;
        if (known) {
            next();
            return;
        }
        std::vector<Step> steps;
        // A head standing at one end of its travel cannot turn further that way, so the other
        // direction is tried as well. The second step does nothing if the first already brought a
        // report.
        for (int direction : { 1, -1 }) {
            steps.push_back([this, axis, direction] {
                const bool known = axis == Pan ? m_hasPan : m_hasTilt;
                if (known) {
                    next();
                    return;
                }
                requestMove(axis, direction * FarAngle, 0.1);
                // The nudge is ended by time instead of by a wait for rest, since its target lies
                // beyond the travel and the head would run on to its limit.
                QTimer::singleShot(std::max(100, m_settleTime / 2), this,
                                   [this, generation = m_generation] {
                    StepTimer step(this);
                    if (generation != m_generation)
                        return;
                    emit stopCameraMovementRequested();
                    waitStill([this] { next(); });
                });
            });
        }
        steps.push_back([this, axis] {
            const bool known = axis == Pan ? m_hasPan : m_hasTilt;
            if (!known) {
                fail(axis == Pan ? QStringLiteral("no pan reports from the head")
                                 : QStringLiteral("no tilt reports from the head"));
                return;
            }
            next();
        });
        // Placed ahead of the steps already queued, because the one that records the home position
        // needs the pose to be known.
        queueFront(std::move(steps));
        next();
    });
}

// Drives the axis towards a target beyond its travel until it stops short
// of it: where it stopped is the limit. A head that reaches the target (a
// zoom whose range is wider than thought) goes on with a farther one.
FOVCalibrator::Step FOVCalibrator::limitStep(Axis axis, int direction, double span)
{
    return [this, axis, direction, span] {
        const double start = axis == Pan ? m_pose.pan : axis == Tilt ? m_pose.tilt : m_pose.zoom;
        // Zoom values are never negative: just below 0 is beyond the wide end.
        const double target = axis == Zoom && direction < 0 ? -1.0 : start + direction * span;
        requestMove(axis, target, m_limitSearchVelocity);
        waitStill([this, axis, direction, span, target] {
            emit stopCameraMovementRequested();
            const double at = axis == Pan ? m_pose.pan : axis == Tilt ? m_pose.tilt : m_pose.zoom;
            const double tolerance = axis == Zoom ? 0.5 : 0.01;
            // Pan starting at 10 towards -1 with a span of 1000 aims at -990; stopping at -170
            // leaves 820, so -170 is the limit. A zoom that starts at 0 and reaches 16384 leaves 0
            // and is tried again with four times the span. At the wide end, 0 is 1 short of the
            // target of -1, above the tolerance of 0.5, and is recorded.
            if (direction * (target - at) <= tolerance)
                queueFront({ limitStep(axis, direction, span * 4) });
            else
                m_limits[axis * 2 + (direction > 0 ? 1 : 0)] = at;
            next();
        });
    };
}

void FOVCalibrator::queueLimitSearch()
{
    queueStatus(QStringLiteral("Searching the pan limits"));
    queue(limitStep(Pan, -1, FarAngle));
    queue([this] { setProgress(0.2); next(); });
    queue(limitStep(Pan, 1, FarAngle));
    queue([this] { setProgress(0.45); next(); });
    queueStatus(QStringLiteral("Searching the tilt limits"));
    queue(limitStep(Tilt, -1, FarAngle));
    queue(limitStep(Tilt, 1, FarAngle));
    queue([this] { setProgress(0.6); next(); });
    // Towards the narrow end first: a zoom that has not been reported yet
    // is known once it moves, and the wide end is then found exactly.
    queueStatus(QStringLiteral("Searching the zoom limits"));
    queue(limitStep(Zoom, 1, 16384.0));
    queue(limitStep(Zoom, -1, 0.0));
    queue([this] {
        setProgress(0.85);
        // m_limits holds the lower and upper limit per axis: pan in 0 and 1, tilt in 2 and 3, zoom
        // in 4 and 5. Less than a degree means the head did not really turn, and the later steps
        // would have no room.
        if (m_limits[1] - m_limits[0] < 1.0) {
            fail(QStringLiteral("the head turns by less than a degree in pan (%1 to %2)")
                     .arg(m_limits[0]).arg(m_limits[1]));
            return;
        }
        if (m_limits[3] - m_limits[2] < 1.0) {
            fail(QStringLiteral("the head turns by less than a degree in tilt (%1 to %2)")
                     .arg(m_limits[2]).arg(m_limits[3]));
            return;
        }
        m_panMin = m_limits[0];
        m_panMax = m_limits[1];
        m_tiltMin = m_limits[2];
        m_tiltMax = m_limits[3];
        // The start may have been right at a stop. With pan limits of -170 and 170, a home of -170
        // becomes -165, so there is room to turn either way.
        m_home.pan = clampPan(m_home.pan, 5.0);
        m_home.tilt = clampTilt(m_home.tilt, 3.0);
        next();
    });
    queueStatus(QStringLiteral("Returning to the start position"));
    queueMoveHome();
    // Ends without next(): the run stays marked as running with an empty queue, which is how
    // startAlgorithm recognises that it continues after a limit search.
    queue([this] {
        setProgress(1.0);
        QVariantMap limits;
        limits.insert(QStringLiteral("minPan"), m_limits[0]);
        limits.insert(QStringLiteral("maxPan"), m_limits[1]);
        limits.insert(QStringLiteral("minTilt"), m_limits[2]);
        limits.insert(QStringLiteral("maxTilt"), m_limits[3]);
        limits.insert(QStringLiteral("minZoom"), m_limits[4]);
        limits.insert(QStringLiteral("maxZoom"), m_limits[5]);
        setStatus(QStringLiteral("Limits found"));
        // The answer (startAlgorithm, or onCalibrationCompleted when nothing
        // runs on the other side) may come from inside this emission.
        emit cameraLimitsFound(limits);
    });
}

void FOVCalibrator::findCameraLimits()
{
    StepTimer step(this);
    if (!m_enabled)
        return;
    beginRun();
    m_limitStage = true;
    m_stage = 0;
    m_table.clear();
    std::fill(std::begin(m_limits), std::end(m_limits), 0.0);
    // Wide placeholder ranges until the search has found the real ones.
    m_panMin = m_tiltMin = -FarAngle;
    m_panMax = m_tiltMax = FarAngle;
    queueLocate(Pan);
    queueLocate(Tilt);
    // Runs as a step so that the pose is read after the locating steps, when pan and tilt have
    // been reported.
    queue([this] {
        m_home = m_pose;
        next();
    });
    queueLimitSearch();
    setProgress(0.0);
    next();
}

double FOVCalibrator::clampPan(double pan, double margin) const
{
    // A range too narrow for the margin on both sides would make the two bounds cross, so the
    // middle is used: 0 to 8 with a margin of 5 gives 4.
    if (m_panMax - m_panMin <= 2 * margin)
        return 0.5 * (m_panMin + m_panMax);
    return std::max(m_panMin + margin, std::min(m_panMax - margin, pan));
}

double FOVCalibrator::clampTilt(double tilt, double margin) const
{
    if (m_tiltMax - m_tiltMin <= 2 * margin)
        return 0.5 * (m_tiltMin + m_tiltMax);
    return std::max(m_tiltMin + margin, std::min(m_tiltMax - margin, tilt));
}

// ---- The algorithm

double FOVCalibrator::horizontalFovEstimate(int index) const
{
    const double aspect = m_resolution.height() > 0
        ? double(m_resolution.width()) / m_resolution.height()
        : 16.0 / 9.0;
    // The table's second value is the expected vertical field of view in degrees. Missing or
    // implausible entries count as 20 degrees, which keeps the tangent below finite and the probe
    // pan a usable size.
    double vertical = index >= 0 && index < m_table.size() ? m_table.at(index).y() : 0.0;
    if (!(vertical > 0.1 && vertical < 170.0))
        vertical = 20.0;
    // The aspect ratio scales the tangent of the half angle, not the angle: 20 degrees at 16:9
    // gives tan(10) * 1.778 = 0.313, hence about 34.8 degrees.
    return std::min(170.0, degrees(2.0 * std::atan(std::tan(radians(vertical) / 2.0) * aspect)));
}

void FOVCalibrator::startAlgorithm(const QVariant &table, const QVector2D &zoomRange,
                                   const QVector2D &panRange, const QVector2D &tiltRange)
{
    StepTimer step(this);
    if (!m_enabled)
        return;
    QVector<QPointF> points;
    const QVariantList list = plain(table).toList();
    for (const QVariant &entry : list) {
        const QVariantList pair = plain(entry).toList();
        if (pair.size() < 2)
            continue;
        bool zoomOk = false, fovOk = false;
        const double zoom = pair.at(0).toDouble(&zoomOk);
        const double fov = pair.at(1).toDouble(&fovOk);
        if (zoomOk && fovOk && std::isfinite(zoom) && std::isfinite(fov))
            points.append(QPointF(zoom, fov));
    }

    // After a limit search the run goes on as it is, keeping its home position and its share of
    // the progress. In other cases a new run begins, and the head has to be located and home
    // recorded first.
    const bool afterLimits = m_running && m_limitStage;
    if (!afterLimits) {
        beginRun();
        m_limitStage = false;
    }
    if (points.isEmpty()) {
        fail(QStringLiteral("the zoom table has no points"));
        return;
    }
    const auto finite = [](const QVector2D &v) { return std::isfinite(v.x()) && std::isfinite(v.y()); };
    // The finite test is needed on its own, since a comparison with NaN is false and would let
    // such a range through.
    if (!finite(panRange) || !finite(tiltRange) || panRange.y() - panRange.x() < 1.0
        || tiltRange.y() - tiltRange.x() < 1.0) {
        fail(QStringLiteral("the head's pan and tilt ranges are not known"));
        return;
    }
    m_table = points;
    m_zoomMin = zoomRange.x();
    m_zoomMax = zoomRange.y();
    m_panMin = panRange.x();
    m_panMax = panRange.y();
    m_tiltMin = tiltRange.x();
    m_tiltMax = tiltRange.y();
    m_calibrated = 0;
    // Clearing these makes speedFor fall back on the limit search speed for the first move home,
    // so values from an earlier run do not count.
    m_precision[0] = m_precision[1] = 0.0;
    m_minSpeed[0] = m_minSpeed[1] = 0.0;
    if (m_pointsCount != points.size()) {
        m_pointsCount = points.size();
        emit pointsCountChanged();
    }

    if (!afterLimits) {
        queueLocate(Pan);
        queueLocate(Tilt);
        queue([this] {
            m_home = m_pose;
            next();
        });
    }
    queue([this] {
        // Room for the probe and measuring pans, 4 % and 15 % of the field of view: an estimate of
        // 34.8 degrees gives a margin of 10.7. On a short range a quarter of the travel is the
        // cap, so 20 degrees of pan give 5.
        const double margin = 0.25 * horizontalFovEstimate(0) + 2.0;
        m_home.pan = clampPan(m_home.pan, std::min(margin, 0.25 * (m_panMax - m_panMin)));
        m_home.tilt = clampTilt(m_home.tilt, std::min(3.0, 0.25 * (m_tiltMax - m_tiltMin)));
        next();
    });
    queueStatus(QStringLiteral("Moving to the start position"));
    queueMove(Zoom, [this] { return m_table.first().x(); }, [] { return 0.0; });
    queueMoveHome();

    queueStatus(QStringLiteral("Measuring the rotation speed"));
    // The order matters: speedFor uses the speed per report and the slowest speed for the pans at
    // the zoom points, so both are measured before those.
    queuePrecision(Pan);
    queuePrecision(Tilt);
    queue([this] {
        emit rotationPrecisionFound(m_precision[Pan], m_precision[Tilt]);
        setProgress(0.05);
        next();
    });
    queueStatus(QStringLiteral("Measuring the slowest rotation"));
    queueSpeedTrial(Pan, 0);
    queueSpeedTrial(Tilt, 0);
    queue([this] {
        emit minRotationVelocityFound(m_minSpeed[Pan], m_minSpeed[Tilt]);
        setProgress(0.1);
        next();
    });
    // The speed trials leave the head somewhat off its start, so it returns before the zoom
    // points.
    queueMoveHome();
    for (int i = 0; i < m_table.size(); ++i)
        queuePoint(i);
    queueFinish();
    next();
}

// The angle change per report at full speed: the head turns at speed 1.0
// and the reports' steps are taken while it runs (without the first and the
// last, when it starts and stops).
void FOVCalibrator::queuePrecision(Axis axis)
{
    queue([this, axis] {
        const double home = axis == Pan ? m_home.pan : m_home.tilt;
        const double low = axis == Pan ? m_panMin : m_tiltMin;
        const double high = axis == Pan ? m_panMax : m_tiltMax;
        const int direction = high - home >= home - low ? 1 : -1;
        const double room = direction > 0 ? high - home : home - low;
        // Turns towards the side with more room and stops short of the limit: 170 degrees of room
        // allow 136, held to 20 for pan; 6 degrees of room in tilt give 4.8.
        const double travel = std::min(axis == Pan ? 20.0 : 10.0, 0.8 * room);
        if (travel < 0.5) {
            fail(QStringLiteral("no room to turn the head"));
            return;
        }
        m_trace.clear();
        m_tracedAxis = axis;
        requestMove(axis, home + direction * travel, 1.0);
        waitStill([this, axis] {
            m_tracedAxis = -1;
            emit stopCameraMovementRequested();
            std::vector<double> steps;
            for (size_t i = 1; i < m_trace.size(); ++i)
                steps.push_back(std::abs(m_trace[i] - m_trace[i - 1]));
            // The ends are cut only when at least two steps remain. Steps of 0.4, 1.2, 1.2, 2.4,
            // 1.2 and 0.3 become 1.2, 1.2, 2.4 and 1.2.
            if (steps.size() > 3)
                steps = std::vector<double>(steps.begin() + 1, steps.end() - 1);
            if (steps.empty()) {
                fail(axis == Pan ? QStringLiteral("the head does not pan") : QStringLiteral("the head does not tilt"));
                return;
            }
            // The median, so that a doubled step, as when a report is missed, does not count: 1.2
            // in the example above, where the mean would be 1.5.
            std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
            const double precision = steps[steps.size() / 2];
            if (!(precision > 0.0) || !std::isfinite(precision)) {
                fail(QStringLiteral("the head's rotation per report could not be measured"));
                return;
            }
            m_precision[axis] = precision;
            next();
        });
    });
    queue([this, axis] {
        requestMove(axis, axis == Pan ? m_home.pan : m_home.tilt, 1.0);
        waitStill([this] {
            emit stopCameraMovementRequested();
            next();
        });
    });
}

// One trial of the slowest speed: the head is asked to turn at that speed
// for a moment; when the reports show no motion it did not turn, else the
// pictures before and after tell whether the picture moved. The first speed
// that moves the picture is the result; slower ones are not tried again.
void FOVCalibrator::queueSpeedTrial(Axis axis, int index)
{
    Frame *before = &m_frames[0];
    Frame *after = &m_frames[1];
    queueGrab(before);
    queue([this, axis, index] {
        // Successive trials turn in opposite directions, which keeps the head near its start
        // instead of creeping towards a limit.
        const int direction = index % 2 == 0 ? 1 : -1;
        const double at = axis == Pan ? m_pose.pan : m_pose.tilt;
        const int reports = m_reports[axis];
        requestMove(axis, at + direction * 2.0, TrialSpeeds[index]);
        // Ended by time, because at the slowest speeds the head may not get through its 2 degrees
        // within a reasonable wait, or may not move at all.
        QTimer::singleShot(std::max(400, m_settleTime), this,
                           [this, axis, index, reports, generation = m_generation] {
            StepTimer step(this);
            if (generation != m_generation)
                return;
            emit stopCameraMovementRequested();
            if (m_reports[axis] == reports) {
                // Not a single report moved: the picture did not either.
                // The three steps this trial queued after this one (nothing
                // is queued in between) are not needed.
                m_steps.pop_front(); // the settle
                m_steps.pop_front(); // the grab
                m_steps.pop_front(); // the comparison
                if (index + 1 >= TrialCount) {
                    fail(QStringLiteral("the head does not turn at any speed"));
                    return;
                }
                // queueSpeedTrial appends at the back, so the later steps are set aside and put
                // back after it. Otherwise the next trial would run after the zoom points that
                // depend on its result.
                std::deque<Step> rest;
                rest.swap(m_steps);
                queueSpeedTrial(axis, index + 1);
                for (Step &s : rest)
                    m_steps.push_back(std::move(s));
            }
            next();
        });
    });
    queueSettle();
    queueGrab(after);
    queue([this, axis, index, before, after] {
        const QImage a = before->image, b = after->image;
        const int generation = m_generation;
        runInWorker<cv::Point2d>(this, [a, b] {
            return ImageAnalysis::pictureShift(ImageAnalysis::toGray(a), ImageAnalysis::toGray(b));
        },
                                 [this, axis, index, generation](const cv::Point2d &shift) {
            StepTimer step(this);
            if (generation != m_generation)
                return;
            // The axis decides which shift counts: panning moves the picture sideways, tilting
            // moves it up or down.
            const double moved = std::abs(axis == Pan ? shift.x : shift.y);
            if (moved >= MovedPixels) {
                m_minSpeed[axis] = TrialSpeeds[index];
            } else if (index + 1 < TrialCount) {
                // As above, the next faster trial has to come before the steps already waiting.
                std::deque<Step> rest;
                rest.swap(m_steps);
                queueSpeedTrial(axis, index + 1);
                for (Step &s : rest)
                    m_steps.push_back(std::move(s));
            } else {
                fail(QStringLiteral("the picture does not move at any speed"));
                return;
            }
            next();
        });
    });
}

void FOVCalibrator::queuePoint(int index)
{
    queue([this, index] {
        m_inPoints = true;
        setStatus(QStringLiteral("Zoom point %1 of %2 (zoom %3)")
                      .arg(index + 1).arg(m_table.size()).arg(qRound(m_table.at(index).x())));
        // Makes sure the 0 is announced, also when the previous point left the progress at 0.
        m_perPointProgress = -1;
        setPerPointProgress(0.0);
        next();
    });
    queueMove(Zoom, [this, index] { return m_table.at(index).x(); }, [] { return 0.0; });
    queueGrab(&m_frames[0]);
    queue([this, index] {
        setPerPointProgress(0.25);
        // The probe goes to the front of the queue, ahead of the points still waiting; it in turn
        // puts either a retry or the measuring pan there.
        queueFront(probeSteps(index, 0, ProbeShare * horizontalFovEstimate(index)));
        next();
    });
}

// A first, small pan (from the table's field of view, which may be far off)
// that gives the focal length roughly; a picture that cannot be followed
// gives a smaller pan, twice.
std::vector<FOVCalibrator::Step> FOVCalibrator::probeSteps(int index, int attempt, double panStep)
{
    std::vector<Step> steps;
    steps.push_back([this, panStep] {
        const double from = m_frames[0].pose.pan;
        // Pans towards higher angles unless that would pass the upper limit. An eighth of the step
        // per report spreads the pan over about eight reports, if the speed is not raised to its
        // floor.
        const int direction = from + panStep <= m_panMax ? 1 : -1;
        requestMove(Pan, from + direction * panStep, speedFor(Pan, panStep / 8.0));
        waitStill([this] {
            emit stopCameraMovementRequested();
            next();
        });
    });
    steps.push_back([this] {
        requestPicture([this] {
            m_frames[1].image = m_capture->image();
            m_frames[1].pose = m_pose;
            next();
        });
    });
    steps.push_back([this, index, attempt, panStep] {
        // Copies, because the worker reads them on another thread. The angle is taken from the two
        // reported poses, not from the step asked for, which the head may not meet exactly.
        const Frame a = m_frames[0], b = m_frames[1];
        const double pan = b.pose.pan - a.pose.pan;
        const double tilt = 0.5 * (a.pose.tilt + b.pose.tilt);
        const int generation = m_generation;
        runInWorker<ImageAnalysis::PanMeasurement>(
            this,
            [a, b, pan, tilt] {
                return ImageAnalysis::measurePan(ImageAnalysis::toGray(a.image), ImageAnalysis::toGray(b.image),
                                                 pan, tilt);
            },
            [this, index, attempt, panStep, generation](const ImageAnalysis::PanMeasurement &m) {
                StepTimer step(this);
                if (generation != m_generation)
                    return;
                qCDebug(calibrationLog) << "probe at zoom" << m_table.at(index).x() << "attempt" << attempt
                                        << "ok" << m.ok << m.error << "focal" << m.focalPixels << "shift"
                                        << m.shiftPixels << "features" << m.features << "inliers" << m.inliers;
                if (!m.ok) {
                    // Three attempts in all, each a third of the previous pan: 1.4, then about
                    // 0.46, then about 0.15 degrees.
                    if (attempt >= 2) {
                        fail(QStringLiteral("zoom %1: %2").arg(qRound(m_table.at(index).x())).arg(m.error));
                        return;
                    }
                    // The head stays where the failed pan left it, so the picture taken there
                    // becomes the start of the next attempt.
                    m_frames[0] = m_frames[1];
                    queueFront(probeSteps(index, attempt + 1, panStep / 3.0));
                    next();
                    return;
                }
                setPerPointProgress(0.5);
                // The sign of the focal length is passed on as the probe found it; finalSteps
                // takes the absolute value where it needs a length.
                queueFront(finalSteps(index, m.signedFocal));
                next();
            });
    });
    return steps;
}

// The measuring pan, back past the start by a good share of the field of
// view that the probe gave; chessboards are looked for in all three pictures.
std::vector<FOVCalibrator::Step> FOVCalibrator::finalSteps(int index, double probeFocal)
{
    std::vector<Step> steps;
    steps.push_back([this, probeFocal] {
        const double width = std::max(16, m_frames[1].image.width());
        // From the pinhole model: a picture 1920 wide with a focal length of 3000 pixels gives 2 *
        // atan(960 / 3000), about 35.5 degrees, and so a pan of about 5.3.
        const double fov = degrees(2.0 * std::atan(0.5 * width / std::abs(probeFocal)));
        const double panStep = MeasureShare * fov;
        const double from = m_frames[1].pose.pan;
        // Back, against the probe's usual direction, unless that would pass the lower limit.
        const int direction = from - panStep >= m_panMin ? -1 : 1;
        requestMove(Pan, from + direction * panStep, speedFor(Pan, panStep / 10.0));
        waitStill([this] {
            emit stopCameraMovementRequested();
            next();
        });
    });
    steps.push_back([this] {
        requestPicture([this] {
            m_frames[2].image = m_capture->image();
            m_frames[2].pose = m_pose;
            setPerPointProgress(0.75);
            next();
        });
    });
    steps.push_back([this, index, probeFocal] {
        struct Result
        {
            ImageAnalysis::PanMeasurement pan;
            ImageAnalysis::LensTerms lens;
            ImageAnalysis::LensTerms panLens;
        };
        const Frame b = m_frames[1], c = m_frames[2];
        const QImage first = m_frames[0].image;
        const double pan = c.pose.pan - b.pose.pan;
        const double tilt = 0.5 * (b.pose.tilt + c.pose.tilt);
        const cv::Size board(m_chessboardSize.width(), m_chessboardSize.height());
        const int generation = m_generation;
        runInWorker<std::shared_ptr<Result>>(
            this,
            [first, b, c, pan, tilt, board, probeFocal] {
                auto result = std::make_shared<Result>();
                const cv::Mat gb = ImageAnalysis::toGray(b.image), gc = ImageAnalysis::toGray(c.image);
                result->pan = ImageAnalysis::measurePan(gb, gc, pan, tilt, probeFocal);
                // The features' paths give the lens's distortion too, and a
                // focal length that it does not bend.
                result->panLens = ImageAnalysis::fitPanLens(result->pan.from, result->pan.to, pan, tilt,
                                                            result->pan.ok ? result->pan.focalPixels
                                                                           : std::abs(probeFocal),
                                                            gb.size());
                // A board of fewer than 2 by 2 corners turns the chessboard search off and leaves
                // the lens terms not ok. Pictures without the board are skipped, so fewer than
                // three views may reach the calibration.
                if (board.width >= 2 && board.height >= 2) {
                    std::vector<std::vector<cv::Point2f>> views;
                    for (const cv::Mat &gray : { ImageAnalysis::toGray(first), gb, gc }) {
                        std::vector<cv::Point2f> corners;
                        if (ImageAnalysis::findChessboard(gray, board, &corners))
                            views.push_back(corners);
                    }
                    result->lens = ImageAnalysis::calibrateLens(views, board, gb.size());
                }
                return result;
            },
            [this, index, probeFocal, generation](const std::shared_ptr<Result> &result) {
                StepTimer step(this);
                if (generation != m_generation)
                    return;
                qCDebug(calibrationLog) << "measure at zoom" << m_frames[2].pose.zoom << "pans"
                                        << m_frames[1].pose.pan << m_frames[2].pose.pan << "tilt"
                                        << m_frames[2].pose.tilt << "ok" << result->pan.ok << result->pan.error
                                        << "focal" << result->pan.focalPixels << "probe" << probeFocal << "shift"
                                        << result->pan.shiftPixels << "features" << result->pan.features
                                        << "inliers" << result->pan.inliers << "board views" << result->lens.views
                                        << "lens fit" << result->panLens.ok << result->panLens.fx
                                        << result->panLens.k1 << result->panLens.k2 << "rms" << result->panLens.rms
                                        << "of" << result->panLens.views;
                double focal = result->pan.focalPixels;
                // The focal length is taken from the lens fit when it succeeded, else from the
                // measuring pan, else from the probe. The published lens terms prefer the
                // chessboard's over the fit's, but the field of view still comes from the focal
                // length chosen here.
                if (result->panLens.ok) {
                    focal = result->panLens.fx;
                    publishPoint(index, focal, result->lens.ok ? result->lens : result->panLens);
                    next();
                    return;
                }
                if (!result->pan.ok) {
                    qWarning().noquote() << QStringLiteral(
                        "FOVCalibrator: zoom %1: the measuring pan failed (%2); the probe's focal length is kept")
                        .arg(qRound(m_table.at(index).x())).arg(result->pan.error);
                    focal = std::abs(probeFocal);
                }
                publishPoint(index, focal, result->lens);
                next();
            });
    });
    return steps;
}

void FOVCalibrator::publishPoint(int index, double focal, const ImageAnalysis::LensTerms &lens)
{
    const Frame &c = m_frames[2];
    const int width = c.image.width(), height = c.image.height();
    // The zoom the head reported, which may differ a little from the one asked for; the table's
    // value stands in if no zoom was ever reported.
    const double zoom = m_hasZoom ? c.pose.zoom : m_table.at(index).x();
    const double fov = ImageAnalysis::verticalFov(focal, height);
    // Counted before the per-point progress goes back to 0, so that the overall progress does not
    // fall: the third of 5 points ends at 0.1 + 0.9 * 3 / 5 = 0.64.
    ++m_calibrated;
    m_perPointProgress = -1;
    setPerPointProgress(0.0);
    if (lens.ok) {
        emit zoomPointCalibrated(qRound(zoom), fov, lens.fx, lens.fy, lens.cx, lens.cy, lens.k1, lens.k2,
                                 lens.p1, lens.p2, lens.k3, lens.rms);
    } else {
        // Without lens terms a plain pinhole is published: equal focal lengths, no distortion and
        // the centre in the middle of the pixel grid, 959.5 for a width of 1920.
        emit zoomPointCalibrated(qRound(zoom), fov, focal, focal, 0.5 * (width - 1), 0.5 * (height - 1),
                                 0, 0, 0, 0, 0, 0);
    }
}

void FOVCalibrator::queueFinish()
{
    queue([this] {
        emit stopCameraMovementRequested();
        // The run is closed before the completion is announced, so a handler may start the next
        // one at once.
        endRun();
        m_progress = -1;
        // In stage 0 of a run with a limit search a fraction of 1.0 would come out as 0.15; from
        // stage 1 on it gives the full 1.0.
        m_stage = std::max(m_stage, 1);
        setProgress(1.0);
        setStatus(QStringLiteral("Calibration completed"));
        emit calibrationCompleted();
    });
}
