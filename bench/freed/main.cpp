// FreeD tracking, measured three ways in one run:
//
// 1. cost per report: FreeD decode, the tracker's property updates and its
//    ptzUpdated signal, and a queue push and pull, beside one 50 Hz frame;
// 2. report-to-release delay in video frames over 100,000 reports on two
//    independent clocks (50 Hz reports with 50 Hz and with 59.94 Hz video),
//    through the media node's own release rule (a MediaNode in a QQmlEngine,
//    MediaNodeRig.h), beside a C++ model of the rule without its drift
//    correction (TrackingQueue.h);
// 3. a flood of good and bad datagrams through real UDP on loopback into a
//    MediaNode: the counts add up, its queue keeps its bound, the GUI thread
//    keeps its 50 Hz frame timer.
//
//   kinoset-bench-freed [--only cost|delay|flood] [--reports N] [--delay-reports N]
//                       [--delay-ms D] [--jitter-ms J] [--flood-seconds S] [--flood-rate HZ]
#include "FreeDPacket.h"
#include "HostServices.h"
#include "MediaNodeRig.h"
#include "PTZCamera.h"
#include "PTZConnection.h"
#include "TrackingQueue.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <time.h>
#endif

namespace {

constexpr double FrameMs50 = 20.0;

QByteArray message(int i)
{
    FreeDReport report;
    report.cameraId = 1;
    report.pan = FreeDPacket::angleUnits(std::sin(i * 0.01) * 90.0);
    report.tilt = FreeDPacket::angleUnits(std::cos(i * 0.013) * 20.0);
    report.zoom = FreeDPacket::lensUnits(8192.0 + 8000.0 * std::sin(i * 0.007));
    report.focus = std::uint32_t(i & 0xFFF);
    const auto bytes = FreeDPacket::encode(report);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

double threadCpuMs()
{
#ifdef Q_OS_UNIX
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
#else
    return 0.0;
#endif
}

// The observers a media node has on the tracker: its pose bindings read the
// five properties on every change.
void observe(PTZCamera &camera, double *sink)
{
    QObject::connect(&camera, &PTZCamera::panPositionChanged, [&camera, sink] { *sink += camera.panPosition(); });
    QObject::connect(&camera, &PTZCamera::tiltPositionChanged, [&camera, sink] { *sink += camera.tiltPosition(); });
    QObject::connect(&camera, &PTZCamera::zoomRatioChanged, [&camera, sink] { *sink += camera.zoomRatio(); });
    QObject::connect(&camera, &PTZCamera::focusChanged, [&camera, sink] { *sink += camera.focus(); });
}

// ---- 1. cost per report ---------------------------------------------------

void cost(int reports, int delayMs, const QString &scenePath)
{
    const int count = TrackingQueue::countFor(delayMs, 20);
    std::vector<QByteArray> messages;
    for (int i = 0; i < 1024; ++i)
        messages.push_back(message(i));

    std::printf("== cost per report (%d reports, best of 5 rounds)\n", reports);
    auto best = [&](const std::function<void()> &round) {
        double fastest = 1e300;
        for (int r = 0; r < 5; ++r) {
            QElapsedTimer timer;
            timer.start();
            round();
            fastest = std::min(fastest, double(timer.nsecsElapsed()));
        }
        return fastest / reports;
    };
    auto line = [](const char *what, double ns) {
        std::printf("  %-52s %8.1f ns  %.5f %% of a 50 Hz frame\n", what, ns, ns / (FrameMs50 * 1e4));
    };

    volatile std::int64_t checksum = 0;
    const double decodeNs = best([&] {
        FreeDReport report;
        for (int i = 0; i < reports; ++i) {
            const QByteArray &m = messages[std::size_t(i) & 1023];
            FreeDPacket::decode(reinterpret_cast<const std::uint8_t *>(m.constData()), 29, &report);
            checksum = checksum + report.pan;
        }
    });
    line("decode", decodeNs);

    double sink = 0.0;
    PTZCamera camera;
    observe(camera, &sink);
    const double updateNs = best([&] {
        for (int i = 0; i < reports; ++i) {
            const QByteArray &m = messages[std::size_t(i) & 1023];
            camera.processDatagram(m.constData(), m.size());
        }
    });
    line("decode + property updates + observers + ptzUpdated", updateNs);

    // Hook for the media node: this lambda stands for its ptzPush (and the
    // frame's ptzPull). When MediaNode.qml carries them, load a MediaNode in a
    // QQmlEngine here and call its ptzPush()/ptzPull() instead of the model.
    std::int64_t applied = 0;
    TrackingQueue queue(count, [&applied](const TrackingQueue::Record &, bool) { ++applied; });
    double now = 1.0;
    QObject::connect(&camera, &PTZCamera::ptzUpdated, [&] {
        queue.push(camera.panPosition(), -camera.tiltPosition(), camera.zoomRatio(), now);
    });
    const double pushPullNs = best([&] {
        for (int i = 0; i < reports; ++i) {
            const QByteArray &m = messages[std::size_t(i) & 1023];
            camera.processDatagram(m.constData(), m.size());
            now += FrameMs50;
            queue.pull();
        }
    });
    line("... + push + pull (C++ model of the queue)", pushPullNs);

    // The media node itself: its tracker's ptzUpdated runs its push, the
    // input's next frame time its pull, and each released record moves the
    // scene's camera rig (fov, position, rotation).
    MediaNodeRig rig(delayMs, scenePath);
    if (!rig.error().isEmpty()) {
        std::printf("  media node: %s\n", qPrintable(rig.error()));
        return;
    }
    const int mediaReports = std::max(1, reports / 10);
    double fastest = 1e300;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < mediaReports; ++i) {
            const QByteArray &m = messages[std::size_t(i) & 1023];
            rig.tracker()->processDatagram(m.constData(), m.size());
            rig.frame();
        }
        fastest = std::min(fastest, double(timer.nsecsElapsed()));
    }
    const double mediaNs = fastest / mediaReports;
    std::printf("  %-52s %8.1f ns  %.5f %% of a 50 Hz frame (%d reports a round)\n",
                "... + MediaNode push + pull + apply (QML)", mediaNs, mediaNs / (FrameMs50 * 1e4), mediaReports);
    std::printf("  (queue after the rounds: %d records, ptzCount %d)\n", rig.queueLength(), rig.count());
    const bool ok = mediaNs < FrameMs50 * 1e6 * 0.01;
    std::printf("  target under 1 %% of a frame per report: %s (%.5f %%)\n", ok ? "met" : "MISSED",
                mediaNs / (FrameMs50 * 1e4));
    // Printed so that no measured work can be left out by the compiler.
    std::printf("  (applied %lld records; checksums %lld %g)\n", static_cast<long long>(applied),
                static_cast<long long>(checksum), sink);
}

