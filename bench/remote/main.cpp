// The remote control's delays: from an API request to the first frame that
// moves, beside the same take from the console's key, and from a take to
// its WebSocket event at a client on another thread. Medians and 99th
// percentiles over the rounds. See README.md.
#include "BenchScene.h"
#include "RemoteRig.h"
#include "StudioBridge.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QTest>
#include <QTimer>
#include <QEventLoop>

#include <functional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the value at the nearest rank of a sorted copy, without interpolating. For 100 values the
// median is index 50 (0.5 * 99 + 0.5) and the 99th percentile index 98 (98.51 cut off); for 50
// values the latter is the largest. An empty list gives 0.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(share * (values.size() - 1) + 0.5));
    return values[index];
}

// A WebSocket client of the events on a thread of its own, which notes
// when each take arrives.
class EventClient : public QThread
{
public:
    explicit EventClient(quint16 port) : m_port(port) {}
    // Written on the client's thread and read on the main thread, hence atomic. 0 stands for no
    // take since measure() last reset it.
    std::atomic<long long> lastTake{0}; // Clock ticks of the last take event
    std::atomic<bool> connected{false};

protected:
    // The socket is made here and not in the constructor, so that it belongs to this thread and
    // exec() serves it. A busy GUI thread then does not delay the noting of an event that has
    // arrived.
    void run() override
    {
        QWebSocket socket;
        QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            // Compares the start of the text instead of parsing it, so the time is noted at once.
            // It relies on compact JSON with event as the first member.
            if (text.startsWith(QLatin1String("{\"event\":\"take\"")))
                lastTake = Clock::now().time_since_epoch().count();
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(m_port)));
        exec();
    }

private:
    quint16 m_port;
};

// Runs the event loop, without the pauses of QTest's waits, until the
// condition holds; false when the time is up first.
bool runUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // Looks at the condition every millisecond; the reported times are noted in signal handlers,
    // so this step does not coarsen them. The single shot is bound to the loop and dropped with
    // it. The last look after exec() lets a condition that came true at the time-out still count.
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return condition();
}

// Lets a string-based SIGNAL/SLOT connection, which needs a QObject with a slot, call a plain
// function. Q_OBJECT in a source file is why main.moc is included at the end.
class ChangeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ChangeWatcher(std::function<void()> changed) : m_changed(std::move(changed)) {}

public slots:
    void updateState(const QString &, bool) { m_changed(); }

private:
    std::function<void()> m_changed;
};

struct Round
{
    double toFrame = 0;
    double toEvent = 0;
};

