#include "SimulatedHead.h"

#include "FreeDPacket.h"
#include "PTZControl.h"
#include "PTZLimits.h"

#include <QDebug>
#include <QUdpSocket>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {

const double Pi = 3.14159265358979323846;
const int ReportInterval = 20; // ms: 50 reports a second

} // namespace

SimulatedHead::SimulatedHead(QObject *parent)
    : QObject(parent)
    , m_control(new PTZControl(this))
    , m_socket(new QUdpSocket(this))
    , m_renderer(std::make_shared<const TestSceneRenderer>())
{
    m_clock.start();
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    m_stepTimer.setInterval(ReportInterval);
    connect(&m_stepTimer, &QTimer::timeout, this, &SimulatedHead::step);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(1000 / m_frameRate);
    connect(&m_frameTimer, &QTimer::timeout, this, &SimulatedHead::renderFrame);
    m_timedTimer.setTimerType(Qt::PreciseTimer);
    m_timedTimer.setSingleShot(true);
    connect(&m_timedTimer, &QTimer::timeout, this, &SimulatedHead::timedFrame);
    connect(&m_render, &QFutureWatcherBase::finished, this, [this] {
        if (m_rendering.size != m_frameSize) {
            m_renderingFrame = -1;
            return; // made before the frame size changed
        }
        if (m_renderingFrame >= 0) {
            // A picture of the timed video, for a frame still to come.
            m_ahead[m_renderingFrame] = { m_render.result(), m_rendering };
            m_renderingFrame = -1;
            renderAhead();
            return;
        }
        m_image = m_render.result();
        m_rendered = m_rendering;
        ++m_frameTime;
        emit frameChanged();
    });
    // A velocity command takes effect from now: what ran before it is
    // integrated at the old velocity first.
    for (auto signal : { &PTZControl::panVelocityChanged, &PTZControl::tiltVelocityChanged,
                         &PTZControl::zoomVelocityChanged })
        connect(m_control, signal, this, [this] { if (m_running) step(); }, Qt::DirectConnection);
    m_image = renderNow();
    m_rendered = poseFor(m_pan, m_tilt, m_zoom);
    m_lastStep = m_clock.elapsed();
    recordPose();
    m_stepTimer.start();
    m_frameTimer.start();
}

SimulatedHead::~SimulatedHead()
{
    m_render.waitForFinished();
}

void SimulatedHead::setAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    m_host.clear();
    m_port = 0;
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (!address.isEmpty()) {
        const QString host = colon > 0 ? address.left(colon) : QStringLiteral("127.0.0.1");
        bool ok = false;
        // ":5000" has its colon at 0 and goes to this machine; a plain "5000" has none and is
        // refused. A refusal leaves m_port at 0, which makes sendReport do nothing, while the text
        // is still kept as the address.
        const uint port = address.mid(colon + 1).toUInt(&ok);
        if (colon < 0 || !ok || port < 1 || port > 65535 || !m_host.setAddress(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host)) {
            qWarning().noquote() << QStringLiteral("SimulatedHead: can't send to '%1' (write \"host:port\" with an IP address, or \":port\"); no reports")
                                        .arg(address);
            m_host.clear();
        } else {
            m_port = quint16(port);
        }
    }
    emit addressChanged();
}

void SimulatedHead::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    m_lastStep = m_clock.elapsed();
    if (running) {
        m_stepTimer.start();
        if (isTimed())
            startTimedVideo();
        else
            m_frameTimer.start();
    } else {
        m_stepTimer.stop();
        m_frameTimer.stop();
        m_timedTimer.stop();
    }
    emit runningChanged();
}

double SimulatedHead::clampAxis(double value, double low, double high) const
{
    // Bounds that leave no room (low above high) do not limit the value at all.
    if (low > high)
        return value;
    return std::max(low, std::min(high, value));
}

void SimulatedHead::setPan(qreal pan)
{
    pan = clampAxis(pan, m_panRange.x(), m_panRange.y());
    if (m_pan == pan)
        return;
    m_pan = pan;
    recordPose();
    emit poseChanged();
}

