// The host's Serialization.readFromJsonFile of a large control file beside
// the engine's bare JSON.parse of the same text (already a script string)
// and a native parse of the same bytes (rapidjson's DOM), in turns in one
// run. The control file has the shape and size of the large generated set's
// (440 states, 196 node entries, a pose per state and entry: 8.7 MB), or is
// the file given with --file.
//
//   kinoset-bench-jsonread [--rounds R] [--file FILE] [--live N]

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <memory>

// A control file as the studio writes it (Serialization.writeToJsonString:
// compact, members sorted by name): `states` states, each with a pose of
// each of `entries` nodes.
static QByteArray controlFile(int states, int entries)
{
    QByteArray out;
    // Set above the need, so that the appends do not keep moving the buffer: 440 states of 196
    // entries reserve 9,486,400 bytes. A lower guess would only cost time.
    out.reserve(states * entries * 110);
    // Poses as an editor leaves them: a few decimals.
    auto number = [](double value) {
        // Four decimals, by way of an int: 0.37 / 3 becomes 1233 and is written as 0.1233, and
        // -0.0 becomes a plain 0. The int limits the input to about 214,000 either way; the
        // positions made below stay under 126.
        return QByteArray::number(qRound(value * 1e4) / 1e4, 'g', QLocale::FloatingPointShortest);
    };
    auto vector = [&](double x, double y, double z) {
        return "{\"x\":" + number(x) + ",\"y\":" + number(y) + ",\"z\":" + number(z) + "}";
    };
    out += "{\"nodes\":[";
    for (int n = 0; n < entries; ++n) {
        if (n)
            out += ',';
        // Entry 23 is item_2_23. The pose keys of each state are built by the same rule further
        // down; the two must stay alike for the poses to name listed nodes.
        out += "{\"local\":false,\"node\":\"item_" + QByteArray::number(n / 10) + "_" + QByteArray::number(n) + "\"}";
    }
    out += "],\"render\":\"\",\"states\":[";
    for (int s = 0; s < states; ++s) {
        if (s)
            out += ',';
        out += "{\"group\":\"G" + QByteArray::number(s % 40) + "\",\"id\":\"" + QByteArray::number(s) + "\",\"name\":\"State "
            + QByteArray::number(s) + "\",\"nodes\":{";
        for (int n = 0; n < entries; ++n) {
            if (n)
                out += ',';
            // Varies with both state and entry, so that neighbouring poses differ in their digits.
            // State 2, entry 3 gives t = 4.04 and the position 1.3467, 0.75, -0.5771.
            const double t = s * 0.37 + n * 1.1;
            out += "\"item_" + QByteArray::number(n / 10) + "_" + QByteArray::number(n) + "\":{";
            // The first entry carries fov, from 40 to 46 (state 9 gives 42), the others op. Either
            // name sorts before pos.
            if (n == 0)
                out += "\"fov\":" + number(40 + s % 7);
            else
                out += "\"op\":1";
            out += ",\"pos\":" + vector(t / 3, n * 0.25, -t / 7) + ",\"rot\":" + vector(0, s % 90, 0)
                + ",\"scl\":" + vector(1, 1, 1) + "}";
        }
        out += "},\"order\":\"" + QByteArray::number(s) + "\",\"time\":" + number(s * 0.1) + ",\"track\":\"G"
            + QByteArray::number(s % 40) + "_" + QByteArray::number(s) + "_to_G" + QByteArray::number(s % 40) + "_"
            + QByteArray::number(s + 1) + "\"}";
    }
    out += "],\"transitions\":[]}";
    return out;
}

// The timed functions return a bool or a length, not the parsed tree, so that handing a large
// object to C++ is no part of the time. What keep() pushes stays reachable through kept, so the
// collector cannot free it; states() gives -1 when there is no list to count.
static const char readerQml[] =
    "import QtQml 2.2\nimport Serialization 1.0\n"
    "QtObject {\n"
    "    property string text\n"
    "    property var kept: []\n"
    "    function keep(url) { kept.push(Serialization.readFromJsonFile(url)) }\n"
    "    function read(url) { return Serialization.readFromJsonFile(url) !== null }\n"
    "    function parse() { return JSON.parse(text) !== null }\n"
    "    function readText(url) { return Serialization.readTextFile(url).length }\n"
    "    function states(url) { var d = Serialization.readFromJsonFile(url); return d && d.states ? d.states.length : -1 }\n"
    "}\n";

