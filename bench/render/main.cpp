// Frames per second of a SceneView rendering a set at 1920 x 1080 and of an
// empty QQuickView of the same size, measured in turns in one run, and the
// ratio of the two.
//
//   kinoset-bench-render [--seconds S] [--rounds R] [--aliased] [--scene FILE]

#include "FrameRate.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QVariantMap>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <ctime>

static double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

static double lowest(const QVector<double> &values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

static double highest(const QVector<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

using BenchFrames::spin;
using Measure = BenchFrames::Count;

// Frames per second the window swaps over `ms`, after a short warm-up. The
// window is shown for the time of the measurement only, so that the two
// windows never share the machine.
static Measure measure(QQuickView *view, int ms)
{
    view->show();
    const Measure result = BenchFrames::count(view, ms, 300);
    view->hide();
    return result;
}

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds per measurement (default 1)."),
                                     QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Rounds of both measurements (default 7)."),
                                    QStringLiteral("R"), QStringLiteral("7"));
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("Scene file (default: the example set)."),
                                   QStringLiteral("FILE"), QStringLiteral(KINOSET_EXAMPLE_SCENE));
    const QCommandLineOption aliased(QStringLiteral("aliased"), QStringLiteral("Render without antialiasing."));
    parser.addOptions({ seconds, rounds, scene, aliased });
    parser.process(app);
    const double duration = qMax(0.2, parser.value(seconds).toDouble());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);

    QQuickView sceneWindow(&engine, nullptr);
    sceneWindow.setResizeMode(QQuickView::SizeRootObjectToView);
    sceneWindow.resize(1920, 1080);
    sceneWindow.setInitialProperties({ { QStringLiteral("sceneSource"), QUrl::fromLocalFile(parser.value(scene)) },
                                       { QStringLiteral("antialiasing"), !parser.isSet(aliased) } });
    sceneWindow.setSource(QUrl(QStringLiteral("qrc:/bench/SceneBench.qml")));
    QQuickItem *root = sceneWindow.rootObject();
    if (!root) {
        std::fprintf(stderr, "kinoset-bench-render: cannot create the scene view\n");
        return 1;
    }
    QElapsedTimer loading;
    loading.start();
    while (!root->property("ready").toBool() && !root->property("failed").toBool() && loading.elapsed() < 120000)
        spin(20);
    if (!root->property("ready").toBool()) {
        std::fprintf(stderr, "kinoset-bench-render: the scene did not load: %s\n",
                     qPrintable(root->property("message").toString()));
        return 1;
    }

    QQuickView emptyWindow(&engine, nullptr);
    emptyWindow.resize(1920, 1080);
    emptyWindow.setSource(QUrl(QStringLiteral("qrc:/bench/EmptyBench.qml")));

    // Rounds of one measurement of each, the ratio taken within a round, so
    // that a change in the machine's load between rounds does not move it.
    const int roundCount = qMax(1, parser.value(rounds).toInt());
    const int ms = int(duration * 1000);
    QVector<double> sceneFps, emptyFps, ratios, sceneCpu, emptyCpu, warpFps, warpCosts;
    // The lens warp of a wide broadcast lens (the simulated head's widest).
    const QVariantMap lens{ { QStringLiteral("k1"), -0.12 }, { QStringLiteral("k2"), 0.04 } };
    for (int round = 0; round < roundCount; ++round) {
        root->setProperty("lensTerms", lens);
        const Measure warped = measure(&sceneWindow, ms);
        root->setProperty("lensTerms", QVariantMap());
        const Measure withScene = measure(&sceneWindow, ms);
        warpFps << warped.fps;
        warpCosts << (warped.fps > 0 && withScene.fps > 0 ? 1000.0 / warped.fps - 1000.0 / withScene.fps : 0.0);
        const Measure empty = measure(&emptyWindow, ms);
        sceneFps << withScene.fps;
        emptyFps << empty.fps;
        sceneCpu << withScene.cpuPerFrame;
        emptyCpu << empty.cpuPerFrame;
        ratios << (empty.fps > 0 ? withScene.fps / empty.fps : 0.0);
    }
    const QString name = QFileInfo(parser.value(scene)).fileName();
    const char *mode = parser.isSet(aliased) ? "aliased" : "antialiasing";
    std::printf("%d rounds of %.1f s each; median (lowest .. highest)\n", roundCount, duration);
    std::printf("SceneView, %s at 1920x1080 (%s): %.1f fps (%.1f .. %.1f), %.1f ms processor time a frame\n",
                qPrintable(name), mode, median(sceneFps), lowest(sceneFps), highest(sceneFps), median(sceneCpu));
    std::printf("empty QQuickView at 1920x1080: %.1f fps (%.1f .. %.1f), %.1f ms processor time a frame\n",
                median(emptyFps), lowest(emptyFps), highest(emptyFps), median(emptyCpu));
    std::printf("ratio view fps / empty view fps (%s): %.3f (%.3f .. %.3f)   (target >= 0.5)\n", mode,
                median(ratios), lowest(ratios), highest(ratios));
    std::printf("SceneView with the lens warp (k1 -0.12, k2 0.04): %.1f fps (%.1f .. %.1f); the warp costs %.2f ms a frame"
                " (%.2f .. %.2f)   (target <= 1 ms)\n",
                median(warpFps), lowest(warpFps), highest(warpFps), median(warpCosts), lowest(warpCosts),
                highest(warpCosts));
    return 0;
}