void SimulatedHead::setTilt(qreal tilt)
{
    tilt = clampAxis(tilt, m_tiltRange.x(), m_tiltRange.y());
    if (m_tilt == tilt)
        return;
    m_tilt = tilt;
    recordPose();
    emit poseChanged();
}

void SimulatedHead::setZoom(qreal zoom)
{
    zoom = clampAxis(zoom, m_zoomRange.x(), m_zoomRange.y());
    if (m_zoom == zoom)
        return;
    m_zoom = zoom;
    recordPose();
    emit poseChanged();
}

void SimulatedHead::setPanRange(const QVector2D &range)
{
    if (m_panRange == range)
        return;
    m_panRange = range;
    emit rangesChanged();
    setPan(m_pan);
}

void SimulatedHead::setTiltRange(const QVector2D &range)
{
    if (m_tiltRange == range)
        return;
    m_tiltRange = range;
    emit rangesChanged();
    setTilt(m_tilt);
}

void SimulatedHead::setZoomRange(const QVector2D &range)
{
    if (m_zoomRange == range)
        return;
    m_zoomRange = range;
    emit rangesChanged();
    // fieldOfView depends on the range as well, so the picture can change though the zoom does
    // not; renderFrame notices because its pose holds the field of view.
    setZoom(m_zoom);
}

// Negative speeds and NaN are ignored without a signal; the negated test is what catches NaN.
#define KINOSET_SPEED_SETTER(name, member)  \
    void SimulatedHead::name(qreal value)   \
    {                                       \
        if (!(value >= 0) || member == value) \
            return;                         \
        member = value;                     \
        emit speedsChanged();               \
    }
KINOSET_SPEED_SETTER(setPanSpeed, m_panSpeed)
KINOSET_SPEED_SETTER(setTiltSpeed, m_tiltSpeed)
KINOSET_SPEED_SETTER(setZoomSpeed, m_zoomSpeed)
KINOSET_SPEED_SETTER(setMaxZoomRate, m_maxZoomRate)
KINOSET_SPEED_SETTER(setDeadBand, m_deadBand)
#undef KINOSET_SPEED_SETTER

void SimulatedHead::setFrameSize(const QSize &size)
{
    if (m_frameSize == size || size.width() < 16 || size.height() < 16)
        return;
    m_frameSize = size;
    emit frameSizeChanged();
    // The picture has the new size at once, not from the next frame on.
    m_render.waitForFinished();
    m_image = renderNow();
    m_rendered = poseFor(m_pan, m_tilt, m_zoom);
    ++m_frameTime;
    emit frameChanged();
    if (isTimed() && m_running)
        startTimedVideo();
}

void SimulatedHead::setFrameRate(qreal rate)
{
    if (!std::isfinite(rate))
        return;
    rate = std::max(1.0, std::min(100.0, double(rate)));
    if (m_frameRate == rate)
        return;
    m_frameRate = rate;
    m_frameTimer.setInterval(qRound(1000 / rate));
    emit frameRateChanged();
    if (isTimed() && m_running)
        startTimedVideo();
}

void SimulatedHead::setVideoDelay(qreal ms)
{
    if (!std::isfinite(ms))
        return;
    ms = std::max(0.0, std::min(1000.0, double(ms)));
    if (m_videoDelay == ms)
        return;
    const bool wasTimed = isTimed();
    m_videoDelay = ms;
    emit delayChanged();
    if (m_running && (wasTimed || isTimed())) {
        m_frameTimer.stop();
        m_timedTimer.stop();
        if (isTimed())
            startTimedVideo();
        else
            m_frameTimer.start();
    }
}

