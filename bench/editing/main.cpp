// Times, on the benchmarks' large studio scene, in a window that shows the
// studio's button panel:
//   add      addState() on the current state,
//   remove   removeState() of that copy,
//   move     moveState(0, 1) and back,
//   relayout one change of the panel's size,
// beside the bare frame, the time to the next frame when nothing changed,
// and the whole group building alone (updateInfo, call to return), each
// from the call to the next frame the window shows. Targets: an edit within
// two bare frames, a relayout within one 60 Hz frame. Then the script text
// each edit makes, which decides how often the engine's collector, whose
// run over the large set's heap takes longer than a frame, stops an edit.
//
//   kinoset-bench-editing [--nodes N] [--tracks T] [--rounds R] [file]

#include "BenchScene.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <private/qv4engine_p.h>
#include <private/qv4mm_p.h>

#include <cstdio>
#include <functional>

namespace {

using BenchScene::fastest;
using BenchScene::median;
using BenchScene::waitFor;

const double frame = 1000.0 / 60;

// Runs `work`, then waits for the next frame the window swaps; the time
// from the call to that frame, in ms.
double toNextFrame(QQuickView &view, const std::function<void()> &work)
{
    bool swapped = false;
    QMetaObject::Connection connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    work();
    view.update();
    waitFor([&] { return swapped; }, 20000);
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return ms;
}

// The engine's collector: the text that script strings hold is counted
// apart from its heap, and a collection of the whole heap runs whenever that
// count passes its limit. On a large set one collection takes longer than
// a frame, so what an edit adds to the count decides how often an edit
// waits for one.
struct Collector
{
    QV4::MemoryManager *memory;
    // Bytes of string text `work` allocates, with collections held off.
    qint64 textOf(const std::function<void()> &work)
    {
        const bool blocked = memory->gcBlocked;
        const std::size_t limit = memory->unmanagedHeapSizeGCLimit;
        memory->gcBlocked = true;
        const qint64 before = qint64(memory->unmanagedHeapSize);
        work();
        const qint64 after = qint64(memory->unmanagedHeapSize);
        memory->gcBlocked = blocked;
        // A held-off collection still raises the limit as if it had run.
        memory->unmanagedHeapSizeGCLimit = limit;
        return after - before;
    }
};

// `bare`: the median of the bare frames. The edits' target is two bare
// frames (the next frame but one at most); relayout's, one 60 Hz frame.
enum Target { None, BareFrames, Frames };

void print(const char *what, const QVector<double> &values, double bare, Target kind, double target)
{
    const double m = median(values);
    std::printf("%-10s fastest %7.2f ms  median %7.2f ms  / 60 Hz frame %5.2f  / bare frame %5.2f", what,
                fastest(values), m, m / frame, bare > 0 ? m / bare : 0);
    if (kind != None)
        std::printf("  %s (<= %g %s)", (kind == BareFrames ? m / bare : m / frame) <= target ? "met" : "missed",
                    target, kind == BareFrames ? "bare frames" : "60 Hz frame");
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    BenchScene::addSceneOptions(&parser);
    parser.addOption({"rounds", "Edits of each kind timed.", "n", "5"});
    parser.process(app);

    QTemporaryDir tempDir;
    QString error;
    const QString path = BenchScene::sceneFromOptions(parser, tempDir.path(), &error);
    if (path.isEmpty()) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(error));
        return 1;
    }

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(view.engine());
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.11\nimport Kinoset 1.0\n"
                      "Item { width: 800; height: 450\n"
                      "  property alias studio: studio\n  property alias panel: panel\n"
                      "  Kinoset { id: studio; controls: \"auto\" }\n"
                      "  KinosetControl { id: panel; anchors.fill: parent; kinoset: studio; enableEditing: true }\n"
                      "}\n", QUrl());
    QQuickItem *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.resize(800, 450);
    view.show();
    QObject *studio = root->property("studio").value<QObject *>();
    QQuickItem *panel = root->property("panel").value<QQuickItem *>();
    studio->setProperty("sceneSource", QUrl::fromLocalFile(path));
    if (!waitFor([&] { return studio->property("status").toInt() != 1; }, 120000)
        || studio->property("status").toInt() != 2) {
        std::fprintf(stderr, "the scene did not load: %s\n", qPrintable(studio->property("message").toString()));
        return 1;
    }
    QElapsedTimer loadTimer;
    loadTimer.start();
    QMetaObject::invokeMethod(studio, "loadSettings", Q_ARG(QVariant, QVariantMap()));
    std::printf("loadSettings with icons rendered: %.0f ms\n", loadTimer.nsecsElapsed() / 1e6);
    // Start from a state of the camera's group, shown by its own button.
    QMetaObject::invokeMethod(studio, "setCurrentState", Q_ARG(QVariant, QStringLiteral("2")));
    toNextFrame(view, [] {});

    const int rounds = qMax(1, parser.value("rounds").toInt());
    QVector<double> adds, removes, moves, relayouts, idle, building;
    for (int round = 0; round < rounds; ++round) {
        idle << toNextFrame(view, [] {});
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(studio, "updateInfo");
        building << timer.nsecsElapsed() / 1e6;
    }
    for (int round = 0; round < rounds; ++round) {
        adds << toNextFrame(view, [&] { QMetaObject::invokeMethod(studio, "addState"); });
        removes << toNextFrame(view, [&] { QMetaObject::invokeMethod(studio, "removeState"); });
        QMetaObject::invokeMethod(studio, "setCurrentState", Q_ARG(QVariant, QStringLiteral("2")));
        moves << toNextFrame(view, [&] {
            QMetaObject::invokeMethod(studio, "moveState", Q_ARG(QVariant, 0), Q_ARG(QVariant, 1));
        });
        moves << toNextFrame(view, [&] {
            QMetaObject::invokeMethod(studio, "moveState", Q_ARG(QVariant, 1), Q_ARG(QVariant, 0));
        });
        relayouts << toNextFrame(view, [&] { panel->setWidth(round % 2 ? 800 : 700); });
    }
    const QVariantList states = studio->property("info").toMap().value("states").toList();
    std::printf("scene %s: %d states, %d controls; %d rounds\n", qPrintable(QFileInfo(path).fileName()),
                states.size(), panel->property("count").toInt(), rounds);
    const double bare = median(idle);
    print("frame", idle, bare, None, 0);
    print("updateInfo", building, bare, None, 0);
    print("add", adds, bare, BareFrames, 2);
    print("remove", removes, bare, BareFrames, 2);
    print("move", moves, bare, BareFrames, 2);
    print("relayout", relayouts, bare, Frames, 1);

    Collector collector{view.engine()->handle()->memoryManager};
    std::printf("string text per edit (the collector runs each %.0f KB; %.0f KB held now)\n",
                collector.memory->unmanagedHeapSizeGCLimit / 1024.0, collector.memory->unmanagedHeapSize / 1024.0);
    const auto text = [&](const char *what, const std::function<void()> &work) {
        std::printf("  %-9s %8.1f KB\n", what, collector.textOf([&] { toNextFrame(view, work); }) / 1024.0);
    };
    text("frame", [] {});
    text("updateInfo", [&] { QMetaObject::invokeMethod(studio, "updateInfo"); });
    text("add", [&] { QMetaObject::invokeMethod(studio, "addState"); });
    text("remove", [&] { QMetaObject::invokeMethod(studio, "removeState"); });
    QMetaObject::invokeMethod(studio, "setCurrentState", Q_ARG(QVariant, QStringLiteral("2")));
    text("move", [&] { QMetaObject::invokeMethod(studio, "moveState", Q_ARG(QVariant, 0), Q_ARG(QVariant, 1)); });
    text("relayout", [&] { panel->setWidth(750); });
    return 0;
}

