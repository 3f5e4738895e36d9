#include "DelayMeasurement.h"

#include "ImageAnalysis.h"

#include <QFutureWatcher>
#include <QImage>
#include <QtConcurrent>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The pans, as (direction, ms): out, back past the start, out again and
// back to where the head began; each turn is what the fit locks on to.
const int Segments[][2] = { { 1, 600 }, { -1, 1200 }, { 1, 1200 }, { -1, 600 } };
const int SegmentCount = int(sizeof(Segments) / sizeof(Segments[0]));
// Before the first pan and after the last (ms): the video's part of the
// last turn comes up to the largest delay later.
const int Lead = 300;
const int Tail = 700;
// Pictures are measured at this width at most.
const int MeasureWidth = 480;
// The delays looked at (ms).
const double MinDelay = -40.0;
const double MaxDelay = 400.0;
// A frame taken this much after its moment (ms) means the thread that takes
// frames and reports was held up.
const double HeldUpSlack = 12.0;

} // namespace

DelayMeasurement::DelayMeasurement(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_segmentTimer.setSingleShot(true);
    m_segmentTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_segmentTimer, &QTimer::timeout, this, &DelayMeasurement::nextSegment);
}

DelayMeasurement::~DelayMeasurement()
{
    ++m_generation;
}

void DelayMeasurement::setDrive(bool drive)
{
    if (m_drive == drive)
        return;
    m_drive = drive;
    emit settingsChanged();
}

void DelayMeasurement::setPanVelocity(qreal velocity)
{
    if (!std::isfinite(velocity) || velocity <= 0) {
        qWarning("DelayMeasurement: a pan speed of %g is not a speed; kept %g", velocity, m_panVelocity);
        return;
    }
    velocity = std::min<qreal>(1.0, velocity);
    if (m_panVelocity == velocity)
        return;
    m_panVelocity = velocity;
    emit settingsChanged();
}

void DelayMeasurement::setDuration(int ms)
{
    ms = std::max(1000, std::min(60000, ms));
    if (m_duration == ms)
        return;
    m_duration = ms;
    emit settingsChanged();
}

void DelayMeasurement::setStatus(const QString &status, double progress)
{
    m_status = status;
    m_progress = progress;
    emit statusChanged();
}

void DelayMeasurement::start()
{
    if (m_running)
        stop();
    ++m_generation;
    m_reports.clear();
    m_frameTimes.clear();
    m_videoTimes.clear();
    m_frames.clear();
    m_collecting = true;
    m_running = true;
    emit runningChanged();
    m_segment = -1;
    setStatus(m_drive ? QStringLiteral("Measuring the delay: panning") : QStringLiteral("Measuring the delay: pan the camera"), 0.0);
    m_segmentTimer.start(m_drive ? Lead : m_duration);
}

void DelayMeasurement::stop()
{
    if (!m_running)
        return;
    ++m_generation;
    m_segmentTimer.stop();
    m_collecting = false;
    if (m_drive)
        emit panVelocityRequested(0.0);
    m_running = false;
    m_reports.clear();
    m_frames.clear();
    m_frameTimes.clear();
    setStatus(QStringLiteral("Delay measurement stopped"), 0.0);
    emit runningChanged();
}

void DelayMeasurement::nextSegment()
{
    if (!m_drive) {
        analyse();
        return;
    }
    ++m_segment;
    if (m_segment < SegmentCount) {
        emit panVelocityRequested(Segments[m_segment][0] * m_panVelocity);
        setStatus(m_status, 0.8 * m_segment / SegmentCount);
        m_segmentTimer.start(Segments[m_segment][1]);
    } else if (m_segment == SegmentCount) {
        emit panVelocityRequested(0.0);
        m_segmentTimer.start(Tail);
    } else {
        analyse();
    }
}

void DelayMeasurement::addPanReport(qreal pan)
{
    if (!m_collecting || !std::isfinite(pan))
        return;
    m_reports.push_back({ now(), pan });
}

