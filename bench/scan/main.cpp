// Times, on the benchmarks' two generated studio scenes (the large one and
// one of a realistic size) in one run:
//   load    from setting the studio's sceneSource to the scene's status Ready,
//   build   the load of automatic mode (scan, node states, state records,
//           groups and controls: the studio's _loadScene),
//   change  one setState with transitions on the camera's group, from the
//           call to its return,
// and prints the fastest and median of each, build / load and change / a
// 60 Hz frame. Targets: build / load <= 1.5, change / frame <= 0.15.
// Beside them, on a scene of its own loaded from the same file, it times a
// bare walk of the scene that reads only what the scan has to read of each
// node (name, model, material name, tracks, children) through the scene
// module's interface: the floor of any scan of that scene.
//
//   kinoset-bench-scan [--nodes N] [--tracks T] [--rounds R] [--changes C] [--steps] [--keep DIR] [file]
//   kinoset-bench-scan --linear 360,5800 [--rounds R] [--keep DIR]
//
// With --nodes, --tracks or a file it measures that one scene instead. With
// --linear it times the building's steps per state on generated scenes of
// those track counts (400 and 5,840 states by default) and prints the
// growth of the time per state.

#include "BenchScene.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using BenchScene::fastest;
using BenchScene::median;
using BenchScene::waitFor;

// Runs the event loop until check() holds or the time is out.
QVariant call(QObject *object, const char *method, const QVariant &a = QVariant(), const QVariant &b = QVariant(),
              int arguments = 0)
{
    QVariant result;
    bool ok = false;
    if (arguments == 0)
        ok = QMetaObject::invokeMethod(object, method, Q_RETURN_ARG(QVariant, result));
    else if (arguments == 1)
        ok = QMetaObject::invokeMethod(object, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    else
        ok = QMetaObject::invokeMethod(object, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b));
    if (!ok)
        std::fprintf(stderr, "can't call %s\n", method);
    return result;
}

void print(const char *what, const QVector<double> &values, double load)
{
    std::printf("  %-8s fastest %9.2f ms  median %9.2f ms  median/load %6.3f  median/frame %6.3f\n", what,
                fastest(values), median(values), median(values) / load, median(values) / BenchScene::frameMs);
}

struct Figures {
    QVector<double> loads, builds, changes, walks;
    int nodeEntries = 0, states = 0, groups = 0;
};

// The bare walk, on a scene loaded for it alone: the first reads of a
// scene's nodes cost more than later ones, as they do for the studio's scan.
double walk(QQmlComponent &walker, const QString &path)
{
    QScopedPointer<QObject> scene(walker.create());
    if (!scene) {
        std::fprintf(stderr, "%s\n", qPrintable(walker.errorString()));
        return -1;
    }
    if (BenchScene::timeLoad(scene.data(), "source", path) < 0)
        return -1;
    // What the studio of the round left behind is not collected during the
    // walk.
    walker.engine()->collectGarbage();
    QElapsedTimer timer;
    timer.start();
    const QVariant count = call(scene.data(), "walk");
    const double ms = timer.nsecsElapsed() / 1e6;
    return count.toInt() > 0 ? ms : -1;
}

