#ifndef KINOSET_BENCHSCENE_H
#define KINOSET_BENCHSCENE_H

#include <QString>

class QCommandLineParser;
class QObject;
#include <QVector>

#include <functional>

// The large studio-like scene of the benchmarks, written as a glTF file with
// a side .bin buffer:
// - a camera node "Camera" with the tracks '1_to_2' and '2_to_3';
// - nodeCount - 1 more nodes in groups of about 50: a group node
//   "group_<g>" whose children are one "screen_<g>" (a material of its own),
//   one "item_<g>_<i>" in ten and otherwise "box_<g>_<i>", so that about an
//   eighth of the nodes are controllable;
// - the other tracks spread over the group nodes, a chain of
//   "G<g>_<k>_to_G<g>_<k+1>" per group;
// every track moves and turns its node with 30 keys over 2.9 s.
// With the defaults (2000 nodes, 400 tracks) the file holds 1990 nodes and
// the studio finds 196 node entries and 440 states in it.
namespace BenchScene {

constexpr int defaultNodes = 2000;
constexpr int defaultTracks = 400;

// The two generated sets every benchmark measures by default, in one run:
// the large one (1990 nodes, 196 node entries, 440 states) and one of a
// realistic size (1,010 nodes, 100 node entries, 40 states).
struct Set {
    const char *name;
    int nodes;
    int tracks;
};
constexpr Set largeSet { "large", defaultNodes, defaultTracks };
constexpr Set realisticSet { "realistic", 1020, 21 };

// The frame of a 60 Hz output, in ms: the unit of the per-change figures.
constexpr double frameMs = 1000.0 / 60;

// interpolation: the glTF sampler interpolation, "LINEAR" or "STEP". False
// with the reason in *error when a file could not be written.
bool write(const QString &path, int nodeCount = defaultNodes, int trackCount = defaultTracks,
           const QString &interpolation = QStringLiteral("LINEAR"), QString *error = nullptr);

// The scene a benchmark measures: `given` when it names a file, else a
// scene written with the other arguments as "studio-scene.gltf" into `dir`.
// Empty, with the reason in *error, when it could not be written.
QString sceneFile(const QString &given, const QString &dir, int nodeCount, int trackCount,
                  const QString &interpolation, QString *error);

// For a benchmark of one scene: the options --nodes and --tracks (the
// generated scene's size, defaultNodes and defaultTracks unless given) and
// a scene file to use instead as positional argument; then the scene they
// name (sceneFile, LINEAR samplers).
void addSceneOptions(QCommandLineParser *parser);
QString sceneFromOptions(const QCommandLineParser &parser, const QString &dir, QString *error);

// Runs the event loop until check() holds (true) or timeoutMs have passed
// (false).
bool waitFor(const std::function<bool()> &check, int timeoutMs);

// Sets `property` of object (a Scene's source, a studio's sceneSource) to the
// scene file at path and runs the event loop until the object's status leaves
// Loading: the time to that change in ms, or -1 (the reason printed) when the
// status is not Ready then or after timeoutMs. The change is taken from the
// status signal: polling would add its own interval to the time.
double timeLoad(QObject *object, const char *property, const QString &path, int timeoutMs = 120000);

// The median and the smallest of a non-empty list of times (0 when empty).
double median(QVector<double> values);
double fastest(const QVector<double> &values);

} // namespace BenchScene

#endif // KINOSET_BENCHSCENE_H