// ---- 2. report-to-release delay -------------------------------------------

struct DelayRun
{
    double reportHz;
    double videoHz;
    double reportPpm;
    double videoPpm;
};

// The queue under test: push at a report's arrival, pull at a frame; each
// calls released(t, byBound) for every record it lets go, by its sequence
// number (the n-th push of the run has t = n).
struct Queue
{
    virtual ~Queue() = default;
    virtual void push(double now) = 0;
    virtual void pull() = 0;
    virtual std::size_t size() const = 0;
    std::function<void(std::int64_t t, bool byBound)> released;
};

struct ModelQueue : Queue
{
    explicit ModelQueue(int count)
        : queue(count, [this](const TrackingQueue::Record &r, bool byBound) { released(r.t, byBound); })
    {
    }
    void push(double now) override { queue.push(0.0, 0.0, 0.0, now); }
    void pull() override { queue.pull(); }
    std::size_t size() const override { return queue.size(); }
    TrackingQueue queue;
};

// The media node: its records are numbered from its own count of pushes
// (which starts with the push of enabling); the records before the run are
// applied by the first pull and not counted.
struct MediaQueue : Queue
{
    MediaQueue(MediaNodeRig *rig)
        : rig(rig)
        , first(rig->cntPush())
        , done(first)
    {
        // The simulation drives the clocks itself and never runs the event
        // loop, so the activity timeout cannot fire: reports keep arriving.
        rig->setActive(true);
    }
    void collect(bool byBound)
    {
        const std::int64_t newest = rig->cntPush() - rig->queueLength();
        for (; done < newest; ++done) {
            if (done + 1 > first)
                released(done + 1 - first, byBound);
        }
    }
    void push(double) override { rig->push(); collect(true); }
    void pull() override { rig->pull(); collect(false); }
    std::size_t size() const override { return std::size_t(rig->queueLength()); }
    MediaNodeRig *rig;
    std::int64_t first;
    std::int64_t done;
};