void DelayMeasurement::addFrame(const QVariant &value, qreal frameTime)
{
    if (!m_collecting)
        return;
    const double time = now();
    const QImage image = value.value<QImage>();
    if (image.isNull() || image.width() < 16 || image.height() < 16)
        return;
    // Kept small: only the motion between frames is wanted.
    cv::Mat gray = ImageAnalysis::toGray(image);
    if (gray.cols > MeasureWidth) {
        cv::Mat small;
        const double scale = double(MeasureWidth) / gray.cols;
        cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
        gray = small;
    }
    // The video's clock counts for all frames or for none.
    if (frameTime >= 0 && std::isfinite(frameTime) && m_videoTimes.size() == m_frames.size())
        m_videoTimes.push_back(frameTime);
    else
        m_videoTimes.clear();
    m_frameTimes.push_back(time);
    m_frames.push_back(gray);
}

void DelayMeasurement::analyse()
{
    m_collecting = false;
    setStatus(QStringLiteral("Measuring the delay: analysing"), 0.9);
    const int generation = m_generation;
    auto reports = std::move(m_reports);
    auto frames = std::move(m_frames);
    auto times = std::move(m_frameTimes);
    auto videoTimes = std::move(m_videoTimes);
    m_videoTimes.clear();
    m_reports.clear();
    m_frames.clear();
    m_frameTimes.clear();
    auto *watcher = new QFutureWatcher<DelayAnalysis::Estimate>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        const DelayAnalysis::Estimate estimate = watcher->result();
        watcher->deleteLater();
        if (generation == m_generation)
            finish(estimate);
    });
    watcher->setFuture(QtConcurrent::run([reports, frames, times, videoTimes] {
        if (frames.size() < 2) {
            DelayAnalysis::Estimate none;
            none.error = QStringLiteral("no pictures from the camera");
            return none;
        }
        std::vector<DelayAnalysis::Sample> positions;
        positions.reserve(frames.size());
        double x = 0;
        positions.push_back({ times[0], 0.0 });
        for (size_t i = 1; i < frames.size(); ++i) {
            x += DelayAnalysis::frameMotion(frames[i - 1], frames[i]);
            positions.push_back({ times[i], x });
        }
        // Frames come on the video's regular clock, and the GUI thread sees
        // each a little late, the busier it is the more: they are put back
        // on their clock, the video's own when it was given (the earliest
        // tenth of the arrivals taken as on time), else the regular one that
        // fits the arrivals. Reports arrive within a fraction of a
        // millisecond of their sending; their jitter averages out in the fit.
        // A frame taken much later than its moment shows that the thread
        // was held up: the reports it took then are left out of the fit.
        std::vector<double> taken;
        for (const auto &p : positions)
            taken.push_back(p.time);
        if (videoTimes.size() == positions.size()) {
            std::vector<double> late;
            for (size_t i = 0; i < positions.size(); ++i)
                late.push_back(positions[i].time - videoTimes[i]);
            std::nth_element(late.begin(), late.begin() + late.size() / 10, late.end());
            const double offset = late[late.size() / 10];
            for (size_t i = 0; i < positions.size(); ++i)
                positions[i].time = videoTimes[i] + offset;
        } else {
            positions = DelayAnalysis::regularized(positions);
        }
        std::vector<double> due;
        for (const auto &p : positions)
            due.push_back(p.time);
        const auto busy = DelayAnalysis::heldUp(due, taken, HeldUpSlack);
        return DelayAnalysis::estimate(reports, positions, MinDelay, MaxDelay, busy);
    }));
}

void DelayMeasurement::finish(const DelayAnalysis::Estimate &estimate)
{
    m_running = false;
    if (!estimate.ok) {
        const QString reason = estimate.error;
        setStatus(QStringLiteral("Delay measurement failed: ") + reason, 0.0);
        emit runningChanged();
        emit failed(reason);
        return;
    }
    m_delay = estimate.delay;
    m_confidence = estimate.confidence;
    setStatus(QStringLiteral("Measured delay %1 ms").arg(qRound(estimate.delay)), 1.0);
    emit runningChanged();
    emit measured(m_delay, m_confidence);
}