void SimulatedHead::setReportJitter(qreal ms)
{
    if (!std::isfinite(ms))
        return;
    ms = std::max(0.0, std::min(20.0, double(ms)));
    if (m_reportJitter == ms)
        return;
    const bool wasTimed = isTimed();
    m_reportJitter = ms;
    emit delayChanged();
    if (m_running && wasTimed != isTimed()) {
        m_frameTimer.stop();
        m_timedTimer.stop();
        if (isTimed())
            startTimedVideo();
        else
            m_frameTimer.start();
    }
}

// Speeds within the dead band do nothing; pan and tilt top out at 1.0.
double SimulatedHead::effective(double velocity) const
{
    if (std::abs(velocity) < m_deadBand)
        return 0.0;
    return std::max(-1.0, std::min(1.0, velocity));
}

void SimulatedHead::step()
{
    const qint64 now = m_clock.elapsed();
    const double seconds = (now - m_lastStep) / 1000.0;
    m_lastStep = now;
    const PTZLimits *limits = m_control->limits();
    const double pan = clampAxis(m_pan + effective(m_control->panVelocity()) * m_panSpeed * seconds,
                                 std::max<double>(m_panRange.x(), limits->minPanAngle()),
                                 std::min<double>(m_panRange.y(), limits->maxPanAngle()));
    const double tilt = clampAxis(m_tilt + effective(m_control->tiltVelocity()) * m_tiltSpeed * seconds,
                                  std::max<double>(m_tiltRange.x(), limits->minTiltAngle()),
                                  std::min<double>(m_tiltRange.y(), limits->maxTiltAngle()));
    double zoomRate = m_control->zoomVelocity() * m_zoomSpeed;
    if (std::abs(m_control->zoomVelocity()) < m_deadBand)
        zoomRate = 0.0;
    zoomRate = std::max(-m_maxZoomRate, std::min(m_maxZoomRate, zoomRate));
    const double zoom = clampAxis(m_zoom + zoomRate * seconds,
                                  std::max<double>(m_zoomRange.x(), limits->minZoomValue()),
                                  std::min<double>(m_zoomRange.y(), limits->maxZoomValue()));
    // A limit that moved inside the pose does not throw the head back: it
    // stays where it is and can only move back in.
    const bool changed = pan != m_pan || tilt != m_tilt || zoom != m_zoom;
    m_pan = pan;
    m_tilt = tilt;
    m_zoom = zoom;
    recordPose();
    if (changed)
        emit poseChanged();
    if (isTimed())
        renderAhead();
    if (sender() == &m_stepTimer)
        sendReport();
}

void SimulatedHead::sendReport()
{
    if (m_port == 0)
        return;
    Sample pose = { 0, m_pan, m_tilt, m_zoom };
    if (isTimed()) {
        // The pose of a moment TimedLatency ago, give or take the jitter.
        m_jitterSeed = m_jitterSeed * 1664525u + 1013904223u;
        const double u = (m_jitterSeed >> 8) / double(1 << 24) * 2.0 - 1.0;
        pose = poseAt(m_clock.nsecsElapsed() / 1e6 - TimedLatency + u * m_reportJitter);
    }
    FreeDReport report;
    report.cameraId = 1;
    report.pan = FreeDPacket::angleUnits(pose.pan);
    report.tilt = FreeDPacket::angleUnits(pose.tilt);
    report.zoom = FreeDPacket::lensUnits(pose.zoom);
    const auto bytes = FreeDPacket::encode(report);
    m_socket->writeDatagram(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()), m_host, m_port);
    ++m_reportCount;
    emit reportCountChanged();
    emit reported();
}

qreal SimulatedHead::fieldOfView(qreal zoom) const
{
    const double span = m_zoomRange.y() - m_zoomRange.x();
    double t = span > 0 ? (zoom - m_zoomRange.x()) / span : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    // The magnification 20^(t^1.3) divides the tangent of the half angle: the result is 40 degrees
    // at t = 0, about 12.3 at 0.5 and 2.1 at 1. An empty zoom range counts as t = 0, the widest
    // view.
    const double half = std::atan(std::tan(20.0 * Pi / 180.0) / std::pow(20.0, std::pow(t, 1.3)));
    return 2.0 * half * 180.0 / Pi;
}

