// Frames per second of the example set at 1920 x 1080 as the host shows it,
// without inputs and with a live 1080p test pattern on every media surface,
// in turns, in one run and one window.

#include "FrameRate.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QUrl>

#include <cstdio>

using BenchFrames::spin;
using Measure = BenchFrames::Count;

// Counts the frames the window swaps in `seconds`, after a second of warm-up.
static Measure measure(QQuickView *view, double seconds)
{
    // The count takes whole milliseconds: 2.5 seconds are passed as 2500.
    return BenchFrames::count(view, int(seconds * 1000));
}

// Loads the scene in one window, then measures it without and with inputs in turns and prints the
// means. It returns 1 when the view, the scene or its media surfaces are not there; a missed
// target still returns 0.
int main(int argc, char **argv)
{
    // Ahead of the QGuiApplication, as some of Qt's application attributes only count when they
    // are set before it.
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds per measurement (default 5)."),
                                     QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("Scene file (default: the example set)."),
                                   QStringLiteral("FILE"), QStringLiteral(KINOSET_EXAMPLE_SCENE));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
        QStringLiteral("Rounds of the two cases, one after the other (default 3)."), QStringLiteral("N"),
        QStringLiteral("3"));
    parser.addOptions({ seconds, scene, roundsOption });
    parser.process(app);
    // Text that is no number reads as 0 and is raised to half a second.
    const double duration = qMax(0.5, parser.value(seconds).toDouble());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);

    QQuickView window(&engine, nullptr);
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(1920, 1080);
    // Has to come before setSource: initial properties are applied while the root object is
    // created, so the bindings see the scene from the start.
    window.setInitialProperties({ { QStringLiteral("sceneSource"), QUrl::fromLocalFile(parser.value(scene)) } });
    window.setSource(QUrl(QStringLiteral("qrc:/bench/MediaBench.qml")));
    QQuickItem *root = window.rootObject();
    // Null when the QML file did not load.
    if (!root) {
        std::fprintf(stderr, "kinoset-bench-media: cannot create the set view\n");
        return 1;
    }
    window.show();
    QString message;
    if (!BenchFrames::waitUntilReady(root, &message)) {
        std::fprintf(stderr, "kinoset-bench-media: the scene did not load: %s\n", qPrintable(message));
        return 1;
    }
    const int surfaces = root->property("surfaces").toInt();
    // Without a surface both cases would draw the same and the ratio would say nothing. A root
    // without the property reads as 0 too.
    if (surfaces == 0) {
        std::fprintf(stderr, "kinoset-bench-media: the set has no media surfaces\n");
        return 1;
    }

    // The machine's load changes while the benchmark runs: the two cases
    // alternate, round after round, and the ratio is taken over the sums.
    const int rounds = qMax(1, parser.value(roundsOption).toInt());
    double withoutSum = 0, withSum = 0;
    QStringList withoutRuns, withRuns;
    int patternFrames = 0, surfaceFrames = 0;
    for (int round = 0; round < rounds; ++round) {
        const Measure without = measure(&window, duration);
        // Routed only after the case without inputs is measured, and unrouted at the end of the
        // round, so that the next round starts without them again.
        QMetaObject::invokeMethod(root, "routeInputs");
        const Measure with = measure(&window, duration);
        // Counted over the warm-up and the measurement.
        patternFrames += root->property("patternFrames").toInt();
        surfaceFrames += root->property("surfaceFrames").toInt();
        QMetaObject::invokeMethod(root, "unrouteInputs");
        withoutSum += without.fps;
        withSum += with.fps;
        withoutRuns << QString::number(without.fps, 'f', 1);
        withRuns << QString::number(with.fps, 'f', 1);
    }

    const QString name = QFileInfo(parser.value(scene)).fileName();
    std::printf("%s at 1920x1080 (antialiasing), %d media surfaces, %d rounds of %.1f s per case\n",
                qPrintable(name), surfaces, rounds, duration);
    std::printf("without inputs: %.1f fps (rounds: %s)\n", withoutSum / rounds, qPrintable(withoutRuns.join(", ")));
    std::printf("with a live 1080p test pattern on each surface: %.1f fps (rounds: %s); "
                "%d pattern frames and %d surface pictures rendered\n",
                withSum / rounds, qPrintable(withRuns.join(", ")), patternFrames, surfaceFrames);
    // Rounds of 60 and 50 fps without inputs and 54 and 45 with them give 99 / 110 = 0.900. If no
    // frame came without inputs, it prints 0 rather than divide by zero.
    std::printf("ratio with inputs / without: %.3f (target >= 0.8)\n", withoutSum > 0 ? withSum / withoutSum : 0.0);
    return 0;
}
