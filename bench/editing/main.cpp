// Times, on the benchmarks' large studio scene, in a window that shows the
// studio's button panel beside a 60 Hz frame (16.67 ms):
//   add      addState() on the current state,
//   remove   removeState() of that copy,
//   move     moveState(0, 1) and back,
//   relayout one change of the panel's size,
// beside the time to the next frame when nothing changed (frame) and the
// group building alone (updateInfo), which adding and removing run,
// each from the call to the next frame the window shows. Target: each under
// one frame.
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

void print(const char *what, const QVector<double> &values)
{
    std::printf("%-9s fastest %8.2f ms  median %8.2f ms  median/frame %6.3f  %s\n", what, fastest(values),
                median(values), median(values) / frame, median(values) < frame ? "met" : "missed");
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
    print("frame", idle);
    print("updateInfo", building);
    print("add", adds);
    print("remove", removes);
    print("move", moves);
    print("relayout", relayouts);
    return 0;
}
