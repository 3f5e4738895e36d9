// A continuous drag on the benchmarks' large studio scene: per simulated
// frame, the mouse reports of that frame (assigned to the studio's `mouse`
// as a host does) and one glide step (`modifyNodeState`), timed together,
// for the camera and for a selected node; printed beside a 60 Hz frame.
// Target: under a tenth of a frame.
//
//   kinoset-bench-mouse [--nodes N] [--tracks T] [--frames F] [--reports R] [file]

#include "BenchScene.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

using BenchScene::fastest;
using BenchScene::median;
using BenchScene::waitFor;

// One frame at 60 Hz in milliseconds, about 16.67, the same unit as the times from drag().
const double frame = 1000.0 / 60;

// Returns one time in milliseconds per simulated frame. The frames run back to back without
// waiting for a display, so the result is the cost of handling the input, not a frame rate.
QVector<double> drag(QQmlEngine &engine, QObject *studio, int frames, int reportsPerFrame)
{
    QVector<double> times;
    int x = 0;
    // Builds a new record from the current x, which is captured by reference. y follows at half of
    // x in whole numbers: x = 3 gives y = 1.
    auto report = [&](int buttons) {
        QJSValue record = engine.newObject();
        record.setProperty("buttons", buttons);
        record.setProperty("x", x);
        record.setProperty("y", x / 2);
        record.setProperty("fx", 0.5);
        record.setProperty("fy", 0.5);
        record.setProperty("wheel", 0);
        record.setProperty("modifiers", 0);
        studio->setProperty("mouse", QVariant::fromValue(record));
    };
    // Starts with no buttons, outside the timing, so the first timed report is the one that
    // changes them.
    report(0);
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < reportsPerFrame; ++r) {
            x += 3;
            // Works in cycles of 120 frames: 0 to 99 send buttons 1, 100 to 119 send 2, and frame
            // 120 is back at 1. The default 600 frames hold five cycles.
            report(f % 120 < 100 ? 1 : 2);
        }
        // The studio lives in this thread, so the call runs at once and its cost is inside the
        // time read next.
        QMetaObject::invokeMethod(studio, "modifyNodeState");
        times << timer.nsecsElapsed() / 1e6;
    }
    // Clears the buttons so that the next drag does not begin with them held.
    report(0);
    return times;
}

void print(const char *what, const QVector<double> &values)
{
    std::printf("%-14s fastest %7.3f ms  median %7.3f ms  median/frame %6.4f  %s\n", what, fastest(values),
                median(values), median(values) / frame, median(values) < frame / 10 ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    BenchScene::addSceneOptions(&parser);
    parser.addOption({"frames", "Frames of the drag.", "n", "600"});
    parser.addOption({"reports", "Mouse reports per frame.", "n", "2"});
    parser.process(app);

    // Lives until main ends, because its directory is removed with it and the scene file may be
    // inside.
    QTemporaryDir tempDir;
    QString error;
    const QString path = BenchScene::sceneFromOptions(parser, tempDir.path(), &error);
    if (path.isEmpty()) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(error));
        return 1;
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);
    QQmlComponent component(&engine);
    component.setData("import Kinoset 1.0\nKinoset { createControls: true }", QUrl());
    // Declared after the engine, so the studio is destroyed before it.
    QScopedPointer<QObject> studio(component.create());
    if (!studio) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    studio->setProperty("sceneSource", QUrl::fromLocalFile(path));
    // Waits up to 120 s for the status to leave 1. The second check is still needed, since leaving
    // 1 does not mean success: a status other than 2 ends the run.
    if (!waitFor([&] { return studio->property("status").toInt() != 1; }, 120000)
        || studio->property("status").toInt() != 2) {
        std::fprintf(stderr, "the scene did not load\n");
        return 1;
    }
    QMetaObject::invokeMethod(studio.data(), "_loadScene", Q_ARG(QVariant, QVariant()));
    // Zero, negative or unreadable values are raised to 10 frames here and to one report below, so
    // the statistics have data to work on.
    const int frames = qMax(10, parser.value("frames").toInt());
    const int reports = qMax(1, parser.value("reports").toInt());
    // Runs before this program selects a node; the order matters, as the selection made below is
    // not undone.
    const QVector<double> camera = drag(engine, studio.data(), frames, reports);

    // A selected node: the first item of the set.
    const QVariantList nodeStates = studio->property("nodeStates").toList();
    QObject *item = nullptr;
    // Takes the first node whose name starts with "item_". Entries without a node state or a node
    // are passed over.
    for (const QVariant &value : nodeStates) {
        QObject *nodeState = value.value<QObject *>();
        QObject *node = nodeState ? nodeState->property("node").value<QObject *>() : nullptr;
        if (node && node->property("name").toString().startsWith("item_")) {
            item = node;
            break;
        }
    }
    if (!item) {
        std::fprintf(stderr, "no item node in the scene\n");
        return 1;
    }
    // The second drag repeats the same reports from x = 0, so the selection is what sets the two
    // results apart.
    studio->setProperty("selectedNode", QVariant::fromValue(item));
    const QVector<double> selected = drag(engine, studio.data(), frames, reports);

    std::printf("%d node states; %d frames of %d reports each\n", nodeStates.size(), frames, reports);
    print("camera drag", camera);
    print("node drag", selected);
    return 0;
}
