// Times, on one large studio scene, in one run:
//   load    from setting the studio's sceneSource to the scene's status Ready,
//   build   the load of automatic mode (scan, node states, state records,
//           groups and controls: the studio's _loadScene),
//   change  one setState with transitions on the camera's group, from the
//           call to its return,
// and prints the fastest and median of each with the ratios to the load.
// Targets: build at most the load; one change under 1000/60/4 ms.
//
//   kinoset-bench-scan [--nodes N] [--tracks T] [--rounds R] [--changes C] [--steps] [--keep DIR] [file]
//
// Without a file it writes a studio-like scene of N nodes (default 2000) and
// T tracks (default 400) first: a camera with the tracks '1_to_2' and
// '2_to_3', and groups of boxes whose group node carries a chain of
// "_to_" tracks; one box in ten is named for an item and one per group for
// a screen, so about an eighth of the nodes are controllable.

#include "HostServices.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

struct Blob
{
    QByteArray data;
    QJsonArray views;
    QJsonArray accessors;

    int add(const QVector<float> &values, const char *type, int count, const QJsonArray &min = {},
            const QJsonArray &max = {})
    {
        const int offset = data.size();
        data.append(reinterpret_cast<const char *>(values.constData()), values.size() * int(sizeof(float)));
        views.append(QJsonObject{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
        QJsonObject accessor{{"bufferView", views.size() - 1}, {"componentType", 5126}, {"count", count},
                             {"type", type}};
        if (!min.isEmpty()) {
            accessor["min"] = min;
            accessor["max"] = max;
        }
        accessors.append(accessor);
        return accessors.size() - 1;
    }
};

// A track on one node: 30 keys over 2.9 s moving and turning it.
QJsonObject track(Blob &blob, int timeAccessor, int node, const QString &name, int seed)
{
    QVector<float> moves, turns;
    for (int k = 0; k < 30; ++k) {
        moves << float(k) * 0.1f << float(seed % 3) << float(seed % 5);
        const float half = qDegreesToRadians(float(k * 2 + seed)) / 2;
        turns << 0 << std::sin(half) << 0 << std::cos(half);
    }
    const QJsonArray samplers{
        QJsonObject{{"input", timeAccessor}, {"output", blob.add(moves, "VEC3", 30)}, {"interpolation", "LINEAR"}},
        QJsonObject{{"input", timeAccessor}, {"output", blob.add(turns, "VEC4", 30)}, {"interpolation", "LINEAR"}}};
    const QJsonArray channels{
        QJsonObject{{"sampler", 0}, {"target", QJsonObject{{"node", node}, {"path", "translation"}}}},
        QJsonObject{{"sampler", 1}, {"target", QJsonObject{{"node", node}, {"path", "rotation"}}}}};
    return QJsonObject{{"name", name}, {"samplers", samplers}, {"channels", channels}};
}

bool writeScene(const QString &path, int nodeCount, int trackCount)
{
    Blob blob;
    QVector<float> triangle{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int positions = blob.add(triangle, "VEC3", 3, {0, 0, 0}, {1, 1, 0});
    QVector<float> times;
    for (int k = 0; k < 30; ++k)
        times << k / 10.f;
    const int timeAccessor = blob.add(times, "SCALAR", 30, {0}, {2.9});

    QJsonArray materials{QJsonObject{{"name", "Box"}}, QJsonObject{{"name", "Screen"}}};
    QJsonArray meshes;
    for (int m = 0; m < materials.size(); ++m)
        meshes.append(QJsonObject{{"primitives", QJsonArray{QJsonObject{
                                       {"attributes", QJsonObject{{"POSITION", positions}}}, {"material", m}}}}});

    QJsonArray nodes, roots, animations;
    nodes.append(QJsonObject{{"name", "Camera"}, {"camera", 0}, {"translation", QJsonArray{0, 1.6, -10}}});
    roots.append(0);
    if (trackCount >= 2) {
        animations.append(track(blob, timeAccessor, 0, "1_to_2", 1));
        animations.append(track(blob, timeAccessor, 0, "2_to_3", 2));
    }
    const int groupCount = qMax(1, (nodeCount - 1) / 50);
    const int perGroup = qMax(1, (nodeCount - 1) / groupCount - 1);
    QVector<int> groupNodes;
    for (int g = 0; g < groupCount; ++g) {
        const int groupIndex = nodes.size();
        groupNodes << groupIndex;
        nodes.append(QJsonObject());
        QJsonArray children;
        for (int i = 0; i < perGroup && nodes.size() < nodeCount; ++i) {
            const QString name = i == 0 ? QString("screen_%1").arg(g)
                                        : i % 10 == 0 ? QString("item_%1_%2").arg(g).arg(i)
                                                      : QString("box_%1_%2").arg(g).arg(i);
            children.append(nodes.size());
            nodes.append(QJsonObject{{"name", name}, {"mesh", i == 0 ? 1 : 0},
                                     {"translation", QJsonArray{i % 7 * 2.0, i / 7 * 1.5, g * 3.0}}});
        }
        nodes[groupIndex] = QJsonObject{{"name", QString("group_%1").arg(g)}, {"children", children}};
        roots.append(groupIndex);
    }
    for (int t = animations.size(); t < trackCount; ++t) {
        const int g = t % groupCount;
        const int k = t / groupCount;
        animations.append(track(blob, timeAccessor, groupNodes.at(g),
                                QString("G%1_%2_to_G%1_%3").arg(g).arg(k).arg(k + 1), t));
    }

    const QString binName = QFileInfo(path).completeBaseName() + ".bin";
    QFile bin(QFileInfo(path).absoluteDir().absoluteFilePath(binName));
    if (!bin.open(QIODevice::WriteOnly) || bin.write(blob.data) != blob.data.size())
        return false;
    QJsonObject perspective{{"yfov", 0.7}, {"aspectRatio", 16.0 / 9}, {"znear", 0.1}, {"zfar", 500}};
    QJsonArray cameras;
    cameras.append(QJsonObject{{"type", "perspective"}, {"perspective", perspective}});
    const QJsonObject doc{
        {"asset", QJsonObject{{"version", "2.0"}, {"generator", "kinoset-bench-scan"}}},
        {"scene", 0},
        {"scenes", QJsonArray{QJsonObject{{"nodes", roots}}}},
        {"nodes", nodes},
        {"cameras", cameras},
        {"meshes", meshes},
        {"materials", materials},
        {"animations", animations},
        {"buffers", QJsonArray{QJsonObject{{"byteLength", blob.data.size()}, {"uri", binName}}}},
        {"bufferViews", blob.views},
        {"accessors", blob.accessors},
    };
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(doc).toJson(QJsonDocument::Compact)) > 0;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double fastest(const QVector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

// Runs the event loop until check() holds or the time is out.
bool waitFor(const std::function<bool()> &check, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!check()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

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
    std::printf("%-8s fastest %9.2f ms  median %9.2f ms  median/load %6.3f\n", what, fastest(values),
                median(values), median(values) / load);
}

} // namespace

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"nodes", "Nodes of the generated scene.", "n", "2000"});
    parser.addOption({"tracks", "Tracks of the generated scene.", "n", "400"});
    parser.addOption({"rounds", "Studios made, loaded and built.", "n", "5"});
    parser.addOption({"changes", "State changes timed per round.", "n", "10"});
    parser.addOption({"keep", "Write the generated scene into this folder.", "dir"});
    parser.addOption({"steps", "Time the four steps of the building one by one (loadStates, updateNodes, "
                               "updateInfoStates, updateInfo) instead of the studio's _loadScene."});
    parser.addPositionalArgument("file", "A scene file to use instead of a generated one.");
    parser.process(app);