// Rounds of: a new studio, its scene loaded, built, and changes timed; then
// the bare walk.
bool measure(QQmlComponent &component, QQmlComponent &walker, const QString &path, int rounds, int changes,
             bool steps, Figures *figures)
{
    for (int round = 0; round < rounds; ++round) {
        QScopedPointer<QObject> studio(component.create());
        if (!studio) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        const double loaded = BenchScene::timeLoad(studio.data(), "sceneSource", path);
        if (loaded < 0)
            return false;
        figures->loads << loaded;

        QElapsedTimer timer;
        timer.start();
        if (steps) {
            for (const char *step : {"loadStates", "updateNodes", "updateInfoStates", "updateInfo"}) {
                QElapsedTimer t;
                t.start();
                call(studio.data(), step);
                std::printf("  %s %.1f ms\n", step, t.nsecsElapsed() / 1e6);
            }
        } else {
            call(studio.data(), "_loadScene", QVariant(), QVariant(), 1);
        }
        figures->builds << timer.nsecsElapsed() / 1e6;

        const QVariantMap info = studio->property("info").toMap();
        figures->nodeEntries = info.value("nodes").toList().size();
        figures->states = info.value("states").toList().size();
        const QVariantMap stateGroups = studio->property("stateGroups").toMap();
        figures->groups = stateGroups.size();
        QObject *cameraGroup = stateGroups.value("Camera").value<QObject *>();
        if (!cameraGroup) {
            std::fprintf(stderr, "no group 'Camera' after the building\n");
            return false;
        }
        const QStringList cycle{"2", "3", "2", "1"};
        for (int c = 0; c < changes; ++c) {
            timer.restart();
            call(cameraGroup, "setState", cycle.at(c % cycle.size()), true, 2);
            figures->changes << timer.nsecsElapsed() / 1e6;
            if (!waitFor([&] { return !cameraGroup->property("hasRunningTransition").toBool(); }, 20000)) {
                std::fprintf(stderr, "the change did not run out\n");
                return false;
            }
        }
        if (cameraGroup->property("state").toString() != cycle.at((changes - 1) % cycle.size())) {
            std::fprintf(stderr, "the camera's group is not in the last state asked for\n");
            return false;
        }
        studio.reset();
        const double walked = walk(walker, path);
        if (walked < 0) {
            std::fprintf(stderr, "the bare walk found no nodes\n");
            return false;
        }
        figures->walks << walked;
    }
    return true;
}

// The building's growth with the number of states: per scene (one per
// track count, the generated scene's nodes as by default), rounds of a new
// studio loaded and its four steps timed one by one; prints the median time
// per state of each step and of the whole, and the whole's time per state
// at the last size over that at the first (target <= 1.3).
int measureLinear(QQmlComponent &component, const QString &dir, const QString &counts, int rounds)
{
    const char *const steps[] = {"loadStates", "updateNodes", "updateInfoStates", "updateInfo"};
    const int stepCount = 4;
    QVector<double> perState;
    std::printf("building per state, %d rounds (medians, ms per state)\n", rounds);
    std::printf("  %7s %7s %11s %11s %16s %11s %11s\n", "tracks", "states", "loadStates", "updateNodes",
                "updateInfoStates", "updateInfo", "building");
    for (const QString &count : counts.split(',', Qt::SkipEmptyParts)) {
        const int tracks = count.toInt();
        QString error;
        const QString sceneDir = dir + "/tracks-" + QString::number(tracks);
        QDir().mkpath(sceneDir);
        const QString path = BenchScene::sceneFile(QString(), sceneDir, BenchScene::defaultNodes, tracks,
                                                   QStringLiteral("LINEAR"), &error);
        if (path.isEmpty()) {
            std::fprintf(stderr, "can't write %s\n", qPrintable(error));
            return 1;
        }
        QVector<QVector<double>> times(stepCount + 1);
        int states = 0;
        for (int round = 0; round < rounds; ++round) {
            QScopedPointer<QObject> studio(component.create());
            if (!studio || BenchScene::timeLoad(studio.data(), "sceneSource", path) < 0)
                return 1;
            component.engine()->collectGarbage();
            double whole = 0;
            for (int s = 0; s < stepCount; ++s) {
                QElapsedTimer timer;
                timer.start();
                call(studio.data(), steps[s]);
                const double ms = timer.nsecsElapsed() / 1e6;
                times[s] << ms;
                whole += ms;
            }
            times[stepCount] << whole;
            states = studio->property("info").toMap().value("states").toList().size();
        }
        if (states == 0) {
            std::fprintf(stderr, "no states built from %d tracks\n", tracks);
            return 1;
        }
        std::printf("  %7d %7d", tracks, states);
        const int widths[] = {11, 11, 16, 11, 11};
        for (int s = 0; s <= stepCount; ++s)
            std::printf(" %*.4f", widths[s], median(times[s]) / states);
        std::printf("   (building %.1f ms)\n", median(times[stepCount]));
        perState << median(times[stepCount]) / states;
    }
    if (perState.size() >= 2) {
        const double ratio = perState.last() / perState.first();
        std::printf("  building time per state, last size / first: %.2f (target <= 1.3, %s)\n", ratio,
                    ratio <= 1.3 ? "met" : "missed");
    }
    return 0;
}

