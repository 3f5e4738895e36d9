// Frames per second of a SceneView rendering a set at 1920 x 1080 and of an
// empty QQuickView of the same size, measured in turns in one run, and the
// ratio of the two; the same with the lens warp, and with the warp's enlarged
// framebuffer drawn without it (its floor).
//
//   kinoset-bench-render [--seconds S] [--rounds R] [--aliased] [--scene FILE]

#include "FrameRate.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGTextureProvider>
#include <QSGTexture>
#include <QVariantMap>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cmath>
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

// Where a frame of the window spends its time, measured on the render
// thread with the pipeline drained (glFinish) at each step, so that
// llvmpipe's deferred work lands in the step that issued it: the view's
// own render into its framebuffer (between the start of the window's
// frame and the start of its render pass), the window's render pass (the
// scene graph's draw of the view's texture: the plain copy, the edge pass
// or the warp's mesh) and the swap. Only while `on`: the draining slows
// the frames it times.
struct Stages {
    std::atomic<bool> on { false };
    std::atomic<qint64> frameStart { 0 }, passStart { 0 }, passEnd { 0 };
    std::atomic<qint64> render { 0 }, pass { 0 }, swap { 0 };
    std::atomic<int> frames { 0 };
    QElapsedTimer clock;

    void reset()
    {
        render = pass = swap = 0;
        frames = 0;
        frameStart = passStart = passEnd = 0;
    }
    static void finish()
    {
        if (QOpenGLContext *context = QOpenGLContext::currentContext())
            context->functions()->glFinish();
    }
    void install(QQuickWindow *window)
    {
        clock.start();
        QObject::connect(window, &QQuickWindow::beforeRendering, window, [this] {
            if (!on)
                return;
            finish();
            frameStart = clock.nsecsElapsed();
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::beforeRenderPassRecording, window, [this] {
            if (!on || !frameStart)
                return;
            finish();
            passStart = clock.nsecsElapsed();
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::afterRenderPassRecording, window, [this] {
            if (!on || !passStart)
                return;
            finish();
            passEnd = clock.nsecsElapsed();
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (!on || !passEnd)
                return;
            const qint64 now = clock.nsecsElapsed();
            render += passStart - frameStart;
            pass += passEnd - passStart;
            swap += now - passEnd;
            ++frames;
            frameStart = passStart = passEnd = 0;
        }, Qt::DirectConnection);
    }
};

struct StageTimes {
    double render = 0, pass = 0, swap = 0;
};

static StageTimes timeStages(QQuickView *view, Stages *stages, int ms)
{
    stages->reset();
    stages->on = true;
    view->show();
    BenchFrames::count(view, ms, 300);
    view->hide();
    stages->on = false;
    StageTimes times;
    const int frames = stages->frames;
    if (frames > 0) {
        times.render = stages->render / 1e6 / frames;
        times.pass = stages->pass / 1e6 / frames;
        times.swap = stages->swap / 1e6 / frames;
    }
    return times;
}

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
    const QCommandLineOption stagesOption(QStringLiteral("stages"),
                                          QStringLiteral("Also time each step of a frame on the render thread."));
    parser.addOptions({ seconds, rounds, scene, aliased, stagesOption });
    parser.process(app);
    const double duration = qMax(0.2, parser.value(seconds).toDouble());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);

