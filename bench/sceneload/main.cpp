// Loads a large glTF scene through Scene3D's Scene (source set -> Ready) and
// through a plain assimp import with the same post-processing, in
// alternating rounds, and prints the fastest and median times and ratios.
//
//   kinoset-bench-sceneload [--nodes N] [--tracks T] [--rounds R] [--step] [--keep DIR] [file]
//
// Without a file it writes a scene of N nodes (default 2000) with T tracks
// (default 400) into a temporary folder (or DIR) first.

#include "SceneLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <cstdio>

namespace {

struct Blob
{
    QByteArray data;
    QJsonArray views;
    QJsonArray accessors;

    int add(const QVector<float> &values, const char *type, int count, const QJsonArray &min = {},
            const QJsonArray &max = {})
    {
        const int offset = data.size();
        data.append(reinterpret_cast<const char *>(values.constData()), values.size() * int(sizeof(float)));
        views.append(QJsonObject{{"buffer", 0}, {"byteOffset", offset}, {"byteLength", values.size() * 4}});
        QJsonObject accessor{{"bufferView", views.size() - 1}, {"componentType", 5126}, {"count", count},
                             {"type", type}};
        if (!min.isEmpty()) {
            accessor["min"] = min;
            accessor["max"] = max;
        }
        accessors.append(accessor);
        return accessors.size() - 1;
    }
};

// A studio-like scene: groups of boxes, each group with its own animations
// that move and turn two of its boxes.
bool writeScene(const QString &path, int nodeCount, int trackCount, const QString &interpolation)
{
    Blob blob;
    QVector<float> cube;
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float sign = face % 2 ? -1.f : 1.f;
        for (int corner = 0; corner < 4; ++corner) {
            float v[3];
            v[axis] = sign * 0.5f;
            v[(axis + 1) % 3] = (corner & 1) ? 0.5f : -0.5f;
            v[(axis + 2) % 3] = (corner & 2) ? 0.5f : -0.5f;
            cube << v[0] << v[1] << v[2];
        }
    }
    const int positions = blob.add(cube, "VEC3", 24, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
    // Indices as floats would be wrong: add them as unsigned shorts.
    QVector<quint16> indices;
    for (int face = 0; face < 6; ++face) {
        const quint16 b = quint16(face * 4);
        indices << b << quint16(b + 1) << quint16(b + 3) << b << quint16(b + 3) << quint16(b + 2);
    }
    const int indexOffset = blob.data.size();
    blob.data.append(reinterpret_cast<const char *>(indices.constData()), indices.size() * 2);
    while (blob.data.size() % 4)
        blob.data.append('\0');
    blob.views.append(QJsonObject{{"buffer", 0}, {"byteOffset", indexOffset}, {"byteLength", indices.size() * 2}});
    blob.accessors.append(QJsonObject{{"bufferView", blob.views.size() - 1}, {"componentType", 5123},
                                      {"count", indices.size()}, {"type", "SCALAR"}});
    const int indexAccessor = blob.accessors.size() - 1;

    const int materialCount = 20;
    QJsonArray materials, meshes;
    for (int m = 0; m < materialCount; ++m) {
        materials.append(QJsonObject{{"name", QString("material_%1").arg(m)},
                                     {"pbrMetallicRoughness",
                                      QJsonObject{{"baseColorFactor", QJsonArray{m / 20.0, 0.5, 1 - m / 20.0, 1}}}}});
        meshes.append(QJsonObject{{"primitives", QJsonArray{QJsonObject{
                                      {"attributes", QJsonObject{{"POSITION", positions}}},
                                      {"indices", indexAccessor}, {"material", m}}}}});
    }

    const int groupCount = qMax(1, nodeCount / 50);
    const int perGroup = qMax(1, nodeCount / groupCount - 1);
    QJsonArray nodes, roots;
    QVector<QVector<int>> groupItems(groupCount);
    for (int g = 0; g < groupCount; ++g) {
        const int groupIndex = nodes.size();
        nodes.append(QJsonObject());
        QJsonArray children;
        for (int i = 0; i < perGroup && nodes.size() < nodeCount; ++i) {
            children.append(nodes.size());
            groupItems[g].append(nodes.size());
            nodes.append(QJsonObject{{"name", QString("item_%1_%2").arg(g).arg(i)},
                                     {"mesh", (g + i) % materialCount},
                                     {"translation", QJsonArray{i % 7 * 2.0, i / 7 * 1.5, g * 3.0}}});
        }
        nodes[groupIndex] = QJsonObject{{"name", QString("group_%1").arg(g)}, {"children", children}};
        roots.append(groupIndex);
    }

    const int keys = 30;
    QVector<float> times;
    for (int k = 0; k < keys; ++k)
        times << k / 10.f;
    const int timeAccessor = blob.add(times, "SCALAR", keys, {0}, {(keys - 1) / 10.0});
    QJsonArray animations;
    for (int t = 0; t < trackCount; ++t) {
        const QVector<int> &items = groupItems[t % groupCount];
        QJsonArray samplers, channels;
        for (int c = 0; c < 2 && c < items.size(); ++c) {
            QVector<float> moves, turns;
            for (int k = 0; k < keys; ++k) {
                moves << float(k) * 0.1f << float(c) << float(t % 5);
                const float half = qDegreesToRadians(float(k * 6 + t)) / 2;
                turns << 0 << std::sin(half) << 0 << std::cos(half);
            }
            samplers.append(QJsonObject{{"input", timeAccessor}, {"output", blob.add(moves, "VEC3", keys)},
                                        {"interpolation", interpolation}});
            samplers.append(QJsonObject{{"input", timeAccessor}, {"output", blob.add(turns, "VEC4", keys)},
                                        {"interpolation", interpolation}});
            const int node = items.at((t / groupCount * 2 + c) % items.size());
            channels.append(QJsonObject{{"sampler", samplers.size() - 2},
                                        {"target", QJsonObject{{"node", node}, {"path", "translation"}}}});
            channels.append(QJsonObject{{"sampler", samplers.size() - 1},
                                        {"target", QJsonObject{{"node", node}, {"path", "rotation"}}}});
        }
        animations.append(QJsonObject{{"name", QString("track_%1").arg(t)}, {"samplers", samplers},
                                      {"channels", channels}});
    }

    const QString binName = QFileInfo(path).completeBaseName() + ".bin";
    QFile bin(QFileInfo(path).absoluteDir().absoluteFilePath(binName));
    if (!bin.open(QIODevice::WriteOnly) || bin.write(blob.data) != blob.data.size())
        return false;
    const QJsonObject doc{
        {"asset", QJsonObject{{"version", "2.0"}, {"generator", "kinoset-bench-sceneload"}}},
        {"scene", 0},
        {"scenes", QJsonArray{QJsonObject{{"nodes", roots}}}},
        {"nodes", nodes},
        {"meshes", meshes},
        {"materials", materials},
        {"animations", animations},
        {"buffers", QJsonArray{QJsonObject{{"byteLength", blob.data.size()}, {"uri", binName}}}},
        {"bufferViews", blob.views},
        {"accessors", blob.accessors},
    };
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(doc).toJson(QJsonDocument::Compact)) > 0;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double assimpImport(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(QFile::encodeName(path).constData(), SceneLoader::importFlags());
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!scene) {
        std::fprintf(stderr, "assimp failed: %s\n", importer.GetErrorString());
        return -1;
    }
    return ms;
}

