/*
 * Builds a glTF scene as Qt JSON values beside one float buffer, writes the pair to disk and
 * provides the waiting and timing helpers that measure work on it. Each track appends its keys to
 * a shared Blob and refers to them by accessor index, so the buffer and its views enter the
 * document only after the last track. sceneFromOptions() and sceneFile() end in write() unless a
 * file is given. The waiting functions run nested event loops, so other events are handled
 * meanwhile.
 */
#include "BenchScene.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace BenchScene {

namespace {

// The binary buffer with its views and float accessors.
struct Blob
{
    QByteArray data;
    QJsonArray views;
    QJsonArray accessors;

    // Appends the floats as one packed view with one accessor and returns the accessor's index,
    // which samplers and primitives store. count is in elements, not floats, and must agree with
    // type: 30 VEC3 keys are 90 floats or 360 bytes.
    int add(const QVector<float> &values, const char *type, int count, const QJsonArray &min = {},
            const QJsonArray &max = {})
    {
        const int offset = data.size();
        data.append(reinterpret_cast<const char *>(values.constData()), values.size() * int(sizeof(float)));
        views.append(QJsonObject{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
        QJsonObject accessor{{"bufferView", views.size() - 1}, {"componentType", 5126}, {"count", count},
                             {"type", type}};
        // glTF requires min and max on POSITION and on animation input accessors; the sampler
        // outputs go without.
        if (!min.isEmpty()) {
            accessor["min"] = min;
            accessor["max"] = max;
        }
        accessors.append(accessor);
        return accessors.size() - 1;
    }
};

const int keyCount = 30;

// A track on one node: 30 keys over 2.9 s moving and turning it.
QJsonObject track(Blob &blob, int timeAccessor, int node, const QString &name, int seed,
                  const QString &interpolation)
{
    QVector<float> moves, turns;
    // x runs from 0 to 2.9 while y and z stay at seed % 3 and seed % 5. The turn is a quaternion
    // about y in x, y, z, w order, hence the half angle: seed 1 at key 29 turns 59 degrees.
    for (int k = 0; k < keyCount; ++k) {
        moves << float(k) * 0.1f << float(seed % 3) << float(seed % 5);
        const float half = qDegreesToRadians(float(k * 2 + seed)) / 2;
        turns << 0 << std::sin(half) << 0 << std::cos(half);
    }
    const QJsonArray samplers{QJsonObject{{"input", timeAccessor},
                                          {"output", blob.add(moves, "VEC3", keyCount)},
                                          {"interpolation", interpolation}},
                              QJsonObject{{"input", timeAccessor},
                                          {"output", blob.add(turns, "VEC4", keyCount)},
                                          {"interpolation", interpolation}}};
    // Channels pick samplers by position, so 0 must stay the moves and 1 the turns.
    const QJsonArray channels{
        QJsonObject{{"sampler", 0}, {"target", QJsonObject{{"node", node}, {"path", "translation"}}}},
        QJsonObject{{"sampler", 1}, {"target", QJsonObject{{"node", node}, {"path", "rotation"}}}}};
    return QJsonObject{{"name", name}, {"samplers", samplers}, {"channels", channels}};
}

} // namespace

// Nodes, meshes and the camera are referred to by array index, so the order of appending fixes the
// references. error may be null. When the .gltf fails, the .bin already written stays.
bool write(const QString &path, int nodeCount, int trackCount, const QString &interpolation, QString *error)
{
    Blob blob;
    const QVector<float> triangle{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int positions = blob.add(triangle, "VEC3", 3, {0, 0, 0}, {1, 1, 0});
    QVector<float> times;
    for (int k = 0; k < keyCount; ++k)
        times << k / 10.f;
    const int timeAccessor = blob.add(times, "SCALAR", keyCount, {0}, {(keyCount - 1) / 10.0});

    const QJsonArray materials{QJsonObject{{"name", "Box"}}, QJsonObject{{"name", "Screen"}}};
    QJsonArray meshes;
    for (int m = 0; m < materials.size(); ++m)
        meshes.append(QJsonObject{{"primitives", QJsonArray{QJsonObject{
                                       {"attributes", QJsonObject{{"POSITION", positions}}}, {"material", m}}}}});

    QJsonArray nodes, roots, animations;
    nodes.append(QJsonObject{{"name", "Camera"}, {"camera", 0}, {"translation", QJsonArray{0, 1.6, -10}}});
    roots.append(0);
    if (trackCount >= 2) {
        animations.append(track(blob, timeAccessor, 0, "1_to_2", 1, interpolation));
        animations.append(track(blob, timeAccessor, 0, "2_to_3", 2, interpolation));
    }
    // Integer divisions, and the last - 1 leaves room for the group node itself: 2000 gives 1999 /
    // 50 = 39 groups of 1999 / 39 - 1 = 50 children, in all 1 + 39 * 51 = 1990 nodes.
    const int groupCount = qMax(1, (nodeCount - 1) / 50);
    const int perGroup = qMax(1, (nodeCount - 1) / groupCount - 1);
    QVector<int> groupNodes;
    for (int g = 0; g < groupCount; ++g) {
        const int groupIndex = nodes.size();
        groupNodes << groupIndex;
        // An empty object holds the group's index while its children are appended behind it; it is
        // replaced once their indices are known.
        nodes.append(QJsonObject());
        QJsonArray children;
        // The size check matters for tiny scenes: with nodeCount 2 the camera and the group fill
        // the scene and no child is added.
        for (int i = 0; i < perGroup && nodes.size() < nodeCount; ++i) {
            const QString name = i == 0 ? QString("screen_%1").arg(g)
                                        : i % 10 == 0 ? QString("item_%1_%2").arg(g).arg(i)
                                                      : QString("box_%1_%2").arg(g).arg(i);
            children.append(nodes.size());
            nodes.append(QJsonObject{{"name", name}, {"mesh", i == 0 ? 1 : 0},
                                     {"translation", QJsonArray{i % 7 * 2.0, i / 7 * 1.5, g * 3.0}}});
        }
        nodes[groupIndex] = QJsonObject{{"name", QString("group_%1").arg(g)}, {"children", children}};
        roots.append(groupIndex);
    }
    // Starts after the camera's tracks and deals the rest round the groups. With 39 groups t = 41
    // gives g 2 and k 1, "G2_1_to_G2_2", which continues the "G2_0_to_G2_1" of t = 2. arg(g) fills
    // both %1 places.
    for (int t = animations.size(); t < trackCount; ++t) {
        const int g = t % groupCount;
        const int k = t / groupCount;
        animations.append(track(blob, timeAccessor, groupNodes.at(g),
                                QString("G%1_%2_to_G%1_%3").arg(g).arg(k).arg(k + 1), t, interpolation));
    }

    // The document names the buffer by bare file name, so the two files must stay in one
    // directory.
    const QString binName = QFileInfo(path).completeBaseName() + ".bin";
    QFile bin(QFileInfo(path).absoluteDir().absoluteFilePath(binName));
    if (!bin.open(QIODevice::WriteOnly) || bin.write(blob.data) != blob.data.size()) {
        if (error)
            *error = bin.fileName() + ": " + bin.errorString();
        return false;
    }
    const QJsonObject perspective{{"yfov", 0.7}, {"aspectRatio", 16.0 / 9}, {"znear", 0.1}, {"zfar", 500}};
    const QJsonArray cameras{QJsonObject{{"type", "perspective"}, {"perspective", perspective}}};
    const QJsonObject doc{
        {"asset", QJsonObject{{"version", "2.0"}, {"generator", "kinoset-bench"}}},
        {"scene", 0},
        {"scenes", QJsonArray{QJsonObject{{"nodes", roots}}}},
        {"nodes", nodes},
        {"cameras", cameras},
        {"meshes", meshes},
        {"materials", materials},
        {"animations", animations},
        {"buffers", QJsonArray{QJsonObject{{"byteLength", blob.data.size()}, {"uri", binName}}}},
        {"bufferViews", blob.views},
        {"accessors", blob.accessors},
    };
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(doc).toJson(QJsonDocument::Compact)) <= 0) {
        if (error)
            *error = path + ": " + file.errorString();
        return false;
    }
    return true;
}

QString sceneFile(const QString &given, const QString &dir, int nodeCount, int trackCount,
                  const QString &interpolation, QString *error)
{
    if (!given.isEmpty())
        return given;
    QDir().mkpath(dir);
    const QString path = QDir(dir).absoluteFilePath(QStringLiteral("studio-scene.gltf"));
    // The file name is fixed, so another call with the same dir overwrites the earlier scene.
    return write(path, nodeCount, trackCount, interpolation, error) ? path : QString();
}

void addSceneOptions(QCommandLineParser *parser)
{
    parser->addOption({ QStringLiteral("nodes"), QStringLiteral("Nodes of the generated scene."), QStringLiteral("n"),
                        QString::number(defaultNodes) });
    parser->addOption({ QStringLiteral("tracks"), QStringLiteral("Tracks of the generated scene."), QStringLiteral("n"),
                        QString::number(defaultTracks) });
    parser->addPositionalArgument(QStringLiteral("file"), QStringLiteral("A scene file to use instead of a generated one."));
}

QString sceneFromOptions(const QCommandLineParser &parser, const QString &dir, QString *error)
{
    // Without a positional argument value(0) is empty, which selects the generated scene. A node
    // count that is no number becomes 0, for which write() still makes the camera and one group
    // node.
    return sceneFile(parser.positionalArguments().value(0), dir, parser.value(QStringLiteral("nodes")).toInt(),
                     parser.value(QStringLiteral("tracks")).toInt(), QStringLiteral("LINEAR"), error);
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    // Sorts the function's own copy. An even count yields the upper middle value: 1, 2, 3, 4 gives
    // 3.
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double fastest(const QVector<double> &values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end());
}

bool waitFor(const std::function<bool()> &check, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The check comes before the clock, so a condition that comes true in the last turn still
    // counts. A turn lasts about 2 ms, which limits how finely the end is seen.
    while (!check()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double timeLoad(QObject *object, const char *property, const QString &path, int timeoutMs)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(object, SIGNAL(statusChanged()), &loop, SLOT(quit()));
    timeout.start(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    object->setProperty(property, QUrl::fromLocalFile(path));
    // A quit() sent during setProperty(), before exec(), has no effect, so the status decides
    // whether to wait; setProperty() must therefore leave it at Loading or already final. The
    // single-shot timer turns inactive when it fires, which ends the wait.
    while (object->property("status").toInt() == 1 && timeout.isActive()) // Loading
        loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(object, SIGNAL(statusChanged()), &loop, SLOT(quit()));
    if (object->property("status").toInt() != 2) { // Ready
        std::fprintf(stderr, "the scene did not load: %s\n", qPrintable(object->property("message").toString()));
        return -1;
    }
    return ms;
}

} // namespace BenchScene