SimulatedHead::RenderedPose SimulatedHead::poseFor(double pan, double tilt, double zoom) const
{
    RenderedPose pose = { pan, tilt, fieldOfView(zoom), m_frameSize, 0, 0 };
    lensTerms(zoom, &pose.k1, &pose.k2);
    return pose;
}

void SimulatedHead::setLensDistortion(bool on)
{
    if (m_lensDistortion == on)
        return;
    m_lensDistortion = on;
    emit lensDistortionChanged();
}

void SimulatedHead::lensTerms(double zoom, double *k1, double *k2) const
{
    *k1 = 0.0;
    *k2 = 0.0;
    if (!m_lensDistortion)
        return;
    // k1 = -0.12 and k2 = 0.04 at the 40 degrees of the widest zoom, and
    // the same bend in the picture at every zoom: r scales with the half
    // height's tangent, so k1 with its inverse square and k2 with the
    // inverse fourth power.
    const double wide = std::tan(20.0 * Pi / 180.0);
    const double half = std::tan(fieldOfView(zoom) * Pi / 360.0);
    const double s = (wide / half) * (wide / half);
    *k1 = -0.12 * s;
    *k2 = 0.04 * s * s;
}

QVariantMap SimulatedHead::lensTerms(qreal zoom) const
{
    double k1, k2;
    lensTerms(zoom, &k1, &k2);
    return { { QStringLiteral("k1"), k1 }, { QStringLiteral("k2"), k2 }, { QStringLiteral("p1"), 0.0 },
             { QStringLiteral("p2"), 0.0 } };
}

bool SimulatedHead::showsPresentPose() const
{
    const RenderedPose pose = poseFor(m_pan, m_tilt, m_zoom);
    return !m_image.isNull() && pose == m_rendered;
}

QImage SimulatedHead::renderNow() const
{
    const RenderedPose pose = poseFor(m_pan, m_tilt, m_zoom);
    return m_renderer->render(pose.size, pose.pan, pose.tilt, pose.fov, pose.k1, pose.k2);
}

// Every frame tick gives a frame: a new picture when the pose moved (made on
// a worker thread; a tick while one is being made is skipped), else the same
// picture again, so the frame time counts video frames as a real input does.
void SimulatedHead::renderFrame()
{
    if (m_render.isRunning())
        return;
    const RenderedPose pose = poseFor(m_pan, m_tilt, m_zoom);
    if (pose == m_rendered) {
        ++m_frameTime;
        emit frameChanged();
        return;
    }
    m_rendering = pose;
    const auto renderer = m_renderer;
    m_render.setFuture(QtConcurrent::run([renderer, pose] {
        return renderer->render(pose.size, pose.pan, pose.tilt, pose.fov, pose.k1, pose.k2);
    }));
}

// ---- The timed video

// The pose now, as a sample of the history the delayed reports and
// pictures are taken from. Between two samples the head moved at one
// velocity (every velocity change integrates first), so the pose in
// between is the straight line from one to the other.
void SimulatedHead::recordPose()
{
    const double now = m_clock.nsecsElapsed() / 1e6;
    m_history.push_back({ now, m_pan, m_tilt, m_zoom });
    while (m_history.size() > 2 && m_history[1].time < now - 3000.0)
        m_history.pop_front();
}

SimulatedHead::Sample SimulatedHead::poseAt(double time) const
{
    if (m_history.empty())
        return { time, m_pan, m_tilt, m_zoom };
    if (time <= m_history.front().time)
        return m_history.front();
    if (time >= m_history.back().time)
        return m_history.back();
    const auto after = std::upper_bound(m_history.begin(), m_history.end(), time,
                                        [](double t, const Sample &s) { return t < s.time; });
    const Sample &b = *after;
    const Sample &a = *(after - 1);
    const double w = b.time > a.time ? (time - a.time) / (b.time - a.time) : 1.0;
    return { time, a.pan + (b.pan - a.pan) * w, a.tilt + (b.tilt - a.tilt) * w, a.zoom + (b.zoom - a.zoom) * w };
}

