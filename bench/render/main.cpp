// Frames per second of a SceneView rendering a set at 1920 x 1080 and of an
// empty QQuickView of the same size, measured one after the other in one run.

#include "HostServices.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QUrl>

#include <cstdio>

struct Measure {
    double fps = 0;
    int frames = 0;
};

static void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the frames the window swaps in `seconds`, after a second of warm-up;
// each swapped frame asks for the next one.
static Measure measure(QQuickView *view, double seconds)
{
    int frames = 0;
    QObject::connect(view, &QQuickWindow::frameSwapped, view, [view, &frames] {
        ++frames;
        view->update();
    });
    view->show();
    view->update();
    spin(1000);
    frames = 0;
    QElapsedTimer clock;
    clock.start();
    spin(int(seconds * 1000));
    Measure result;
    result.frames = frames;
    result.fps = frames / (clock.nsecsElapsed() / 1e9);
    view->hide();
    QObject::disconnect(view, &QQuickWindow::frameSwapped, view, nullptr);
    return result;
}

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds per measurement (default 5)."),
                                     QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("Scene file (default: the example set)."),
                                   QStringLiteral("FILE"), QStringLiteral(KINOSET_EXAMPLE_SCENE));
    parser.addOptions({ seconds, scene });
    parser.process(app);
    const double duration = qMax(0.5, parser.value(seconds).toDouble());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);

    QQuickView sceneWindow(&engine, nullptr);
    sceneWindow.setResizeMode(QQuickView::SizeRootObjectToView);
    sceneWindow.resize(1920, 1080);
    sceneWindow.setInitialProperties({ { QStringLiteral("sceneSource"), QUrl::fromLocalFile(parser.value(scene)) } });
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

    const Measure withScene = measure(&sceneWindow, duration);
    const int sceneFrames = root->property("frameCount").toInt();

    QQuickView emptyWindow(&engine, nullptr);
    emptyWindow.resize(1920, 1080);
    emptyWindow.setSource(QUrl(QStringLiteral("qrc:/bench/EmptyBench.qml")));
    const Measure empty = measure(&emptyWindow, duration);

    std::printf("SceneView, %s at 1920x1080 (antialiasing): %.1f fps (%d frames in %.1f s; %d scene frames in all)\n",
                qPrintable(QFileInfo(parser.value(scene)).fileName()), withScene.fps, withScene.frames, duration,
                sceneFrames);
    std::printf("empty QQuickView at 1920x1080: %.1f fps (%d frames in %.1f s)\n", empty.fps, empty.frames, duration);
    std::printf("ratio SceneView / empty view: %.3f\n", empty.fps > 0 ? withScene.fps / empty.fps : 0.0);
    return 0;
}
