// Opening and saving a project on a studio whose control file and icons are
// all present: the time of loadSettings beside the scene's own time to Ready,
// the time of a saveSettings that finds nothing changed (and writes nothing),
// and the time to render one state icon, all in one run.
//
//   kinoset-bench-persistence [--nodes N] [--tracks T] [--scene FILE] [--rounds R] [--keep DIR]
//
// Without --scene it writes the benchmarks' large studio scene (BenchScene)
// of N nodes and T tracks into a temporary folder (or DIR); a given scene's
// folder is copied there instead. The control file and the icons are written
// beside that scene; the icon cache lies in an application data folder of
// its own there too.

#include "BenchScene.h"
#include "DebugLog.h"
#include "HostServices.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <QJSValue>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using BenchScene::median;

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QVariant call(QObject *studio, const char *method, const QVariant &argument = QVariant())
{
    QVariant result;
    if (argument.isValid())
        QMetaObject::invokeMethod(studio, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(studio, method, Q_RETURN_ARG(QVariant, result));
    return result;
}

int countLines(DebugLog *log, const QString &prefix)
{
    int count = 0;
    for (const QString &line : log->lines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

class Bench
{
public:
    Bench(QQmlEngine *engine, const QUrl &scene) : m_engine(engine), m_scene(scene)
    {
        m_component.reset(new QQmlComponent(engine));
        m_component->setData("import Kinoset 1.0\nKinoset {}\n", QUrl(QStringLiteral("qrc:/bench/Studio.qml")));
    }

    QString error() const { return m_component->errorString(); }

    // A studio on the scene, and its time from setting the source to Ready
    // (or to failure) in ms.
    std::unique_ptr<QObject> open(double *readyMs)
    {
        std::unique_ptr<QObject> studio(m_component->create());
        if (!studio)
            return studio;
        QElapsedTimer timer;
        timer.start();
        studio->setProperty("sceneSource", m_scene);
        while (studio->property("status").toInt() == 1 || studio->property("status").toInt() == 0) {
            spin(1);
            if (timer.elapsed() > 600000)
                break;
        }
        *readyMs = timer.nsecsElapsed() / 1e6;
        if (studio->property("status").toInt() != 2) {
            std::fprintf(stderr, "kinoset-bench-persistence: the scene did not load: %s\n",
                         qPrintable(studio->property("message").toString()));
            studio.reset();
        }
        return studio;
    }

private:
    QQmlEngine *m_engine;
    QUrl m_scene;
    std::unique_ptr<QQmlComponent> m_component;
};

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QFileInfoList files = QDir(from).entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        if (!QFile::copy(file.absoluteFilePath(), QDir(to).filePath(file.fileName())))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sceneOption(QStringLiteral("scene"),
                                         QStringLiteral("Scene file to use instead of the generated one."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption nodesOption(QStringLiteral("nodes"), QStringLiteral("Nodes of the generated scene."),
                                         QStringLiteral("N"), QString::number(BenchScene::defaultNodes));
    const QCommandLineOption tracksOption(QStringLiteral("tracks"), QStringLiteral("Tracks of the generated scene."),
                                          QStringLiteral("T"), QString::number(BenchScene::defaultTracks));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per figure (default 5)."),
                                          QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Work in DIR and keep it."),
                                        QStringLiteral("DIR"));
    parser.addOptions({ nodesOption, tracksOption, sceneOption, roundsOption, keepOption });
    parser.process(app);
    const int rounds = qMax(1, parser.value(roundsOption).toInt());

    QTemporaryDir temporary;
    const QString work = parser.isSet(keepOption) ? QDir(parser.value(keepOption)).absolutePath() : temporary.path();
    QFileInfo source(parser.value(sceneOption));
    if (!parser.isSet(sceneOption)) {
        source = QFileInfo(work + QStringLiteral("/set/studio-scene.gltf"));
        QDir().mkpath(source.absolutePath());
        QString error;
        if (!BenchScene::write(source.filePath(), parser.value(nodesOption).toInt(), parser.value(tracksOption).toInt(),
                               QStringLiteral("LINEAR"), &error)) {
            std::fprintf(stderr, "kinoset-bench-persistence: can't write %s\n", qPrintable(error));
            return 1;
        }
    } else if (!source.exists() || !copyFolder(source.absolutePath(), work + QStringLiteral("/set"))) {
        std::fprintf(stderr, "kinoset-bench-persistence: cannot copy %s to %s\n", qPrintable(source.filePath()),
                     qPrintable(work));
        return 1;
    }
    qputenv("KINOSET_APP_DATA_DIR", QFile::encodeName(work + QStringLiteral("/appdata")));
    const QString scenePath = work + QStringLiteral("/set/") + source.fileName();
    const QString controlFile = scenePath + QStringLiteral(".data/control.json");

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);
    auto *log = qobject_cast<DebugLog *>(engine.rootContext()->contextProperty(QStringLiteral("hostLog")).value<QObject *>());
    Bench bench(&engine, QUrl::fromLocalFile(scenePath));

    // Preparation: the first opening renders every icon into the cache; a
    // save with the signature cleared writes the control file and moves the
    // icons beside the scene.
    double ready = 0;
    QElapsedTimer prepare;
    prepare.start();
    {
        std::unique_ptr<QObject> studio = bench.open(&ready);
        if (!studio) {
            std::fprintf(stderr, "kinoset-bench-persistence: %s\n", qPrintable(bench.error()));
            return 1;
        }
        call(studio.get(), "loadSettings", QVariantMap());
        studio->setProperty("loadedSignature", QString());
        call(studio.get(), "saveSettings", QVariantMap());
        QElapsedTimer wait;
        wait.start();
        while (!QFile::exists(controlFile) && wait.elapsed() < 600000)
            spin(5);
    }
    spin(200);
    if (!QFile::exists(controlFile)) {
        std::fprintf(stderr, "kinoset-bench-persistence: no control file was written\n");
        return 1;
    }
    const double prepareMs = prepare.nsecsElapsed() / 1e6;
    const QDateTime written = QFileInfo(controlFile).lastModified();

    QVector<double> readyTimes, loadTimes, saveTimes, iconTimes;
    int rendered = 0;
    int states = 0;
    int nodeEntries = 0;
    bool unchanged = true;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<QObject> studio = bench.open(&ready);
        if (!studio)
            return 1;
        readyTimes << ready;
        log->clear();
        // What the studios before this one left behind is collected first:
        // a project is opened once in a program, not after others.
        engine.collectGarbage();
        QElapsedTimer timer;
        timer.start();
        call(studio.get(), "loadSettings", QVariantMap());
        loadTimes << timer.nsecsElapsed() / 1e6;
        rendered += countLines(log, QStringLiteral("updateIcon "));
        const QJSValue info = studio->property("info").value<QJSValue>();
        states = info.property(QStringLiteral("states")).property(QStringLiteral("length")).toInt();
        nodeEntries = info.property(QStringLiteral("nodes")).property(QStringLiteral("length")).toInt();

        const QString signature = studio->property("loadedSignature").toString();
        for (int save = 0; save < rounds; ++save) {
            timer.restart();
            call(studio.get(), "saveSettings", QVariantMap());
            saveTimes << timer.nsecsElapsed() / 1e6;
        }
        unchanged = unchanged && studio->property("loadedSignature").toString() == signature;

        const QJSValue first = studio->property("info").value<QJSValue>().property(QStringLiteral("states"))
                                   .property(0);
        for (int icon = 0; round == 0 && icon < rounds && !first.isUndefined(); ++icon) {
            timer.restart();
            call(studio.get(), "updateIcon", QVariant::fromValue(first));
            iconTimes << timer.nsecsElapsed() / 1e6;
        }
    }
    spin(200);
    unchanged = unchanged && QFileInfo(controlFile).lastModified() == written;

    const double readyMs = median(readyTimes);
    const double loadMs = median(loadTimes);
    const double saveMs = median(saveTimes);
    std::printf("scene: %s, %d node entries, %d states, control file %.1f MB (preparation with all icons "
                "rendered: %.0f ms)\n", qPrintable(source.fileName()), nodeEntries, states,
                QFileInfo(controlFile).size() / 1e6, prepareMs);
    std::printf("scene source->Ready:        %9.1f ms (median of %d)\n", readyMs, readyTimes.size());
    std::printf("loadSettings:               %9.1f ms (median of %d), %d icons rendered\n", loadMs,
                loadTimes.size(), rendered);
    std::printf("ratio loadSettings / Ready: %9.2f (target <= 1.5)\n", readyMs > 0 ? loadMs / readyMs : 0.0);
    std::printf("unchanged saveSettings:     %9.1f ms (median of %d, fastest %.1f; a 60 Hz frame is 16.7 ms), %s\n",
                saveMs, saveTimes.size(), BenchScene::fastest(saveTimes),
                unchanged ? "control file not written" : "CONTROL FILE WRITTEN");
    std::printf("one icon (updateIcon):      %9.1f ms (median of %d)\n", median(iconTimes), iconTimes.size());
    return unchanged && rendered == 0 ? 0 : 2;
}
