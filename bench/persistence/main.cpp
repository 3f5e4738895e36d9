// Opening and saving a project on a studio whose control file and icons are
// all present, on the benchmarks' two generated sets (the large one and one
// of a realistic size) in one run: loadSettings / the scene's own time to
// Ready, beside the floor of the file format (reading the control file
// alone) / Ready; an unchanged saveSettings (which must write nothing) / a
// 60 Hz frame; and the time to render one state icon.
// With --linear it measures loadSettings on control files of growing
// numbers of states instead.
//
//   kinoset-bench-persistence [--nodes N] [--tracks T] [--scene FILE] [--rounds R] [--keep DIR]
//   kinoset-bench-persistence --linear 2500,5000,10000,20000 [--rounds R] [--keep DIR]
//
// With --nodes, --tracks or --scene it measures that one scene; a given
// scene's folder is copied into a temporary folder (or DIR). The control
// file and the icons are written beside each scene; the icon cache lies in
// an application data folder of its own there too.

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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using BenchScene::median;

// Runs a nested event loop for ms milliseconds, so that timers, queued calls and loading go on
// while the caller waits. A plain sleep would stop them on this thread, and the waiting loops of
// open() and runSet() would never see a change.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Calls a function of a QML object by name. QML functions without type annotations take and return
// QVariant, hence the QVariant in both macros. An invalid argument stands for no argument at all;
// an empty QVariantMap or QVariant(0) is valid and is passed on. When the call can't be made, the
// result stays an invalid QVariant.
QVariant call(QObject *studio, const char *method, const QVariant &argument = QVariant())
{
    QVariant result;
    if (argument.isValid())
        QMetaObject::invokeMethod(studio, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(studio, method, Q_RETURN_ARG(QVariant, result));
    return result;
}

// Counts the log lines that begin with prefix. The count covers everything since the log was last
// cleared, so the caller has to clear it just before the work it wants to count.
int countLines(DebugLog *log, const QString &prefix)
{
    int count = 0;
    for (const QString &line : log->lines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

// Holds one compiled component and makes a new studio from it for each opening, so that compiling
// the QML text is not part of the measured times. The engine is borrowed and has to outlive this
// object and the studios it made.
class Bench
{
public:
    Bench(QQmlEngine *engine, const QUrl &scene) : m_engine(engine), m_scene(scene)
    {
        m_component.reset(new QQmlComponent(engine));
        // The component comes from text, not from a file; the URL merely gives that text a base
        // address and a name for error messages.
        m_component->setData("import Kinoset 1.0\nKinoset {}\n", QUrl(QStringLiteral("qrc:/bench/Studio.qml")));
    }

    QString error() const { return m_component->errorString(); }

    // A studio on the scene, and its time from setting the source to Ready
    // (or to failure) in ms.
    std::unique_ptr<QObject> open(double *readyMs)
    {
        // The caller owns the studio. When creation fails it gets null, readyMs is left as it was
        // and error() tells the reason.
        std::unique_ptr<QObject> studio(m_component->create());
        if (!studio)
            return studio;
        // Started after the studio exists, so the figure holds the loading of the scene without
        // the creation of the studio.
        QElapsedTimer timer;
        timer.start();
        studio->setProperty("sceneSource", m_scene);
        // Status 0 and 1 count as still under way, 2 as Ready, and other values end the wait as a
        // failure. The status is looked at about once a millisecond, so a time can come out about
        // that much too long. After ten minutes the wait is given up, and the check below then
        // treats the unfinished load as failed.
        while (studio->property("status").toInt() == 1 || studio->property("status").toInt() == 0) {
            spin(1);
            if (timer.elapsed() > 600000)
                break;
        }
        *readyMs = timer.nsecsElapsed() / 1e6;
        if (studio->property("status").toInt() != 2) {
            std::fprintf(stderr, "kinoset-bench-persistence: the scene did not load: %s\n",
                         qPrintable(studio->property("message").toString()));
            // A studio without its scene is not handed out, so callers need to test for null and
            // nothing else.
            studio.reset();
        }
        return studio;
    }

private:
    QQmlEngine *m_engine;
    QUrl m_scene;
    std::unique_ptr<QQmlComponent> m_component;
};

// Copies the files directly inside a folder, without its subfolders. A control file kept in a
// ".data" folder beside the given scene is therefore not taken along, and runSet() prepares its
// own. QFile::copy does not overwrite, so a file of the same name already in the target makes the
// copy fail.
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

// The figures of one set, filled by runSet() and read by printSet(). Times are in ms and are
// medians, except fastestSave and prepare, which is a single measurement. The counts of states and
// node entries come from the last round, while rendered adds up over all rounds. The flag
// unchanged starts true and can only fall to false.
struct Result {
    double ready = 0, load = 0, save = 0, fastestSave = 0, icon = 0, read = 0, prepare = 0, megabytes = 0;
    int states = 0, nodeEntries = 0, rendered = 0;
    bool unchanged = true;
};

// Reads a file through Serialization.readFromJsonFile, as the studio does:
// the floor of loadSettings with this file format.
const char readerQml[] = "import QtQml 2.2\nimport Serialization 1.0\n"
                         "QtObject { function read(url) { return Serialization.readFromJsonFile(url) !== null } }\n";

// Preparation, then the rounds: the first opening renders every icon into
// the cache and a save with the signature cleared writes the control file
// and moves the icons beside the scene.
bool runSet(QQmlEngine *engine, DebugLog *log, const QString &scenePath, int rounds, Result *result)
{
    // The whole scene file name is kept in the folder's name: studio-scene.gltf has its control
    // file in studio-scene.gltf.data.
    const QString controlFile = scenePath + QStringLiteral(".data/control.json");
    Bench bench(engine, QUrl::fromLocalFile(scenePath));
    double ready = 0;
    QElapsedTimer prepare;
    prepare.start();
    {
        // The block ends this studio's life before the rounds start, so that none of them runs
        // beside it.
        std::unique_ptr<QObject> studio = bench.open(&ready);
        if (!studio) {
            std::fprintf(stderr, "kinoset-bench-persistence: %s\n", qPrintable(bench.error()));
            return false;
        }
        call(studio.get(), "loadSettings", QVariantMap());
        studio->setProperty("loadedSignature", QString());
        call(studio.get(), "saveSettings", QVariantMap());
        QElapsedTimer wait;
        wait.start();
        // The file need not be there when saveSettings returns, so events are run until it shows
        // up, for ten minutes at most.
        while (!QFile::exists(controlFile) && wait.elapsed() < 600000)
            spin(5);
    }
    // The file's existence does not tell that writing is over. This pause lets the rest settle
    // before the size and the time stamp are taken; a write that came later would look like one
    // made by an unchanged save.
    spin(200);
    if (!QFile::exists(controlFile)) {
        std::fprintf(stderr, "kinoset-bench-persistence: no control file was written\n");
        return false;
    }
    result->prepare = prepare.nsecsElapsed() / 1e6;
    result->megabytes = QFileInfo(controlFile).size() / 1e6;
    // The reference for the check at the end of the function: if the rounds leave the file alone,
    // it still has this time stamp then.
    const QDateTime written = QFileInfo(controlFile).lastModified();

    QQmlComponent readerComponent(engine);
    readerComponent.setData(readerQml, QUrl(QStringLiteral("qrc:/bench/Reader.qml")));
    std::unique_ptr<QObject> reader(readerComponent.create());
    QVector<double> readyTimes, loadTimes, saveTimes, iconTimes, readTimes;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<QObject> studio = bench.open(&ready);
        if (!studio)
            return false;
        readyTimes << ready;
        // Drops what was logged during the opening and by the updateIcon calls of the first round,
        // so that the count below belongs to this loadSettings alone.
        log->clear();
        // What the studios before this one left behind is collected first:
        // a project is opened once in a program, not after others.
        engine->collectGarbage();
        QElapsedTimer timer;
        timer.start();
        call(studio.get(), "loadSettings", QVariantMap());
        loadTimes << timer.nsecsElapsed() / 1e6;
        // With every icon in place this adds nothing. A sum above zero makes main() return 2.
        result->rendered += countLines(log, QStringLiteral("updateIcon "));
        const QJSValue info = studio->property("info").value<QJSValue>();
        result->states = info.property(QStringLiteral("states")).property(QStringLiteral("length")).toInt();
        result->nodeEntries = info.property(QStringLiteral("nodes")).property(QStringLiteral("length")).toInt();

        const QString signature = studio->property("loadedSignature").toString();
        // Saves are repeated within each round, so rounds = 5 gives 5 * 5 = 25 save times but 5
        // load times. Nothing is changed between them, which makes each one an unchanged save.
        for (int save = 0; save < rounds; ++save) {
            timer.restart();
            call(studio.get(), "saveSettings", QVariantMap());
            saveTimes << timer.nsecsElapsed() / 1e6;
        }
        // One of two signs that nothing was saved; the other is the file's time stamp, compared
        // after the rounds. Both have to hold in all rounds.
        result->unchanged = result->unchanged && studio->property("loadedSignature").toString() == signature;

        const QJSValue first = studio->property("info").value<QJSValue>().property(QStringLiteral("states"))
                                   .property(0);
        // Icons are timed in the first round only, on the first state, and after the rendered
        // icons were counted, so these calls don't enter that count. A project without states
        // gives an undefined value here and the loop is skipped.
        for (int icon = 0; round == 0 && icon < rounds && !first.isUndefined(); ++icon) {
            timer.restart();
            call(studio.get(), "updateIcon", QVariant::fromValue(first));
            iconTimes << timer.nsecsElapsed() / 1e6;
        }
        // The studio is destroyed before the file is read alone, so that the floor is not measured
        // beside a live one.
        studio.reset();
        engine->collectGarbage();
        if (reader) {
            timer.restart();
            // The QML function returns just whether something was read, so the parsed content is
            // not converted into a QVariant and the time stays that of reading and parsing.
            call(reader.get(), "read", QUrl::fromLocalFile(controlFile).toString());
            readTimes << timer.nsecsElapsed() / 1e6;
        }
    }
    // Gives a write that was started by the last saves time to reach the file before its time
    // stamp is compared.
    spin(200);
    result->unchanged = result->unchanged && QFileInfo(controlFile).lastModified() == written;
    result->ready = median(readyTimes);
    result->load = median(loadTimes);
    result->save = median(saveTimes);
    result->fastestSave = BenchScene::fastest(saveTimes);
    result->icon = median(iconTimes);
    result->read = median(readTimes);
    return true;
}

void printSet(const char *name, const QString &scene, const Result &r, int rounds)
{
    // A ready time of zero gives the ratio 0 instead of a division by zero. For example, a load of
    // 300 ms on a scene that is ready after 120 ms gives 2.50, which meets the target of 3; the
    // limit itself still counts as met.
    const double loadRatio = r.ready > 0 ? r.load / r.ready : 0.0;
    const double saveRatio = r.save / BenchScene::frameMs;
    std::printf("%s set (%s): %d node entries, %d states, control file %.1f MB (preparation with all icons "
                "rendered: %.0f ms); medians of %d\n", name, qPrintable(scene), r.nodeEntries, r.states, r.megabytes,
                r.prepare, rounds);
    std::printf("  scene source->Ready:              %9.1f ms\n", r.ready);
    std::printf("  loadSettings:                     %9.1f ms, %d icons rendered\n", r.load, r.rendered);
    std::printf("  control file read alone (floor):  %9.1f ms\n", r.read);
    std::printf("  unchanged saveSettings:           %9.1f ms (fastest %.1f), %s\n", r.save, r.fastestSave,
                r.unchanged ? "control file not written" : "CONTROL FILE WRITTEN");
    std::printf("  one icon (updateIcon):            %9.1f ms\n", r.icon);
    std::printf("  loadSettings with control file and icons / scene load %.2f (target <= 3, %s; floor of the "
                "file format %.2f)\n", loadRatio, loadRatio <= 3 ? "met" : "missed", r.ready > 0 ? r.read / r.ready : 0.0);
    std::printf("  unchanged saveSettings / 60 Hz frame %.3f (target <= 1, %s)\n", saveRatio,
                saveRatio <= 1 ? "met" : "missed");
}

// A control file of `count` states without a track (the sub-group "root"),
// each with a pose for every node name and a picture of its own (an
// external icon, so that no icon is rendered).
bool writeStates(const QString &controlFile, int count, const QStringList &nodeNames)
{
    QJsonArray states;
    for (int i = 0; i < count; ++i) {
        QJsonObject poses;
        for (int n = 0; n < nodeNames.size(); ++n) {
            // Poses differ from state to state and from node to node. State 400 has 400 % 97 = 12,
            // so its node 2 gets x = 0.12 + 2 = 2.12, z = -2.12 and a rotation of 400 % 360 = 40.
            // The pair of remainders first repeats after 97 * 360 = 34920 states.
            const double x = (i % 97) * 0.01 + n;
            // Poses are keyed by node name, so a name given twice would keep just its last pose.
            // runLinear() passes each name once.
            poses.insert(nodeNames.at(n), QJsonObject {
                { "pos", QJsonObject { { "x", x }, { "y", 0.0 }, { "z", -x } } },
                { "rot", QJsonObject { { "x", 0.0 }, { "y", double(i % 360) }, { "z", 0.0 } } },
                { "scl", QJsonObject { { "x", 1.0 }, { "y", 1.0 }, { "z", 1.0 } } },
                { "op", 1.0 } });
        }
        const QString id = QStringLiteral("S%1").arg(i);
        states.append(QJsonObject { { "id", id }, { "name", id }, { "group", "root" }, { "track", "" },
                                    { "time", 0 }, { "order", id }, { "nodes", poses },
                                    { "icon", "file:///bench/pictures/" + id + ".png" } });
    }
    QJsonArray nodes;
    for (const QString &name : nodeNames)
        nodes.append(QJsonObject { { "node", name }, { "local", false } });
    QDir().mkpath(QFileInfo(controlFile).absolutePath());
    QFile file(controlFile);
    // Opening for writing alone truncates the file, so each number of states replaces the control
    // file of the one before.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject { { "render", "" }, { "states", states }, { "nodes", nodes },
                                           { "transitions", QJsonArray() } }).toJson(QJsonDocument::Compact));
    return true;
}