// Finds or writes the control file, loads the reader, then times four ways through the same
// content in each round. It returns 1 when a step fails; a missed target is only printed and still
// returns 0.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds (default 7)."),
                                          QStringLiteral("N"), QStringLiteral("7"));
    const QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("A control file to read instead."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption liveOption(QStringLiteral("live"),
        QStringLiteral("Keep N parsed copies of the file alive meanwhile, as a studio keeps its data (default 0)."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({ roundsOption, fileOption, liveOption });
    parser.process(app);
    // Text that is no number reads as 0 and becomes 1 round, since the median needs at least one
    // value.
    const int rounds = qMax(1, parser.value(roundsOption).toInt());

    // Removes its directory when it is destroyed, so it has to live as long as the file is read.
    QTemporaryDir dir;
    QString path = parser.value(fileOption);
    if (path.isEmpty()) {
        path = QDir(dir.path()).filePath(QStringLiteral("control.json"));
        // This inner file closes at the end of the block, which flushes it before the same path is
        // opened for reading.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(controlFile(440, 196)) <= 0) {
            std::fprintf(stderr, "kinoset-bench-jsonread: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kinoset-bench-jsonread: cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();

    QQmlEngine engine;
    // Has to come before setData, which resolves the imports of readerQml.
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    QQmlComponent component(&engine);
    component.setData(readerQml, QUrl(QStringLiteral("qrc:/bench/Reader.qml")));
    std::unique_ptr<QObject> reader(component.create());
    if (!reader) {
        std::fprintf(stderr, "kinoset-bench-jsonread: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Converted ahead of the rounds, so that parse() pays for no file and no UTF-8 decoding.
    reader->setProperty("text", QString::fromUtf8(bytes));
    const QUrl url = QUrl::fromLocalFile(path);
    QVariant states;
    QMetaObject::invokeMethod(reader.get(), "states", Q_RETURN_ARG(QVariant, states), Q_ARG(QVariant, url.toString()));

    const int live = qMax(0, parser.value(liveOption).toInt());
    // Each call parses the file anew; the copies enlarge the heap that a collection during the
    // timed calls has to walk.
    for (int i = 0; i < live; ++i)
        QMetaObject::invokeMethod(reader.get(), "keep", Q_ARG(QVariant, url.toString()));
    QVector<double> readTimes, parseTimes, nativeTimes, textTimes;
    for (int round = 0; round < rounds; ++round) {
        QVariant ok;
        // What the rounds before left behind is collected first, so that each
        // parse starts from the same heap.
        engine.collectGarbage();
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(reader.get(), "read", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, url.toString()));
        readTimes << clock.nsecsElapsed() / 1e6;
        if (!ok.toBool()) {
            std::fprintf(stderr, "kinoset-bench-jsonread: readFromJsonFile gave null\n");
            return 1;
        }
        engine.collectGarbage();
        clock.restart();
        QMetaObject::invokeMethod(reader.get(), "parse", Q_RETURN_ARG(QVariant, ok));
        parseTimes << clock.nsecsElapsed() / 1e6;
        clock.restart();
        QMetaObject::invokeMethod(reader.get(), "readText", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, url.toString()));
        textTimes << clock.nsecsElapsed() / 1e6;
        clock.restart();
        // Built within the time, but freed at the end of the round, after the time is noted.
        rapidjson::Document document;
        document.Parse(bytes.constData(), size_t(bytes.size()));
        nativeTimes << clock.nsecsElapsed() / 1e6;
        if (document.HasParseError()) {
            std::fprintf(stderr, "kinoset-bench-jsonread: the file is not JSON\n");
            return 1;
        }
    }
    // Takes a copy, so sorting leaves the caller's list alone. Seven values give the fourth; an
    // even number gives the upper of the middle two, such as the third of four.
    auto median = [](QVector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double read = median(readTimes), parse = median(parseTimes), native = median(nativeTimes);
    std::printf("%s: %.1f MB, %d states, medians of %d rounds, %d parsed copies alive\n",
                qPrintable(QFileInfo(path).fileName()), bytes.size() / 1e6, states.toInt(), rounds, live);
    std::printf("  Serialization.readFromJsonFile  %8.1f ms\n", read);
    std::printf("  JSON.parse of the text (floor)  %8.1f ms\n", parse);
    std::printf("  rapidjson DOM parse (native)    %8.1f ms\n", native);
    std::printf("  Serialization.readTextFile      %8.1f ms (the file read into a string, no parse)\n",
                median(textTimes));
    // 120 ms against 100 ms prints 1.20, which just meets the target. The first time includes
    // reading the file, the second does not.
    std::printf("readFromJsonFile / JSON.parse: %.2f (target <= 1.2)\n", read / parse);
    std::printf("readFromJsonFile / rapidjson: %.1f; JSON.parse / rapidjson: %.1f\n", read / native, parse / native);
    return 0;
}