double SimulatedHead::videoTime() const
{
    if (!isTimed() || !m_running || m_nextFrame == 0)
        return -1.0;
    return frameTimeOf(m_nextFrame - 1);
}

double SimulatedHead::frameTimeOf(qint64 frame) const
{
    return m_videoStart + frame * 1000.0 / m_frameRate;
}

// The moment a frame shows: its own time less the latency and the delay's
// whole frames, and one frame more for the frames that hold the picture
// before them, spread evenly so that their share is the delay's fraction
// of a frame.
double SimulatedHead::contentTimeOf(qint64 frame) const
{
    const double frames = m_videoDelay * m_frameRate / 1000.0;
    const double whole = std::floor(frames);
    const double part = frames - whole;
    const double held = std::floor((frame + 1) * part) - std::floor(frame * part);
    return frameTimeOf(frame - qint64(whole) - qint64(held)) - TimedLatency;
}

void SimulatedHead::startTimedVideo()
{
    m_frameTimer.stop();
    m_ahead.clear();
    m_videoStart = m_clock.nsecsElapsed() / 1e6 + 1000.0 / m_frameRate;
    m_nextFrame = 0;
    m_nextRender = 0;
    renderAhead();
    m_timedTimer.start(qRound(1000.0 / m_frameRate));
}

// Renders the next frames whose moment has passed, one at a time on a
// worker (called on every frame, pose sample and finished picture); a frame that shows what the one before it shows (a held frame,
// a head at rest) takes that picture without rendering.
void SimulatedHead::renderAhead()
{
    // Only moments the history already holds: past its last sample the
    // head has moved on in a way not recorded yet.
    const double known = m_history.empty() ? m_clock.nsecsElapsed() / 1e6 : m_history.back().time;
    while (m_renderingFrame < 0) {
        if (m_nextRender < m_nextFrame)
            m_nextRender = m_nextFrame; // fell behind: those frames came out without their picture
        const qint64 frame = m_nextRender;
        const double moment = contentTimeOf(frame);
        if (moment > known)
            return;
        const Sample sample = poseAt(moment);
        const RenderedPose pose = poseFor(sample.pan, sample.tilt, sample.zoom);
        ++m_nextRender;
        const auto before = m_ahead.find(frame - 1);
        if (before != m_ahead.end() && before->second.second == pose) {
            m_ahead[frame] = before->second;
            continue;
        }
        if (before == m_ahead.end() && m_rendered == pose && !m_image.isNull()) {
            m_ahead[frame] = { m_image, pose };
            continue;
        }
        m_rendering = pose;
        m_renderingFrame = frame;
        const auto renderer = m_renderer;
        m_render.setFuture(QtConcurrent::run([renderer, pose] {
            return renderer->render(pose.size, pose.pan, pose.tilt, pose.fov, pose.k1, pose.k2);
        }));
    }
}

// A frame comes out on its time: its picture when it was rendered in time,
// else the picture before it again.
void SimulatedHead::timedFrame()
{
    const double due = frameTimeOf(m_nextFrame);
    const double now = m_clock.nsecsElapsed() / 1e6;
    if (now < due) {
        // The timer counts whole milliseconds: wait out the rest.
        m_timedTimer.start(std::max(0, int(due - now) - 1));
        return;
    }
    const auto it = m_ahead.find(m_nextFrame);
    if (it != m_ahead.end()) {
        m_image = it->second.first;
        m_rendered = it->second.second;
    }
    m_ahead.erase(m_ahead.begin(), m_ahead.upper_bound(m_nextFrame - 1));
    ++m_nextFrame;
    ++m_frameTime;
    emit frameChanged();
    renderAhead();
    const double next = frameTimeOf(m_nextFrame) - m_clock.nsecsElapsed() / 1e6;
    m_timedTimer.start(std::max(0, int(next) - 1));
}