// The bridge's reading of the studio, which runs on the GUI thread after
// every change, and a take's queued call, on the large set.
int measureLarge(int rounds)
{
    RemoteRig rig;
    QString error;
    const QString scene = rig.directory() + QStringLiteral("/large.gltf");
    if (!BenchScene::write(scene, BenchScene::defaultNodes, BenchScene::defaultTracks, QStringLiteral("LINEAR"), &error)
        || !rig.start(RemoteServer::Config(), &error, {}, {}, scene)) {
        std::fprintf(stderr, "kinoset-bench-remote: %s\n", qPrintable(error));
        return 1;
    }
    StudioBridge *bridge = rig.remote()->bridge();
    std::vector<double> refresh, take;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        bridge->refresh();
        refresh.push_back(ms(Clock::now() - start));
    }
    QObject *camera = rig.group(QStringLiteral("Camera"));
    camera->setProperty("animationTime", 50);
    int refused = 0;
    // Any status but 200 counts as refused, and one refusal is enough to end the run without
    // figures.
    QObject::connect(bridge, &StudioBridge::takeFinished, bridge, [&refused](quint64, int status, const QByteArray &) {
        if (status != 200)
            ++refused;
    });
    for (int i = 0; i < rounds; ++i) {
        if (!rig.settle(20000))
            return 1;
        TakeRequest request;
        // Alternates 2, 1, 2, 1, so that each take asks for another state than the one before.
        request.state = i % 2 == 0 ? QStringLiteral("2") : QStringLiteral("1");
        const Clock::time_point start = Clock::now();
        bridge->take(quint64(i), request);
        take.push_back(ms(Clock::now() - start));
    }
    if (refused > 0) {
        std::fprintf(stderr, "kinoset-bench-remote: %d takes refused\n", refused);
        return 1;
    }
    const QByteArray show = QJsonDocument(bridge->show()).toJson(QJsonDocument::Compact);
    std::printf("kinoset-bench-remote --large: %d rounds, the large generated set (%d bytes of /api/show)\n", rounds,
                int(show.size()));
    std::printf("%-46s %10s %10s %12s\n", "", "median ms", "99th ms", "/ 60 Hz frame");
    // The last column is the median as a share of a frame: 0.25 is a quarter of the time between
    // two frames.
    std::printf("%-46s %10.2f %10.2f %12.2f\n", "reading the studio (after each change)", percentile(refresh, 0.5),
                percentile(refresh, 0.99), percentile(refresh, 0.5) / BenchScene::frameMs);
    std::printf("%-46s %10.2f %10.2f %12.2f\n", "a take on the GUI thread (setState included)", percentile(take, 0.5),
                percentile(take, 0.99), percentile(take, 0.5) / BenchScene::frameMs);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Takes of each kind (default 100)."),
                                          QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption largeOption(QStringLiteral("large"),
        QStringLiteral("Instead: the GUI thread's work of the remote control on the benchmarks' large generated set "
                       "(440 states): one reading of the studio, and one take."));
    parser.addOption(roundsOption);
    parser.addOption(largeOption);
    parser.process(app);
    const int rounds = qMax(2, parser.value(roundsOption).toInt());
    if (parser.isSet(largeOption))
        return measureLarge(rounds);

    RemoteRig rig;
    QString error;
    if (!rig.start(RemoteServer::Config(), &error)) {
        std::fprintf(stderr, "kinoset-bench-remote: %s\n", qPrintable(error));
        return 1;
    }
    QObject *camera = rig.group(QStringLiteral("Camera"));
    // Short transitions, so that the rounds go quickly; the delays to the
    // first frame do not depend on their length.
    camera->setProperty("animationTime", 100);

    EventClient client(rig.port());
    client.start();
    // A take before the client is connected would have no event, and its round would run into the
    // time-out.
    if (!QTest::qWaitFor([&] { return client.connected.load(); }, 10000)) {
        std::fprintf(stderr, "kinoset-bench-remote: the event client did not connect\n");
        return 1;
    }

    // The frame that follows the start of the change is the first that
    // moves; the change begins when the group tells the studio it switches.
    Clock::time_point firstFrame;
    // A take's frame is found in three steps: measure() clears changed and sets waitingForFrame,
    // the watcher sets changed, and the next swapped frame notes firstFrame and clears
    // waitingForFrame, so that later frames do not overwrite it.
    bool changed = false;
    bool waitingForFrame = false;
    std::vector<double> frameIntervals;
    Clock::time_point lastFrame = Clock::now();
    // Direct, so that the time is noted where the signal is emitted, with Qt's threaded render
    // loop the render thread. A queued call would add the wait for the GUI thread.
    QObject::connect(rig.window(), &QQuickWindow::frameSwapped, rig.window(), [&] {
        const Clock::time_point now = Clock::now();
        frameIntervals.push_back(ms(now - lastFrame));
        lastFrame = now;
        if (waitingForFrame && changed) {
            firstFrame = now;
            waitingForFrame = false;
        }
    }, Qt::DirectConnection);
    ChangeWatcher watcher([&] { changed = true; });
    QObject::connect(rig.studio(), SIGNAL(updateState(QString,bool)), &watcher, SLOT(updateState(QString,bool)));

    // Runs one take and fills in its two delays; false when a wait runs out of time. The take sets
    // the start itself through the pointer, so that its preparations are not counted.
    auto measure = [&](const std::function<void(Clock::time_point *)> &take, const QString &state, Round *round) {
        if (!rig.settle(20000))
            return false;
        // Reset after the wait, so that an event of the take before is not read as this one's.
        client.lastTake = 0;
        changed = false;
        waitingForFrame = true;
        Clock::time_point start;
        take(&start);
        // All three have to be there, in whatever order they come: the group in the new state, the
        // frame and the event.
        if (!runUntil([&] { return rig.stateOf(QStringLiteral("Camera")) == state && !waitingForFrame
                                   && client.lastTake.load() != 0; }, 10000))
            return false;
        round->toFrame = ms(firstFrame - start);
        // The ticks come from the same steady clock on another thread, so they can be set against
        // start: 1000.0 ms to 1004.2 ms is 4.2.
        round->toEvent = ms(Clock::time_point(Clock::duration(client.lastTake.load())) - start);
        return true;
    };

    std::vector<double> apiFrame, apiEvent, keyFrame, keyEvent;
    // One connection for all rounds, so that connecting is not part of the delay.
    QTcpSocket http;
    http.connectToHost(QStringLiteral("127.0.0.1"), rig.port());
    if (!http.waitForConnected(5000))
        return 1;
    for (int i = 0; i < rounds * 2; ++i) {
        const QString state = i % 2 == 0 ? QStringLiteral("2") : QStringLiteral("1");
        Round api;
        const bool apiDone = measure([&](Clock::time_point *start) {
            const QByteArray body = "{\"state\":\"" + state.toUtf8() + "\"}";
            *start = Clock::now();
            http.write("POST /api/groups/Camera/state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Hands the request to the system now instead of at the next turn of the event loop.
            http.flush();
        }, state, &api);
        // Empties the buffer of replies; the status is not looked at, as a take that was refused
        // shows by its time-out.
        http.readAll();
        if (!apiDone) {
            std::fprintf(stderr, "kinoset-bench-remote: an API take did not arrive\n");
            return 1;
        }
        apiFrame.push_back(api.toFrame);
        apiEvent.push_back(api.toEvent);
        // Back with the console's key, measured the same way.
        const QString back = state == QLatin1String("2") ? QStringLiteral("1") : QStringLiteral("2");
        Round key;
        if (!measure([&](Clock::time_point *start) {
                *start = Clock::now();
                QTest::keyClick(rig.window(), back == QLatin1String("1") ? Qt::Key_1 : Qt::Key_2);
            }, back, &key)) {
            std::fprintf(stderr, "kinoset-bench-remote: a key's take did not arrive\n");
            return 1;
        }
        keyFrame.push_back(key.toFrame);
        keyEvent.push_back(key.toEvent);
        // The API took the state the key takes back next round.
        http.readAll();
        // Together with the loop's own ++i this steps by two, so i stays even: the API takes state
        // 2, the key goes back to 1, and there are as many passes as rounds.
        i += 1;
    }
    // The thread has to have ended before the client is destroyed.
    client.quit();
    client.wait();
    const double frame = percentile(frameIntervals, 0.5);
    std::printf("kinoset-bench-remote: %d takes of each kind, the Camera group of the example set, a window of 640x360\n",
                int(apiFrame.size()));
    std::printf("%-46s %10s %10s\n", "", "median ms", "99th ms");
    std::printf("%-46s %10.2f %10.2f\n", "API request -> first moved frame", percentile(apiFrame, 0.5), percentile(apiFrame, 0.99));
    std::printf("%-46s %10.2f %10.2f\n", "console key -> first moved frame", percentile(keyFrame, 0.5), percentile(keyFrame, 0.99));
    std::printf("%-46s %10.2f %10.2f\n", "API request -> WebSocket take event", percentile(apiEvent, 0.5), percentile(apiEvent, 0.99));
    std::printf("%-46s %10.2f %10.2f\n", "console key -> WebSocket take event", percentile(keyEvent, 0.5), percentile(keyEvent, 0.99));
    std::printf("%-46s %10.2f\n", "frame interval while the set moves", frame);
    // Medians of 22 ms and 14 ms at a frame interval of 16 ms give 0.50; a negative value means
    // the API was faster. The second figure is the difference of two percentiles, not a percentile
    // of differences.
    std::printf("API over the console, to the first moved frame / frame interval: %.2f (median), %.2f (99th); target <= 1\n",
                (percentile(apiFrame, 0.5) - percentile(keyFrame, 0.5)) / frame,
                (percentile(apiFrame, 0.99) - percentile(keyFrame, 0.99)) / frame);
    return 0;
}

#include "main.moc"
