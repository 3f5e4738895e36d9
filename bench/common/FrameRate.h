#pragma once

// The frame rate of a window, as the benchmarks measure it: each swapped
// frame asks for the next one, so the window draws as fast as it can.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <ctime>
#include <memory>

namespace BenchFrames {

// Runs the event loop for `ms`.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Count {
    double fps = 0;
    int frames = 0;
    double cpuPerFrame = 0; // ms of processor time of the whole process (all threads)
};

// The frames the window swaps over `ms`, after `warmUpMs` of drawing.
inline Count count(QQuickWindow *window, int ms, int warmUpMs = 1000)
{
    // The render thread's frameSwapped reaches the window queued: a call
    // posted just before the disconnect still runs after it, so the count
    // lives as long as the connection's slot, not on this stack.
    const auto frames = std::make_shared<int>(0);
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, frames] {
        ++*frames;
        window->update();
    });
    window->update();
    spin(warmUpMs);
    *frames = 0;
    QElapsedTimer clock;
    clock.start();
    const std::clock_t cpu = std::clock();
    spin(ms);
    Count result;
    result.frames = *frames;
    result.fps = result.frames / (clock.nsecsElapsed() / 1e9);
    result.cpuPerFrame = result.frames > 0 ? (std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC / result.frames : 0;
    QObject::disconnect(connection);
    return result;
}

// Waits until a benchmark document says `ready` (or `failed`), two minutes
// at most; false, with the document's `message`, when it is not ready.
inline bool waitUntilReady(QQuickItem *root, QString *message)
{
    QElapsedTimer loading;
    loading.start();
    while (!root->property("ready").toBool() && !root->property("failed").toBool() && loading.elapsed() < 120000)
        spin(20);
    if (root->property("ready").toBool())
        return true;
    *message = root->property("message").toString();
    return false;
}

} // namespace BenchFrames
