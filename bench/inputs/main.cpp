// Live inputs on the set, each figure a ratio of two cases measured in turns
// in one run and one window: one 1080p H.264 video on one surface against no
// input, a video of its own on each of four surfaces against no input, and
// one test pattern on four surfaces against the same pattern on one. With
// --memory it measures instead, each in a process of its own, the memory
// that one 1080p video input adds, beside a bare GStreamer decode of the
// same file.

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
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "FrameRate.h"

#include <gst/gst.h>

#include <cstdio>

using BenchFrames::spin;

// Frames per second the window swaps in `seconds`, after a second of
// warm-up.
static double measure(QQuickView *view, double seconds)
{
    // The cast drops fractions of a millisecond; 0.5 seconds becomes a count over 500 ms.
    return BenchFrames::count(view, int(seconds * 1000)).fps;
}

// Resident and peak resident memory of this process, in MB.
static double memoryMb(const char *field)
{
    // Linux gives a process its own memory figures here as text lines such as "VmRSS:   204800
    // kB". The file is read anew at each call, so two calls can be subtracted.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Callers pass the field with its colon. After the name is cut off and the blanks trimmed,
        // the number stands before the first space: 204800 kB gives 200.
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    // A missing field gives 0, just as an unreadable file does, so callers can't tell it from a
    // measured value.
    return 0;
}

// The example set with two screens more, so that it has four media
// surfaces: copies of its screen at the left, each with a material of its
// own, between it and the monitor.
static bool writeFourSurfaceSet(const QString &example, const QString &dir, QString *path)
{
    QFile file(example);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file that is no valid JSON gives an empty object here, which then has no nodes and ends at
    // the check for the screen below.
    QJsonObject gltf = QJsonDocument::fromJson(file.readAll()).object();
    const QDir from = QFileInfo(example).dir();
    // The new scene goes to another directory, so these two files must go with it. QFile::copy
    // doesn't overwrite: a file of that name already in the directory makes the function return
    // false.
    for (const QString &side : { QStringLiteral("studio.bin"), QStringLiteral("testcard.png") }) {
        if (!QFile::copy(from.filePath(side), QDir(dir).filePath(side)))
            return false;
    }
    // These arrays are copies, not views into the document. What is appended to them counts only
    // once they are inserted again at the end.
    QJsonArray nodes = gltf.value("nodes").toArray();
    QJsonArray meshes = gltf.value("meshes").toArray();
    QJsonArray materials = gltf.value("materials").toArray();
    QJsonArray scenes = gltf.value("scenes").toArray();
    QJsonObject scene = scenes.at(0).toObject();
    QJsonArray roots = scene.value("nodes").toArray();
    // The index is needed, not just the node, and -1 stands for not found. If several nodes had
    // this name the last would be taken.
    int screen = -1;
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes.at(i).toObject().value("name").toString() == QLatin1String("Screen_Left"))
            screen = i;
    }
    if (screen < 0)
        return false;
    // glTF links by index: the node gives its mesh and the mesh's first primitive gives its
    // material. All three are looked up before the loop appends anything, and appending leaves
    // existing indices as they are.
    const QJsonObject screenNode = nodes.at(screen).toObject();
    const QJsonObject screenMesh = meshes.at(screenNode.value("mesh").toInt()).toObject();
    const int screenMaterial = screenMesh.value("primitives").toArray().at(0).toObject().value("material").toInt();
    const double x[] = { -1.2, 2.0 };
    const char *names[] = { "Screen_Middle", "Screen_Right" };
    for (int k = 0; k < 2; ++k) {
        // Without a material of its own each copy would share the left screen's, and the set would
        // gain no separate surfaces.
        QJsonObject material = materials.at(screenMaterial).toObject();
        material.insert("name", QStringLiteral("%1Material").arg(names[k]));
        materials.append(material);
        QJsonObject mesh = screenMesh;
        QJsonArray primitives = mesh.value("primitives").toArray();
        QJsonObject primitive = primitives.at(0).toObject();
        // The material was appended just before, so its index is the last one: with 5 materials at
        // the start, the first copy gets 5 and the second 6. Other primitives of the mesh keep
        // their material.
        primitive.insert("material", materials.size() - 1);
        primitives.replace(0, primitive);
        mesh.insert("primitives", primitives);
        mesh.insert("name", QString::fromLatin1(names[k]));
        meshes.append(mesh);
        // Starting from the screen's node keeps whatever rotation and scale it has; name, mesh and
        // translation are then replaced.
        QJsonObject node = screenNode;
        node.insert("name", QString::fromLatin1(names[k]));
        node.insert("mesh", meshes.size() - 1);
        // The depth is -5.909 for the first copy and -5.899 for the second, so the two don't lie
        // in one plane.
        node.insert("translation", QJsonArray { x[k], 2.3, -5.919 + 0.01 * (k + 1) });
        nodes.append(node);
        // A node is part of a glTF scene only if it is reached from the scene's root list, so
        // without this entry the copy would not be drawn.
        roots.append(nodes.size() - 1);
    }
    // Write back from the inside out: the roots into the scene, the scene into its array, then the
    // arrays into the document.
    scene.insert("nodes", roots);
    scenes.replace(0, scene);
    gltf.insert("nodes", nodes);
    gltf.insert("meshes", meshes);
    gltf.insert("materials", materials);
    gltf.insert("scenes", scenes);
    *path = QDir(dir).filePath(QStringLiteral("studio4.gltf"));
    // The file is closed, and its buffer flushed, when `out` goes out of scope at the return.
    QFile out(*path);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(gltf).toJson()) > 0;
}