    // Before the window, which may still render while it goes.
    Stages stages;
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
    QVector<double> sceneFps, emptyFps, ratios, sceneCpu, emptyCpu, warpFps, warpCosts, floorFps, floorCosts,
        passCosts, warpCpu, floorCpu;
    // The lens warp of a wide broadcast lens (the simulated head's widest).
    const QVariantMap lens{ { QStringLiteral("k1"), -0.12 }, { QStringLiteral("k2"), 0.04 } };
    // The warped view's framebuffer (its texture provider), read where the
    // window renders.
    std::atomic<int> framebufferWidth(0), framebufferHeight(0);
    QObject::connect(&sceneWindow, &QQuickWindow::afterRendering, root, [root, &framebufferWidth,
                                                                          &framebufferHeight] {
        QSGTextureProvider *provider = root->textureProvider();
        if (provider && provider->texture()) {
            framebufferWidth = provider->texture()->textureSize().width();
            framebufferHeight = provider->texture()->textureSize().height();
        }
    }, Qt::DirectConnection);
    stages.install(&sceneWindow);
    QObject *camera = root->property("camera").value<QObject *>();
    const double cameraFov = camera ? camera->property("fov").toDouble() : 0;
    // The floor: the same enlarged framebuffer and wider field of view that
    // the warp renders, drawn by a plain copy (the view made as large,
    // centred on the window, which shows its middle 1920 x 1080).
    auto enlarge = [&](int width, int height) {
        const double scale = height / 1080.0;
        const double pi = std::acos(-1.0);
        camera->setProperty("fov", 2 * std::atan(scale * std::tan(cameraFov * pi / 360)) * 180 / pi);
        root->setSize(QSizeF(width, height));
        root->setPosition(QPointF(-(width - 1920) / 2.0, -(height - 1080) / 2.0));
    };
    auto restore = [&] {
        root->setPosition(QPointF(0, 0));
        root->setSize(QSizeF(1920, 1080));
        camera->setProperty("fov", cameraFov);
    };
    QVector<double> stageRender[3], stagePass[3], stageSwap[3];
    for (int round = 0; round < roundCount; ++round) {
        root->setProperty("lensTerms", lens);
        const Measure warped = measure(&sceneWindow, ms);
        const int floorWidth = framebufferWidth, floorHeight = framebufferHeight;
        root->setProperty("lensTerms", QVariantMap());
        const Measure withScene = measure(&sceneWindow, ms);
        warpFps << warped.fps;
        warpCpu << warped.cpuPerFrame;
        warpCosts << (warped.fps > 0 && withScene.fps > 0 ? 1000.0 / warped.fps - 1000.0 / withScene.fps : 0.0);
        const bool floorKnown = camera && cameraFov > 0 && floorWidth > 1920 && floorHeight > 1080;
        if (floorKnown) {
            enlarge(floorWidth, floorHeight);
            const Measure enlarged = measure(&sceneWindow, ms);
            if (framebufferWidth != floorWidth || framebufferHeight != floorHeight)
                std::fprintf(stderr, "kinoset-bench-render: the enlarged view rendered %dx%d, not %dx%d\n",
                             int(framebufferWidth), int(framebufferHeight), floorWidth, floorHeight);
            restore();
            floorFps << enlarged.fps;
            floorCpu << enlarged.cpuPerFrame;
            floorCosts << (enlarged.fps > 0 && withScene.fps > 0 ? 1000.0 / enlarged.fps - 1000.0 / withScene.fps
                                                                 : 0.0);
            passCosts << (enlarged.fps > 0 && warped.fps > 0 ? 1000.0 / warped.fps - 1000.0 / enlarged.fps : 0.0);
        }
        const Measure empty = measure(&emptyWindow, ms);
        sceneFps << withScene.fps;
        emptyFps << empty.fps;
        sceneCpu << withScene.cpuPerFrame;
        emptyCpu << empty.cpuPerFrame;
        ratios << (empty.fps > 0 ? withScene.fps / empty.fps : 0.0);
        if (parser.isSet(stagesOption)) {
            // 0: the view, 1: with the warp, 2: the enlarged framebuffer.
            for (int variant = 0; variant < 3; ++variant) {
                if (variant == 2 && !floorKnown)
                    continue;
                if (variant == 1)
                    root->setProperty("lensTerms", lens);
                if (variant == 2)
                    enlarge(floorWidth, floorHeight);
                const StageTimes times = timeStages(&sceneWindow, &stages, ms);
                root->setProperty("lensTerms", QVariantMap());
                if (variant == 2)
                    restore();
                stageRender[variant] << times.render;
                stagePass[variant] << times.pass;
                stageSwap[variant] << times.swap;
            }
        }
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
    std::printf("processor time a frame (all threads): %.1f ms with the warp", median(warpCpu));
    if (!floorCpu.isEmpty())
        std::printf(", %.1f ms with its enlarged framebuffer and no warp", median(floorCpu));
    std::printf(", %.1f ms without either\n", median(sceneCpu));
    if (!floorFps.isEmpty())
        std::printf("SceneView with the warp's enlarged framebuffer (%dx%d) drawn without the warp: %.1f fps"
                    " (%.1f .. %.1f); the enlargement costs %.2f ms a frame (%.2f .. %.2f), the warp pass over it"
                    " %.2f ms (%.2f .. %.2f)\n",
                    int(framebufferWidth), int(framebufferHeight), median(floorFps), lowest(floorFps),
                    highest(floorFps), median(floorCosts), lowest(floorCosts), highest(floorCosts),
                    median(passCosts), lowest(passCosts), highest(passCosts));
    if (parser.isSet(stagesOption)) {
        const char *names[] = { "the view", "with the warp", "its enlarged framebuffer, no warp" };
        std::printf("where a frame's time goes (render thread, pipeline drained at each step; median ms):\n");
        for (int variant = 0; variant < 3; ++variant) {
            if (stageRender[variant].isEmpty())
                continue;
            std::printf("  %-34s render into the framebuffer %.2f (lowest %.2f), window pass %.2f (lowest %.2f),"
                        " swap %.2f\n", names[variant], median(stageRender[variant]), lowest(stageRender[variant]),
                        median(stagePass[variant]), lowest(stagePass[variant]), median(stageSwap[variant]));
        }
    }
    return 0;
}
