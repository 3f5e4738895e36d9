// State icons rendered in steps (the studio's iconsInSteps) while a window
// shows the studio's button panel and draws every frame (a turning square
// asks for the next frame each time), in one run:
//
// - per icon: on a small scene (9 node names) with control files of
//   500, 2,500 and 10,000 states (--counts) whose icons are all missing, the
//   time per icon over --icons icons after the first ten, beside the first
//   count's; the time per icon must not grow with the number of states;
// - first open: the benchmarks' large set (440 states, no control file and
//   no icons yet) from loadSettings until every icon file is there
//   (iconsRendered), with the window's frame rate meanwhile beside its frame
//   rate with nothing to render, and the size of the icons written.
//
//   kinoset-bench-icons [--counts 500,2500,10000] [--icons 100] [--rounds R] [--keep DIR]

#include "BenchScene.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

using BenchScene::median;
using BenchScene::waitFor;

const char windowQml[] =
    "import QtQuick 2.11\nimport Kinoset 1.0\n"
    "Item { width: 800; height: 450\n"
    "  property alias studio: studio\n"
    "  Kinoset { id: studio; controls: \"auto\"; iconsInSteps: true }\n"
    "  property alias panel: panel\n"
    "  KinosetControl { id: panel; anchors.fill: parent; kinoset: studio }\n"
    "  Rectangle { width: 40; height: 40; color: \"red\"\n"
    "    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }\n"
    "}\n";

// A window with a studio on `scene` and its panel, shown; null (the reason
// printed) when the scene does not load.
struct Window {
    QQuickView view;
    QObject *studio = nullptr;
    int frames = 0;

    bool open(const QString &scene, bool panel = true)
    {
        view.engine()->addImportPath(QStringLiteral(KINOSET_QML_DIR));
        HostServices::install(view.engine());
        QQmlComponent component(view.engine());
        component.setData(windowQml, QUrl());
        QQuickItem *root = qobject_cast<QQuickItem *>(component.create());
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        view.setContent(QUrl(), &component, root);
        view.resize(800, 450);
        view.show();
        QObject::connect(&view, &QQuickWindow::frameSwapped, [this] { ++frames; });
        studio = root->property("studio").value<QObject *>();
        if (!panel)
            root->property("panel").value<QQuickItem *>()->setProperty("kinoset", QVariant::fromValue<QObject *>(nullptr));
        studio->setProperty("sceneSource", QUrl::fromLocalFile(scene));
        if (!waitFor([&] { return studio->property("status").toInt() != 1; }, 600000)
            || studio->property("status").toInt() != 2) {
            std::fprintf(stderr, "the scene did not load: %s\n", qPrintable(studio->property("message").toString()));
            return false;
        }
        return true;
    }

    int iconsDone() const { return studio->property("iconsDone").toInt(); }

    // Frames per second over `ms` of doing nothing.
    double idleFps(int ms)
    {
        frames = 0;
        QElapsedTimer timer;
        timer.start();
        waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
        return frames * 1000.0 / (timer.nsecsElapsed() / 1e6);
    }
};

// A control file of `count` states without a track, each with a pose for
// every node name and no icon of its own: every icon is to be rendered.
bool writeStates(const QString &controlFile, int count, const QStringList &nodeNames)
{
    QJsonArray states;
    for (int i = 0; i < count; ++i) {
        QJsonObject poses;
        for (int n = 0; n < nodeNames.size(); ++n) {
            const double x = (i % 97) * 0.01 + n;
            poses.insert(nodeNames.at(n), QJsonObject {
                { "pos", QJsonObject { { "x", x }, { "y", 0.0 }, { "z", -x } } },
                { "rot", QJsonObject { { "x", 0.0 }, { "y", double(i % 360) }, { "z", 0.0 } } },
                { "scl", QJsonObject { { "x", 1.0 }, { "y", 1.0 }, { "z", 1.0 } } },
                { "op", 1.0 } });
        }
        const QString id = QStringLiteral("S%1").arg(i);
        states.append(QJsonObject { { "id", id }, { "name", id }, { "group", "root" }, { "track", "" },
                                    { "time", 0 }, { "order", id }, { "nodes", poses } });
    }
    QJsonArray nodes;
    for (const QString &name : nodeNames)
        nodes.append(QJsonObject { { "node", name }, { "local", false } });
    QDir().mkpath(QFileInfo(controlFile).absolutePath());
    QFile file(controlFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject { { "render", "" }, { "states", states }, { "nodes", nodes },
                                           { "transitions", QJsonArray() } }).toJson(QJsonDocument::Compact));
    return true;
}

QStringList nodeNamesOf(QObject *studio)
{
    QMetaObject::invokeMethod(studio, "_loadScene", Q_ARG(QVariant, QVariant(0)));
    const QJSValue entries = studio->property("info").value<QJSValue>().property(QStringLiteral("nodes"));
    QStringList names;
    for (int i = 0; i < entries.property(QStringLiteral("length")).toInt(); ++i) {
        const QString name = entries.property(i).property(QStringLiteral("node")).property(QStringLiteral("name"))
                                 .toString();
        if (!names.contains(name))
            names << name;
    }
    return names;
}