    QTemporaryDir tempDir;
    QString path = parser.positionalArguments().value(0);
    if (path.isEmpty()) {
        const QString dir = parser.isSet("keep") ? parser.value("keep") : tempDir.path();
        QDir().mkpath(dir);
        path = QDir(dir).absoluteFilePath("studio-scene.gltf");
        if (!writeScene(path, parser.value("nodes").toInt(), parser.value("tracks").toInt())) {
            std::fprintf(stderr, "can't write %s\n", qPrintable(path));
            return 1;
        }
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

    const int rounds = qMax(1, parser.value("rounds").toInt());
    const int changes = qMax(1, parser.value("changes").toInt());
    QVector<double> loads, builds, stateChanges;
    int nodeEntries = 0, states = 0, groups = 0;
    for (int round = 0; round < rounds; ++round) {
        QScopedPointer<QObject> studio(component.create());
        if (!studio) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        studio->setProperty("sceneSource", QUrl::fromLocalFile(path));
        if (!waitFor([&] { return studio->property("status").toInt() != 1; }, 120000)
            || studio->property("status").toInt() != 2) {
            std::fprintf(stderr, "the scene did not load: %s\n", qPrintable(studio->property("message").toString()));
            return 1;
        }
        loads << timer.nsecsElapsed() / 1e6;

        timer.restart();
        if (parser.isSet("steps")) {
            for (const char *step : {"loadStates", "updateNodes", "updateInfoStates", "updateInfo"}) {
                QElapsedTimer t;
                t.start();
                call(studio.data(), step);
                std::printf("  %s %.1f ms\n", step, t.nsecsElapsed() / 1e6);
            }
        } else {
            call(studio.data(), "_loadScene", QVariant(), QVariant(), 1);
        }
        builds << timer.nsecsElapsed() / 1e6;

        const QVariantMap info = studio->property("info").toMap();
        nodeEntries = info.value("nodes").toList().size();
        states = info.value("states").toList().size();
        const QVariantMap stateGroups = studio->property("stateGroups").toMap();
        groups = stateGroups.size();
        QObject *cameraGroup = stateGroups.value("Camera").value<QObject *>();
        if (!cameraGroup) {
            std::fprintf(stderr, "no group 'Camera' after the building\n");
            return 1;
        }
        const QStringList cycle{"2", "3", "2", "1"};
        for (int c = 0; c < changes; ++c) {
            timer.restart();
            call(cameraGroup, "setState", cycle.at(c % cycle.size()), true, 2);
            stateChanges << timer.nsecsElapsed() / 1e6;
            if (!waitFor([&] { return !cameraGroup->property("hasRunningTransition").toBool(); }, 20000)) {
                std::fprintf(stderr, "the change did not run out\n");
                return 1;
            }
        }
        if (cameraGroup->property("state").toString() != cycle.at((changes - 1) % cycle.size())) {
            std::fprintf(stderr, "the camera's group is not in the last state asked for\n");
            return 1;
        }
    }

    std::printf("scene %s: %d node entries, %d states, %d sub-groups; %d rounds, %d changes each\n",
                qPrintable(QFileInfo(path).fileName()), nodeEntries, states, groups, rounds, changes);
    const double load = median(loads);
    print("load", loads, load);
    print("build", builds, load);
    print("change", stateChanges, load);
    std::printf("targets: build/load <= 1 (%s), change < %.2f ms (%s)\n", median(builds) <= load ? "met" : "missed",
                1000.0 / 60 / 4, median(stateChanges) < 1000.0 / 60 / 4 ? "met" : "missed");
    return 0;
}