// A 1080p H.264 file of `seconds` at 25 frames a second, moving test
// pictures, made with GStreamer's own tools (gstreamer1.0-tools and x264enc
// of gstreamer1.0-plugins-ugly).
static bool writeVideo(const QString &path, const QString &pattern, int speed, int seconds)
{
    // The arguments go to the program without a shell, so each "!" is an argument of its own and
    // needs no quoting. 10 seconds give 250 buffers, which must agree with the 25/1 frame rate.
    // x264enc takes its bitrate in kbit/s, so 8000 is the 8 Mbit/s named in the memory report, and
    // a key frame comes at the latest every 50 frames, or 2 s.
    const QStringList arguments {
        QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=%1").arg(seconds * 25),
        QStringLiteral("pattern=%1").arg(pattern), QStringLiteral("horizontal-speed=%1").arg(speed),
        QStringLiteral("!"), QStringLiteral("video/x-raw,width=1920,height=1080,framerate=25/1"),
        QStringLiteral("!"), QStringLiteral("videoconvert"), QStringLiteral("!"),
        QStringLiteral("x264enc"), QStringLiteral("speed-preset=veryfast"), QStringLiteral("bitrate=8000"),
        QStringLiteral("key-int-max=50"), QStringLiteral("!"), QStringLiteral("video/x-h264,profile=high"),
        QStringLiteral("!"), QStringLiteral("mp4mux"), QStringLiteral("!"), QStringLiteral("filesink"),
        QStringLiteral("location=%1").arg(path) };
    // This blocks until the tool has ended. A tool that can't be started or crashes gives a
    // negative result, so comparing with 0 covers those cases too.
    return QProcess::execute(QStringLiteral("gst-launch-1.0"), arguments) == 0 && QFileInfo(path).size() > 0;
}