double sceneLoad(QObject *scene, const QString &path, int *nodes)
{
    QEventLoop loop;
    auto connection = QObject::connect(scene, SIGNAL(statusChanged()), &loop, SLOT(quit()));
    QElapsedTimer timer;
    timer.start();
    scene->setProperty("source", QUrl::fromLocalFile(path));
    while (scene->property("status").toInt() == 1) // Loading
        loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    if (scene->property("status").toInt() != 2) {
        std::fprintf(stderr, "Scene failed: %s\n", qPrintable(scene->property("message").toString()));
        return -1;
    }
    *nodes = scene->property("nodes").value<QObject *>()->property("count").toInt();
    scene->setProperty("source", QUrl());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"nodes", "Nodes of the generated scene.", "n", "2000"});
    parser.addOption({"tracks", "Tracks of the generated scene.", "n", "400"});
    parser.addOption({"rounds", "Rounds of each import.", "n", "5"});
    parser.addOption({"keep", "Write the generated scene into this folder.", "dir"});
    parser.addOption({"step", "Generate step samplers instead of linear ones (the file's own samplers are then read too)."});
    parser.addPositionalArgument("file", "A scene file to load instead of a generated one.");
    parser.process(app);

    QTemporaryDir tempDir;
    QString path = parser.positionalArguments().value(0);
    if (path.isEmpty()) {
        const QString dir = parser.isSet("keep") ? parser.value("keep") : tempDir.path();
        QDir().mkpath(dir);
        path = QDir(dir).absoluteFilePath("large-scene.gltf");
        if (!writeScene(path, parser.value("nodes").toInt(), parser.value("tracks").toInt(),
                        parser.isSet("step") ? "STEP" : "LINEAR")) {
            std::fprintf(stderr, "can't write %s\n", qPrintable(path));
            return 1;
        }
    }

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    QQmlComponent component(&engine);
    component.setData("import Scene3D 1.0\nScene {}", QUrl());
    QScopedPointer<QObject> scene(component.create());
    if (!scene) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    const int rounds = qMax(1, parser.value("rounds").toInt());
    QVector<double> plain, loaded;
    int nodes = 0;
    assimpImport(path); // warm the file cache
    for (int round = 0; round < rounds; ++round) {
        const double a = assimpImport(path);
        const double s = sceneLoad(scene.data(), path, &nodes);
        if (a < 0 || s < 0)
            return 1;
        plain << a;
        loaded << s;
    }
    const double a = median(plain);
    const double s = median(loaded);
    const double aMin = *std::min_element(plain.begin(), plain.end());
    const double sMin = *std::min_element(loaded.begin(), loaded.end());
    std::printf("scene: %s (%d nodes, %s)\n", qPrintable(path), nodes,
                parser.positionalArguments().isEmpty() ? (parser.isSet("step") ? "step keys" : "linear keys")
                                                       : "given file");
    // The fastest round shows the cost with the least interference from
    // other work on the machine; the median shows the typical one.
    std::printf("                      fastest   median   (%d rounds)\n", rounds);
    std::printf("assimp ReadFile:     %8.1f %8.1f ms\n", aMin, a);
    std::printf("Scene source->Ready: %8.1f %8.1f ms\n", sMin, s);
    std::printf("ratio:               %8.2f %8.2f    (target <= 1.5)\n", sMin / aMin, s / a);
    return 0;
}