void delayRun(const char *which, Queue &queue, const DelayRun &run, int reports, int count, double jitterMs,
              unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    std::uniform_real_distribution<double> jitter(0.0, jitterMs);
    const double reportPeriod = 1000.0 / (run.reportHz * (1.0 + run.reportPpm * 1e-6));
    const double framePeriod = 1000.0 / (run.videoHz * (1.0 + run.videoPpm * 1e-6));
    const double reportPhase = 1.0 + phase(random) * reportPeriod;
    const double framePhase = 1.0 + phase(random) * framePeriod;

    std::vector<double> arrivals;
    arrivals.reserve(std::size_t(reports));
    std::vector<double> delays;
    delays.reserve(std::size_t(reports));
    std::int64_t overflow = 0;
    std::int64_t outside = 0;
    double now = 0.0;
    // ptzCount report periods, in frames: the delay the setting asks for.
    const double expected = count * reportPeriod / framePeriod;
    queue.released = [&](std::int64_t t, bool byBound) {
        if (byBound) {
            ++overflow;
            return;
        }
        const double frames = (now - arrivals[std::size_t(t - 1)]) / framePeriod;
        delays.push_back(frames);
        if (frames < expected - 1 || frames > expected + 1)
            ++outside;
    };
    // Arrivals are the report clock plus network jitter; a late report
    // never overtakes the next one (one sender, one socket).
    std::int64_t nextReport = 0;
    double nextArrival = reportPhase + jitter(random);
    std::int64_t nextFrame = 0;
    std::size_t longest = 0;
    while (true) {
        const double frameAt = framePhase + nextFrame * framePeriod;
        if (nextReport < reports && nextArrival <= frameAt) {
            now = nextArrival;
            arrivals.push_back(now);
            queue.push(now);
            longest = std::max(longest, queue.size());
            ++nextReport;
            nextArrival = std::max(nextArrival, reportPhase + nextReport * reportPeriod + jitter(random));
        } else {
            now = frameAt;
            queue.pull();
            ++nextFrame;
            if (nextReport >= reports && queue.size() == 0)
                break;
            // Once the reports have stopped, the rest goes out by the rule
            // for a pause; counted, not waited for.
            if (nextReport >= reports && nextFrame > 10000000)
                break;
        }
    }
    double sum = 0.0;
    double lo = 1e300;
    double hi = -1e300;
    for (double d : delays) {
        sum += d;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const double mean = delays.empty() ? 0.0 : sum / delays.size();
    double var = 0.0;
    for (double d : delays)
        var += (d - mean) * (d - mean);
    const double spread = delays.size() > 1 ? std::sqrt(var / (delays.size() - 1)) : 0.0;
    std::printf("  %s: reports %.2f Hz (%+.0f ppm), video %.2f Hz (%+.0f ppm): mean %.3f (%.1f ms), spread (sd) %.3f, "
                "min %.3f, max %.3f frames; longest queue %zu; released by the bound %lld; outside "
                "%.2f +- 1 frames (ptzCount %d report periods): %lld of %zu\n",
                which, run.reportHz, run.reportPpm, run.videoHz, run.videoPpm, mean, mean * framePeriod, spread, lo,
                hi, longest, static_cast<long long>(overflow), expected, count, static_cast<long long>(outside),
                delays.size());
    if (run.videoHz == 50.0 && run.reportHz == 50.0)
        std::printf("  target (50/50, every report within ptzCount +- 1 frames): %s\n",
                    outside == 0 && overflow == 0 ? "met" : "MISSED");
}

void delay(int reports, int delayMs, double jitterMs, unsigned seed, const QString &scenePath)
{
    const int count = TrackingQueue::countFor(delayMs, 20);
    std::printf("== report-to-release delay (%d reports, delay %d ms, ptzCount %d, arrival jitter 0 to %.1f ms)\n",
                reports, delayMs, count, jitterMs);
    std::printf("   delay in frames = (release time - arrival time) / frame period; target for 50/50: every\n"
                "   report within ptzCount +- 1 frames. \"media node\": the MediaNode document's own rule;\n"
                "   \"plain rule\": the C++ model of the rule without the correction for reports slower than\n"
                "   the frames\n");
    const DelayRun runs[] = { { 50.0, 50.0, +40.0, -25.0 }, { 50.0, 60000.0 / 1001.0, +40.0, -25.0 },
                              { 25.0, 50.0, +40.0, -25.0 } };
    for (const DelayRun &run : runs) {
        // A 25 Hz head reports every 40 ms: the delay is that many reports.
        const int period = int(std::lround(1000.0 / run.reportHz));
        const int runCount = TrackingQueue::countFor(delayMs, period);
        ModelQueue model(runCount);
        delayRun("plain rule", model, run, reports, runCount, jitterMs, seed);
        MediaNodeRig rig(delayMs, scenePath);
        if (!rig.error().isEmpty()) {
            std::printf("  media node: %s\n", qPrintable(rig.error()));
            return;
        }
        rig.setPeriod(period);
        MediaQueue media(&rig);
        delayRun("media node", media, run, reports, runCount, jitterMs, seed);
    }
}

// ---- 3. flood through real UDP ---------------------------------------------

int flood(double seconds, double rate, int delayMs, const QString &scenePath)
{
    std::printf("== flood: %.0f datagrams/s for %.0f s through UDP on loopback into a MediaNode; of every 10: 7 good, "
                "1 of 28 or 30 bytes, 1 of type 0xD0, 1 with a wrong checksum\n", rate, seconds);
    MediaNodeRig rig(delayMs, scenePath);
    if (!rig.error().isEmpty()) {
        std::fprintf(stderr, "flood: media node: %s\n", qPrintable(rig.error()));
        return 1;
    }
    PTZCamera &camera = *rig.tracker();
    const int count = rig.count();
    const std::int64_t pushesBefore = rig.cntPush();
    QElapsedTimer clock;
    clock.start();
    std::size_t longestAfterPush = 0;
    // Connected after the media node's own handler: sees the queue after
    // the push.
    QObject::connect(&camera, &PTZCamera::ptzUpdated, [&] {
        longestAfterPush = std::max(longestAfterPush, std::size_t(rig.queueLength()));
    });
    const quint16 port = quint16(rig.port());
    if (!camera.isListening()) {
        std::fprintf(stderr, "flood: can't listen: %s\n", qPrintable(camera.errorString()));
        return 1;
    }

    // The view's frame clock: a 50 Hz timer on the GUI thread that pulls.
    std::vector<double> intervals;
    double lastFrame = -1.0;
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    frames.setInterval(20);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        const double t = clock.nsecsElapsed() / 1e6;
        if (lastFrame >= 0)
            intervals.push_back(t - lastFrame);
        lastFrame = t;
        rig.frame();
    });

    std::atomic<bool> done(false);
    std::atomic<long long> sent[4] = { {0}, {0}, {0}, {0} }; // good, length, type, checksum
    std::thread sender([&] {
        QUdpSocket socket;
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto interval = std::chrono::duration<double>(1.0 / rate);
        const long long total = static_cast<long long>(seconds * rate);
        for (long long i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(interval * double(i)));
            QByteArray m = message(int(i));
            int kind = 0;
            switch (i % 10) {
            case 7: m = (i % 20 == 7) ? m.left(28) : m + '\0'; kind = 1; break;
            case 8: m[0] = char(0xD0); m[28] = char(m.at(28) + 1); kind = 2; break;
            case 9: m[28] = char(m.at(28) ^ 0x5A); kind = 3; break;
            default: break;
            }
            if (socket.writeDatagram(m, QHostAddress::LocalHost, port) == m.size())
                ++sent[kind];
        }
        done = true;
    });

    const double cpuStart = threadCpuMs();
    frames.start();
    QElapsedTimer settle;
    bool settling = false;
    // Run the GUI thread until the sender is done and every datagram it sent
    // has been counted, or half a second passes without one more.
    int lastSeen = -1;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!done)
            continue;
        const int seen = camera.reportCount() + camera.droppedCount();
        const long long total = sent[0] + sent[1] + sent[2] + sent[3];
        if (seen >= total)
            break;
        if (!settling || seen != lastSeen) {
            settling = true;
            lastSeen = seen;
            settle.start();
        } else if (settle.elapsed() > 500) {
            break;
        }
    }
    const double cpuMs = threadCpuMs() - cpuStart;
    const double wallMs = clock.nsecsElapsed() / 1e6;
    sender.join();
    frames.stop();

    const long long sentTotal = sent[0] + sent[1] + sent[2] + sent[3];
    const long long seen = camera.reportCount() + camera.droppedCount();
    std::printf("  sent:     %lld good, %lld wrong length, %lld wrong type, %lld wrong checksum (%lld)\n",
                sent[0].load(), sent[1].load(), sent[2].load(), sent[3].load(), sentTotal);
    std::printf("  received: %d good, %d wrong length, %d wrong type, %d wrong checksum (%lld); lost in transit %lld\n",
                camera.reportCount(), camera.droppedLengthCount(), camera.droppedTypeCount(),
                camera.droppedChecksumCount(), seen, sentTotal - seen);
    const bool countsAddUp = camera.reportCount() == sent[0] && camera.droppedLengthCount() == sent[1]
        && camera.droppedTypeCount() == sent[2] && camera.droppedChecksumCount() == sent[3];
    std::printf("  counts add up: %s\n", countsAddUp ? "yes" : "NO");
    const std::int64_t pushes = rig.cntPush() - pushesBefore;
    std::printf("  media node's queue: longest after a push %zu (bound %d), applied %lld, pushes %lld, pulls %lld\n",
                longestAfterPush, 100 + count, static_cast<long long>(rig.cntPush() - rig.queueLength()),
                static_cast<long long>(pushes), static_cast<long long>(rig.cntPull()));
    if (!intervals.empty()) {
        double sum = 0.0;
        double hi = 0.0;
        for (double v : intervals) {
            sum += v;
            hi = std::max(hi, v);
        }
        std::sort(intervals.begin(), intervals.end());
        std::printf("  GUI thread's 50 Hz frame timer: %zu frames, mean interval %.3f ms, 99th percentile %.3f ms, "
                    "longest %.3f ms\n",
                    intervals.size(), sum / intervals.size(), intervals[intervals.size() * 99 / 100], hi);
    }
    std::printf("  GUI thread CPU: %.1f ms over %.1f s (%.2f %%), %.2f us per datagram\n", cpuMs, wallMs / 1000.0,
                100.0 * cpuMs / wallMs, sentTotal ? cpuMs * 1000.0 / sentTotal : 0.0);
    return countsAddUp && longestAfterPush <= std::size_t(100 + count) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The media node's document holds off-screen items: a GUI application,
    // off screen when there is no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("FreeD tracking benchmark"));
    parser.addHelpOption();
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("Run one part: cost, delay or flood."),
                                  QStringLiteral("part"));
    const QCommandLineOption reports(QStringLiteral("reports"), QStringLiteral("Reports per cost round (default 1000000)."),
                                     QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption delayReports(QStringLiteral("delay-reports"),
                                          QStringLiteral("Reports per delay run (default 100000)."),
                                          QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption delayMs(QStringLiteral("delay-ms"), QStringLiteral("Tracking delay (default 50 ms)."),
                                     QStringLiteral("ms"), QStringLiteral("50"));
    const QCommandLineOption jitterMs(QStringLiteral("jitter-ms"),
                                      QStringLiteral("Largest arrival jitter of a report (default 2 ms)."),
                                      QStringLiteral("ms"), QStringLiteral("2"));
    const QCommandLineOption floodSeconds(QStringLiteral("flood-seconds"),
                                          QStringLiteral("Length of the flood (default 60 s)."),
                                          QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption floodRate(QStringLiteral("flood-rate"),
                                       QStringLiteral("Datagrams per second in the flood (default 1000)."),
                                       QStringLiteral("hz"), QStringLiteral("1000"));
    const QCommandLineOption scene(QStringLiteral("scene"),
                                   QStringLiteral("Scene with a node \"Rig\" for the media node (default: the tests' rig)."),
                                   QStringLiteral("file"), QStringLiteral(KINOSET_RIG_SCENE));
    parser.addOptions({ only, reports, delayReports, delayMs, jitterMs, floodSeconds, floodRate, scene });
    parser.process(app);

    const QString part = parser.value(only);
    const int delay = parser.value(delayMs).toInt();
    int status = 0;
    if (part.isEmpty() || part == QLatin1String("cost"))
        cost(std::max(1, parser.value(reports).toInt()), delay, parser.value(scene));
    if (part.isEmpty() || part == QLatin1String("delay"))
        ::delay(std::max(1, parser.value(delayReports).toInt()), delay, parser.value(jitterMs).toDouble(), 16,
                parser.value(scene));
    if (part.isEmpty() || part == QLatin1String("flood"))
        status = flood(parser.value(floodSeconds).toDouble(), parser.value(floodRate).toDouble(), delay,
                       parser.value(scene));
    return status;
}