// The floor of a video input's memory: the file decoded by GStreamer alone
// (demuxer, decoder with `threads` threads, a sink that drops the frames),
// as fast as it goes. Prints the growth of the peak resident memory in MB.
static int bareDecode(const QString &file, int threads)
{
    // The first reading comes after gst_init, so the library's own start is left out of the
    // growth, while the elements and plugins loaded for the pipeline below are part of it.
    gst_init(nullptr, nullptr);
    const double before = memoryMb("VmRSS:");
    GError *error = nullptr;
    // qtdemux has no output pad until it has read the file's header; gst_parse_launch links the
    // decoder when the pad appears. With sync=false the sink doesn't wait for the frames'
    // timestamps.
    GstElement *pipeline = gst_parse_launch("filesrc name=src ! qtdemux ! avdec_h264 name=dec ! fakesink sync=false",
                                            &error);
    if (!pipeline) {
        std::fprintf(stderr, "kinoset-bench-inputs: %s\n", error ? error->message : "no pipeline");
        return 1;
    }
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement *dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    // g_object_set reads its values as varargs, so each must have the property's exact type and
    // the list must end with a null pointer. The path goes in the file system's encoding.
    g_object_set(src, "location", QFile::encodeName(file).constData(), nullptr);
    g_object_set(dec, "max-threads", threads, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Waits without a time limit for the end of the file or an error. When the program runs itself
    // this way, the limit is the one in child().
    GstMessage *message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    // The peak is compared with the resident memory at the start, so memory already freed again
    // still counts. The figure is printed after an error too, but the exit code of 1 then makes
    // child() discard it.
    std::printf("%.1f\n", memoryMb("VmHWM:") - before);
    // GStreamer requires the NULL state before the last reference to a pipeline is dropped. The
    // bus and the two elements were returned with references of their own, so each is released
    // separately.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(dec);
    gst_object_unref(pipeline);
    return ok ? 0 : 1;
}

// Runs this program again with `arguments` and returns what it printed.
static QString child(const QStringList &arguments)
{
    QProcess process;
    // Only standard output is captured as the result; the child's error messages go straight to
    // this process's error output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    // A child that can't start, takes over 300 s or exits with an error gives an empty string,
    // which the report shows as "failed". A child still running is killed when `process` is
    // destroyed.
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

int main(int argc, char **argv)
{
    // A bare decode needs no display.
    for (int i = 1; i + 2 < argc; ++i) {
        // The option needs a file and a thread count after it, hence the bound i + 2 < argc. It is
        // looked for by hand because the parser below doesn't know it and runs only after the GUI
        // application exists.
        if (qstrcmp(argv[i], "--bare-decode") == 0)
            return bareDecode(QString::fromLocal8Bit(argv[i + 1]), atoi(argv[i + 2]));
    }

    HostServices::prepareApplication();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("Seconds per case and round (default 3)."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
        QStringLiteral("Rounds of the cases, one after the other (default 3)."), QStringLiteral("N"),
        QStringLiteral("3"));
    const QCommandLineOption threadsOption(QStringLiteral("threads"),
        QStringLiteral("Decoder threads of each video input (default 4; 0: as many as the decoder takes)."),
        QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption memoryOption(QStringLiteral("memory"),
        QStringLiteral("Measure the memory of one video input instead, at these decoder thread counts "
                       "(default 4,0)."), QStringLiteral("LIST"));
    // Set by the --memory branch below when it starts this program again; that run prints a single
    // number for child() to read.
    const QCommandLineOption memoryChild(QStringLiteral("memory-child"), QStringLiteral("(internal)"));
    const QCommandLineOption keepOption(QStringLiteral("keep"),
        QStringLiteral("Work in DIR and keep the scene and videos there."), QStringLiteral("DIR"));
    const QCommandLineOption casesOption(QStringLiteral("cases"),
        QStringLiteral("Only these cases (none, pattern1, pattern4, video1, video4, decode1, flat1, still1), for profiling."),
        QStringLiteral("LIST"));
    parser.addOptions({ secondsOption, roundsOption, threadsOption, memoryOption, memoryChild, keepOption,
                        casesOption });
    parser.process(app);
    // Text that is no number reads as 0 and so becomes 0.5 s here. For the threads such text, like
    // a negative number, becomes 0, which leaves the count to the decoder.
    const double seconds = qMax(0.5, parser.value(secondsOption).toDouble());
    const int threads = qMax(0, parser.value(threadsOption).toInt());

    // The temporary directory is deleted with its contents when main returns, so it must outlive
    // the window and the child processes that read from it.
    QTemporaryDir temporary;
    const QString dir = parser.isSet(keepOption) ? parser.value(keepOption) : temporary.path();
    QDir().mkpath(dir);
    QString scenePath = QDir(dir).filePath(QStringLiteral("studio4.gltf"));
    QStringList videos;
    const char *patterns[] = { "smpte", "bar", "pinwheel", "spokes" };
    const int speeds[] = { 8, -8, 12, -12 };
    for (int i = 0; i < 4; ++i)
        videos << QDir(dir).filePath(QStringLiteral("input%1.mp4").arg(i + 1));
    // A memory child gets the parent's directory through --keep, where the scene and videos
    // already exist, so it makes nothing itself.
    if (!parser.isSet(memoryChild)) {
        // Files already there are reused by name alone. With --keep a second run starts faster,
        // but a change to the scene or the video settings shows only after the old files are
        // deleted.
        if (!QFileInfo::exists(scenePath)
                && !writeFourSurfaceSet(QStringLiteral(KINOSET_EXAMPLE_SCENE), dir, &scenePath)) {
            std::fprintf(stderr, "kinoset-bench-inputs: cannot write the four-surface set into %s\n", qPrintable(dir));
            return 1;
        }
        for (int i = 0; i < 4; ++i) {
            // Pattern and speed differ per file, so the four inputs decode four different videos.
            if (!QFileInfo::exists(videos[i]) && !writeVideo(videos[i], QString::fromLatin1(patterns[i]), speeds[i], 10)) {
                std::fprintf(stderr, "kinoset-bench-inputs: cannot make %s (gst-launch-1.0 with x264enc)\n",
                             qPrintable(videos[i]));
                return 1;
            }
        }
    }

    if (parser.isSet(memoryOption)) {
        QStringList counts = parser.value(memoryOption).split(',', Qt::SkipEmptyParts);
        // An empty list, or one of commas only, falls back to the two default counts.
        if (counts.isEmpty())
            counts = QStringList { "4", "0" };
        std::printf("memory of one 1080p H.264 video input (10 s at 25 fps, 8 Mbit/s), growth of the resident "
                    "memory after %.1f s of playing on one surface, each in a process of its own\n", seconds * 2);
        for (const QString &count : counts) {
            // A new process for each count keeps memory left over from an earlier measurement out
            // of the next. The child must get the same seconds, as the heading above states the
            // playing time from them.
            const QString app = child({ QStringLiteral("--memory-child"), QStringLiteral("--threads"), count,
                                        QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--keep"),
                                        dir });
            const QString bare = child({ QStringLiteral("--bare-decode"), videos[0], count });
            std::printf("  decoder threads %s: video input %s MB (target <= 300); bare GStreamer decode of the "
                        "file (floor) %s MB\n", qPrintable(count == "0" ? QStringLiteral("0 (one per core)") : count),
                        qPrintable(app.isEmpty() ? QStringLiteral("failed") : app),
                        qPrintable(bare.isEmpty() ? QStringLiteral("failed") : bare));
        }
        return 0;
    }

    // Declared before the window so that it is destroyed after it; the window's items still need
    // their engine while they are taken down.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&engine);

    QQuickView window(&engine, nullptr);
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.resize(1920, 1080);
    QVariantList videoUrls;
    for (const QString &video : videos)
        videoUrls << QUrl::fromLocalFile(video);
    // Initial properties are applied when the root object is created, so they must be set before
    // setSource.
    window.setInitialProperties({ { QStringLiteral("sceneSource"), QUrl::fromLocalFile(scenePath) },
                                  { QStringLiteral("videoFiles"), videoUrls },
                                  { QStringLiteral("decoderThreads"), threads } });
    window.setSource(QUrl(QStringLiteral("qrc:/bench/InputsBench.qml")));
    QQuickItem *root = window.rootObject();
    if (!root) {
        std::fprintf(stderr, "kinoset-bench-inputs: cannot create the set view\n");
        return 1;
    }
    window.show();
    QString message;
    if (!BenchFrames::waitUntilReady(root, &message)) {
        std::fprintf(stderr, "kinoset-bench-inputs: the scene did not load: %s\n", qPrintable(message));
        return 1;
    }
    const int surfaces = root->property("surfaces").toInt();
    // Checked before any case runs, as video4 and pattern4 need four surfaces for their figures to
    // mean what the labels say. A kept scene file can also be the cause.
    if (surfaces < 4) {
        std::fprintf(stderr, "kinoset-bench-inputs: the set has %d media surfaces, not 4\n", surfaces);
        return 1;
    }

    if (parser.isSet(memoryChild)) {
        // Its result is not used: the window draws without an input first, so that the memory of
        // the scene and of drawing it is already in `before`.
        measure(&window, seconds);
        const double before = memoryMb("VmRSS:");
        QMetaObject::invokeMethod(root, "route", Q_ARG(QVariant, QStringLiteral("video1")));
        // measure() adds a second of warm-up, so with 3 seconds the video plays for 1 + 5 = 6 s,
        // the seconds * 2 that the parent prints.
        measure(&window, seconds * 2 - 1);
        const double after = memoryMb("VmRSS:");
        // If no frame arrived, the growth would say nothing about a video, so the run fails and
        // the parent prints "failed".
        if (root->property("inputFrames").toInt() == 0)
            return 1;
        std::printf("%.1f\n", after - before);
        return 0;
    }

    // The machine's load changes while the benchmark runs: the cases take
    // turns, round after round, and each ratio is taken over the sums.
    const QStringList allCases { QStringLiteral("none"), QStringLiteral("pattern1"), QStringLiteral("pattern4"),
                                 QStringLiteral("video1"), QStringLiteral("video4"), QStringLiteral("decode1"),
                                 QStringLiteral("flat1"), QStringLiteral("still1") };
    QStringList cases = allCases;
    if (parser.isSet(casesOption)) {
        const QStringList only = parser.value(casesOption).split(',', Qt::SkipEmptyParts);
        // Going through allCases keeps its order whatever the order on the command line, and names
        // it doesn't hold are dropped silently.
        cases.clear();
        for (const QString &kind : allCases) {
            if (only.contains(kind))
                cases << kind;
        }
    }
    // Reading a missing key with [] adds it with 0 or an empty list, so the loop can add to a case
    // in its first round.
    QMap<QString, double> sums;
    QMap<QString, QStringList> runs;
    QMap<QString, int> inputFrames, surfaceFrames;
    const int rounds = qMax(1, parser.value(roundsOption).toInt());
    for (int round = 0; round < rounds; ++round) {
        for (const QString &kind : cases) {
            if (kind != QLatin1String("none"))
                QMetaObject::invokeMethod(root, "route", Q_ARG(QVariant, kind));
            const double fps = measure(&window, seconds);
            // The error and the frame counts are read before unroute, while the case's input is
            // still in place. An error ends the whole run, since a ratio with a failed case would
            // mislead.
            const QString error = root->property("inputError").toString();
            if (!error.isEmpty()) {
                std::fprintf(stderr, "kinoset-bench-inputs: %s\n", qPrintable(error));
                return 1;
            }
            inputFrames[kind] += root->property("inputFrames").toInt();
            surfaceFrames[kind] += root->property("surfaceFrames").toInt();
            QMetaObject::invokeMethod(root, "unroute");
            // Each round of a case lasts equally long, so a ratio of sums equals a ratio of means:
            // 54 + 46 against 60 + 50 gives 100 / 110 = 0.909.
            sums[kind] += fps;
            runs[kind] << QString::number(fps, 'f', 1);
        }
    }

    std::printf("four-surface studio at 1920x1080 (antialiasing), %d rounds of %.1f s per case, decoder threads %d\n",
                rounds, seconds, threads);
    // One label per entry of allCases in the same order; the loop below uses one index for both,
    // so a new case needs its label at the same place.
    const char *labels[] = { "no input", "one test pattern on one surface", "the same test pattern on four surfaces",
                             "one 1080p H.264 video on one surface", "four 1080p H.264 videos, one per surface",
                             "one video decoded, on no surface (floor)",
                             "one flat 1080p picture a frame on one surface (floor)",
                             "one still 1080p picture on one surface (floor)" };
    for (int i = 0; i < allCases.size(); ++i) {
        const QString &kind = allCases[i];
        if (!cases.contains(kind))
            continue;
        std::printf("  %-42s %6.1f fps (rounds: %s)", labels[i], sums[kind] / rounds, qPrintable(runs[kind].join(", ")));
        if (kind != QLatin1String("none"))
            std::printf("; %d input frames, %d surface pictures", inputFrames[kind], surfaceFrames[kind]);
        std::printf("\n");
    }
    // The check avoids a division by zero if the window swapped no frame in case b, and the ratio
    // then prints as 0.
    auto ratio = [&](const QString &a, const QString &b) { return sums[b] > 0 ? sums[a] / sums[b] : 0.0; };
    // A ratio is printed when both of its cases ran.
    auto print = [&](const char *text, const QString &a, const QString &b, const char *target) {
        if (cases.contains(a) && cases.contains(b))
            std::printf("%s: %.3f%s\n", text, ratio(a, b), target);
    };
    // The first case is divided by the second: 51 fps with one video against 60 without gives
    // 0.850, just at the target.
    print("one video input / none", "video1", "none", " (target >= 0.85)");
    print("four video inputs / none", "video4", "none", " (target >= 0.5)");
    print("one pattern on four surfaces / on one", "pattern4", "pattern1", " (target >= 0.9)");
    print("floor: one video decoded on no surface / none", "decode1", "none", "");
    print("floor: one flat 1080p picture a frame on one surface / none", "flat1", "none", "");
    print("floor: one still 1080p picture on one surface / none", "still1", "none", "");
    // The targets are only printed beside the ratios; a missed one doesn't change the exit code.
    return 0;
}