// Reads of each node what the scan reads, and nothing else.
const char *const walkerSource = R"(import Scene3D 1.0
Scene {
    id: scene
    function walk() {
        var count = 0
        function visit(parent) {
            var children = parent.children
            var n = children.length
            for (var i = 0; i < n; ++i) {
                var node = children[i]
                visit(node)
                var name = node.name
                var model = node.model
                var material = model ? model.material : null
                var materialName = material ? material.name : ""
                var tracks = node.animationTracks
                var t = tracks.length
                for (var j = 0; j < t; ++j) {
                    var track = tracks[j]
                    var trackName = track.name
                    var duration = track.duration
                }
                ++count
            }
        }
        visit(scene)
        return count
    }
}
)";

} // namespace

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"nodes", "Nodes of one generated scene instead of the two sets.", "n"});
    parser.addOption({"tracks", "Tracks of one generated scene instead of the two sets.", "n"});
    parser.addOption({"rounds", "Studios made, loaded and built.", "n", "5"});
    parser.addOption({"changes", "State changes timed per round.", "n", "10"});
    parser.addOption({"keep", "Write the generated scenes into this folder.", "dir"});
    parser.addOption({"steps", "Time the four steps of the building one by one (loadStates, updateNodes, "
                               "updateInfoStates, updateInfo) instead of the studio's _loadScene."});
    parser.addOption({"linear", "Time the building per state on generated scenes of these track counts "
                                "(360,5800: 400 and 5,840 states) instead.", "tracks,...", "360,5800"});
    parser.addPositionalArgument("file", "A scene file to use instead of the generated ones.");
    parser.process(app);

    QVector<BenchScene::Set> sets;
    const QString given = parser.positionalArguments().value(0);
    if (!given.isEmpty() || parser.isSet("nodes") || parser.isSet("tracks")) {
        sets << BenchScene::Set { given.isEmpty() ? "generated" : "given",
                                  parser.isSet("nodes") ? parser.value("nodes").toInt() : BenchScene::defaultNodes,
                                  parser.isSet("tracks") ? parser.value("tracks").toInt() : BenchScene::defaultTracks };
    } else {
        sets << BenchScene::largeSet << BenchScene::realisticSet;
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);
    QQmlComponent component(&engine);
    component.setData("import Kinoset 1.0\nKinoset { createControls: true }", QUrl());
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    QQmlComponent walker(&engine);
    walker.setData(walkerSource, QUrl());
    if (walker.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(walker.errorString()));
        return 1;
    }

    const int rounds = qMax(1, parser.value("rounds").toInt());
    const int changes = qMax(1, parser.value("changes").toInt());
    QTemporaryDir tempDir;
    if (parser.isSet("linear")) {
        return measureLinear(component, parser.isSet("keep") ? parser.value("keep") : tempDir.path(),
                             parser.value("linear"), rounds);
    }
    for (const BenchScene::Set &set : sets) {
        const QString dir = (parser.isSet("keep") ? parser.value("keep") : tempDir.path()) + "/" + set.name;
        QDir().mkpath(dir);
        QString error;
        const QString path = BenchScene::sceneFile(given, dir, set.nodes, set.tracks, QStringLiteral("LINEAR"),
                                                   &error);
        if (path.isEmpty()) {
            std::fprintf(stderr, "can't write %s\n", qPrintable(error));
            return 1;
        }
        Figures figures;
        if (!measure(component, walker, path, rounds, changes, parser.isSet("steps"), &figures))
            return 1;
        std::printf("%s set (%s): %d node entries, %d states, %d sub-groups; %d rounds, %d changes each\n",
                    set.name, qPrintable(QFileInfo(path).fileName()), figures.nodeEntries, figures.states,
                    figures.groups, rounds, changes);
        const double load = median(figures.loads);
        print("load", figures.loads, load);
        print("build", figures.builds, load);
        print("change", figures.changes, load);
        print("walk", figures.walks, load);
        const double buildRatio = median(figures.builds) / load;
        const double changeRatio = median(figures.changes) / BenchScene::frameMs;
        std::printf("  scan + building / scene load %.2f (target <= 1.5, %s); one setState with transitions / "
                    "60 Hz frame %.3f (target <= 0.15, %s)\n", buildRatio, buildRatio <= 1.5 ? "met" : "missed",
                    changeRatio, changeRatio <= 0.15 ? "met" : "missed");
        std::printf("  floor of the scan: bare walk of the scene / scene load %.2f\n",
                    median(figures.walks) / load);
    }
    return 0;
}