// Shows whether the time of loadSettings grows in step with the number of states. The scene and
// its node names stay the same for all counts and just the control file is exchanged, so the time
// per state can be compared between them. Returns 1 on the first failure, after printing the
// results of the counts before it.
int runLinear(QQmlEngine *engine, const QString &work, const QString &counts, int rounds)
{
    const QString scenePath = work + QStringLiteral("/linear/studio-scene.gltf");
    QDir().mkpath(QFileInfo(scenePath).absolutePath());
    QString error;
    if (!BenchScene::write(scenePath, 80, 2, QStringLiteral("LINEAR"), &error)) {
        std::fprintf(stderr, "kinoset-bench-persistence: can't write %s\n", qPrintable(error));
        return 1;
    }
    Bench bench(engine, QUrl::fromLocalFile(scenePath));
    double ready = 0;
    QStringList nodeNames;
    {
        std::unique_ptr<QObject> studio = bench.open(&ready);
        if (!studio)
            return 1;
        // Builds the node entries from the scene, without a control file, so that the names
        // written into the generated files are those the studio itself uses. QVariant(0) is a
        // valid value, so it goes to the function as an argument.
        call(studio.get(), "_loadScene", QVariant(0));
        const QJSValue entries = studio->property("info").value<QJSValue>().property(QStringLiteral("nodes"));
        for (int i = 0; i < entries.property(QStringLiteral("length")).toInt(); ++i) {
            const QString name = entries.property(i).property(QStringLiteral("node"))
                                     .property(QStringLiteral("name")).toString();
            // Several entries may carry one name; it is kept once, in the order of first
            // appearance.
            if (!nodeNames.contains(name))
                nodeNames << name;
        }
    }
    const QString controlFile = scenePath + QStringLiteral(".data/control.json");
    std::printf("linear: a scene of %d node names, control files of states without a track\n", nodeNames.size());
    QQmlComponent readerComponent(engine);
    readerComponent.setData(readerQml, QUrl(QStringLiteral("qrc:/bench/Reader.qml")));
    std::unique_ptr<QObject> reader(readerComponent.create());
    // The time per state at the first count, which later counts are compared with; zero means that
    // it is not known yet.
    double first = 0;
    for (const QString &text : counts.split(',')) {
        const int count = text.toInt();
        // Text that is not a number becomes 0 and ends the run, as does an empty piece such as the
        // one in "2500,,5000".
        if (count <= 0 || !writeStates(controlFile, count, nodeNames))
            return 1;
        QVector<double> times, reads;
        int states = 0;
        for (int round = 0; round < rounds; ++round) {
            std::unique_ptr<QObject> studio = bench.open(&ready);
            if (!studio)
                return 1;
            engine->collectGarbage();
            QElapsedTimer timer;
            timer.start();
            call(studio.get(), "loadSettings", QVariantMap());
            times << timer.nsecsElapsed() / 1e6;
            // Read back from the studio instead of repeating count, so the printed line shows how
            // many states were really loaded.
            states = studio->property("info").value<QJSValue>().property(QStringLiteral("states"))
                         .property(QStringLiteral("length")).toInt();
            studio.reset();
            engine->collectGarbage();
            if (reader) {
                timer.restart();
                call(reader.get(), "read", QUrl::fromLocalFile(controlFile).toString());
                reads << timer.nsecsElapsed() / 1e6;
                engine->collectGarbage();
            }
        }
        // Growth in step with the number of states keeps this figure level. If 2500 states take
        // 200 ms, that is 0.080 ms each; 5000 states in 420 ms are 0.084 ms each, printed as 1.05
        // times the first's.
        const double perState = median(times) / count;
        if (first == 0)
            first = perState;
        std::printf("  %6d states, control file %5.1f MB: loadSettings %9.1f ms (median of %d), %.3f ms per state, "
                    "%.2f times the first's; the file read alone %.1f ms, %.3f ms per state\n", states,
                    QFileInfo(controlFile).size() / 1e6, median(times), times.size(), perState, perState / first,
                    median(reads), median(reads) / count);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sceneOption(QStringLiteral("scene"),
                                         QStringLiteral("Scene file to use instead of the generated ones."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption nodesOption(QStringLiteral("nodes"),
                                         QStringLiteral("Nodes of one generated scene instead of the two sets."),
                                         QStringLiteral("N"));
    const QCommandLineOption tracksOption(QStringLiteral("tracks"),
                                          QStringLiteral("Tracks of one generated scene instead of the two sets."),
                                          QStringLiteral("T"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per figure (default 5)."),
                                          QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption keepOption(QStringLiteral("keep"), QStringLiteral("Work in DIR and keep it."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption linearOption(QStringLiteral("linear"),
                                          QStringLiteral("loadSettings on control files of these numbers of states."),
                                          QStringLiteral("COUNTS"));
    parser.addOptions({ nodesOption, tracksOption, sceneOption, roundsOption, keepOption, linearOption });
    parser.process(app);
    // A value that is not a number, zero or a negative one becomes one round, so the lists of
    // times are not left empty.
    const int rounds = qMax(1, parser.value(roundsOption).toInt());

    // Lives until main() returns and then removes its folder with everything written there. With
    // --keep the work goes to the given folder instead, which stays.
    QTemporaryDir temporary;
    const QString work = parser.isSet(keepOption) ? QDir(parser.value(keepOption)).absolutePath() : temporary.path();
    // Set before the engine and the host services are made, so that they find it from the start
    // and the icon cache of this run stays apart from the user's own.
    qputenv("KINOSET_APP_DATA_DIR", QFile::encodeName(work + QStringLiteral("/appdata")));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);
    // The log is looked up as a context property of the engine, so this has to come after
    // install().
    auto *log = qobject_cast<DebugLog *>(engine.rootContext()->contextProperty(QStringLiteral("hostLog")).value<QObject *>());
    if (parser.isSet(linearOption))
        return runLinear(&engine, work, parser.value(linearOption), rounds);

    QVector<BenchScene::Set> sets;
    if (parser.isSet(sceneOption) || parser.isSet(nodesOption) || parser.isSet(tracksOption)) {
        // The name also becomes the working folder's name. With --scene the two numbers are not
        // used, since no scene is written then.
        sets << BenchScene::Set { parser.isSet(sceneOption) ? "given" : "generated",
                                  parser.isSet(nodesOption) ? parser.value(nodesOption).toInt() : BenchScene::defaultNodes,
                                  parser.isSet(tracksOption) ? parser.value(tracksOption).toInt() : BenchScene::defaultTracks };
    } else {
        sets << BenchScene::largeSet << BenchScene::realisticSet;
    }
    bool ok = true;
    for (const BenchScene::Set &set : sets) {
        const QString folder = work + QStringLiteral("/") + QString::fromLatin1(set.name);
        // Names the given file, or nothing without --scene; in that case it is replaced by the
        // path of the scene to generate.
        QFileInfo source(parser.value(sceneOption));
        if (!parser.isSet(sceneOption)) {
            source = QFileInfo(folder + QStringLiteral("/studio-scene.gltf"));
            QDir().mkpath(source.absolutePath());
            QString error;
            if (!BenchScene::write(source.filePath(), set.nodes, set.tracks, QStringLiteral("LINEAR"), &error)) {
                std::fprintf(stderr, "kinoset-bench-persistence: can't write %s\n", qPrintable(error));
                return 1;
            }
        } else if (!source.exists() || !copyFolder(source.absolutePath(), folder)) {
            std::fprintf(stderr, "kinoset-bench-persistence: cannot copy %s to %s\n", qPrintable(source.filePath()),
                         qPrintable(folder));
            return 1;
        }
        Result result;
        // Both branches above leave the scene in folder under the file name of source, so the
        // measurement works on the copy and writes nothing beside the original scene.
        if (!runSet(&engine, log, folder + QStringLiteral("/") + source.fileName(), rounds, &result))
            return 1;
        printSet(set.name, source.fileName(), result, rounds);
        // A set that fails this check does not stop the ones after it. The exit code is 0 when all
        // held, 2 when a save wrote something or an icon was rendered, and 1 when a measurement
        // could not be made. A missed target is printed but does not change the code.
        ok = ok && result.unchanged && result.rendered == 0;
    }
    return ok ? 0 : 2;
}