qint64 folderBytes(const QString &dir, int *files)
{
    qint64 bytes = 0;
    *files = 0;
    QDirIterator it(dir, { QStringLiteral("*.bmp") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++*files;
    }
    return bytes;
}

// The time per icon in ms over `icons` icons after the first ten, and the
// window's frame rate meanwhile.
bool perIcon(const QString &work, int count, int icons, bool panel, double *ms, double *fps)
{
    const QString scene = work + QStringLiteral("/linear%1/studio-scene.gltf").arg(count);
    QDir().mkpath(QFileInfo(scene).absolutePath());
    QString error;
    if (!BenchScene::write(scene, 80, 2, QStringLiteral("LINEAR"), &error)) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(error));
        return false;
    }
    QStringList names;
    {
        Window probe;
        if (!probe.open(scene))
            return false;
        names = nodeNamesOf(probe.studio);
    }
    if (!writeStates(scene + QStringLiteral(".data/control.json"), count, names))
        return false;
    Window window;
    if (!window.open(scene, panel))
        return false;
    QMetaObject::invokeMethod(window.studio, "loadSettings", Q_ARG(QVariant, QVariantMap()));
    if (!waitFor([&] { return window.iconsDone() >= 10; }, 600000))
        return false;
    window.frames = 0;
    QElapsedTimer timer;
    timer.start();
    const int start = window.iconsDone();
    if (!waitFor([&] { return window.iconsDone() >= start + icons; }, 600000))
        return false;
    const double elapsed = timer.nsecsElapsed() / 1e6;
    *ms = elapsed / (window.iconsDone() - start);
    *fps = window.frames * 1000.0 / elapsed;
    return true;
}

struct FirstOpen {
    double ms = 0, fps = 0, idleFps = 0, megabytes = 0;
    int states = 0, files = 0;
};

bool firstOpen(const QString &work, int round, FirstOpen *result)
{
    const QString scene = work + QStringLiteral("/large%1/studio-scene.gltf").arg(round);
    QDir().mkpath(QFileInfo(scene).absolutePath());
    QString error;
    if (!BenchScene::write(scene, BenchScene::defaultNodes, BenchScene::defaultTracks, QStringLiteral("LINEAR"),
                           &error)) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(error));
        return false;
    }
    Window window;
    if (!window.open(scene))
        return false;
    result->idleFps = window.idleFps(2000);
    window.frames = 0;
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(window.studio, "loadSettings", Q_ARG(QVariant, QVariantMap()));
    // loadSettings queues the icons: iconsTotal is 0 again once the last
    // one is there (iconsRendered).
    if (!waitFor([&] { return window.studio->property("iconsTotal").toInt() == 0; }, 600000))
        return false;
    result->ms = timer.nsecsElapsed() / 1e6;
    result->fps = window.frames * 1000.0 / result->ms;
    result->states = window.studio->property("info").value<QJSValue>().property(QStringLiteral("states"))
                         .property(QStringLiteral("length")).toInt();
    result->megabytes = folderBytes(work + QStringLiteral("/appdata"), &result->files) / 1e6;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ "counts", "Numbers of states for the time per icon.", "list", "500,2500,10000" });
    parser.addOption({ "icons", "Icons timed at each number of states.", "n", "100" });
    parser.addOption({ "rounds", "Rounds of the large set's first open.", "n", "1" });
    parser.addOption({ "keep", "Work in DIR and keep it.", "DIR" });
    parser.process(app);

    QTemporaryDir temporary;
    const QString work = parser.isSet("keep") ? QDir(parser.value("keep")).absolutePath() : temporary.path();
    const QString appData = work + QStringLiteral("/appdata");
    qputenv("KINOSET_APP_DATA_DIR", QFile::encodeName(appData));

    const int icons = qMax(1, parser.value("icons").toInt());
    for (int panel = 0; panel < 2; ++panel) {
        double first = 0;
        std::printf("time per icon, rendered in steps, %s (%d icons after the first ten):\n",
                    panel ? "the panel shown (a button per state drawn every frame)" : "no panel", icons);
        for (const QString &text : parser.value("counts").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            double ms = 0, fps = 0;
            if (!perIcon(work, text.toInt(), icons, panel, &ms, &fps)) {
                std::fprintf(stderr, "kinoset-bench-icons: the icons of %s states were not rendered\n",
                             qPrintable(text));
                return 1;
            }
            if (first == 0)
                first = ms;
            std::printf("  %6d states: %7.2f ms per icon, %.2f times the first's; window %.1f fps meanwhile\n",
                        text.toInt(), ms, ms / first, fps);
            std::fflush(stdout);
            QDir(appData).removeRecursively();
        }
    }

    QVector<double> times, fpsList, idleList;
    FirstOpen last;
    for (int round = 0; round < qMax(1, parser.value("rounds").toInt()); ++round) {
        QDir(appData).removeRecursively();
        if (!firstOpen(work, round, &last)) {
            std::fprintf(stderr, "kinoset-bench-icons: the large set's icons were not rendered\n");
            return 1;
        }
        times << last.ms;
        fpsList << last.fps;
        idleList << last.idleFps;
    }
    const double ms = median(times);
    std::printf("large set's first open (%d states, no icons yet) until every icon is there: %.0f ms "
                "(median of %d; target <= 10000, %s); %d icons, %.1f MB\n", last.states, ms, times.size(),
                ms <= 10000 ? "met" : "missed", last.files, last.megabytes);
    std::printf("  window meanwhile %.1f fps, with nothing to render %.1f fps: %.2f\n", median(fpsList),
                median(idleList), median(idleList) > 0 ? median(fpsList) / median(idleList) : 0.0);
    return 0;
}
