// Loads a large glTF scene through Scene3D's Scene (source set -> Ready) and
// through a plain assimp import with the same post-processing, in
// alternating rounds, and prints the fastest and median times and ratios.
//
//   kinoset-bench-sceneload [--nodes N] [--tracks T] [--rounds R] [--step] [--keep DIR] [file]
//
// Without a file it writes the benchmarks' large studio scene (BenchScene) of
// N nodes (default 2000) with T tracks (default 400) into a temporary folder
// (or DIR) first.

#include "BenchScene.h"
#include "ImportProcess.h"
#include "SceneLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <cstdio>
#include <memory>

namespace {

using BenchScene::median;

double assimpImport(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    Assimp::Importer importer;
    SceneLoader::configure(&importer);
    const aiScene *scene = importer.ReadFile(QFile::encodeName(path).constData(), SceneLoader::importFlags());
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!scene) {
        std::fprintf(stderr, "assimp failed: %s\n", importer.GetErrorString());
        return -1;
    }
    return ms;
}

// The same import through the importer process: assimp's ReadFile there,
// its scene written in assimp's binary format, sent over and read back.
double processImport(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    QStringList notes;
    std::unique_ptr<aiScene> scene(ImportProcess::import(path, QByteArray(), &error, &notes));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!scene) {
        std::fprintf(stderr, "importer process failed: %s\n", qPrintable(error));
        return -1;
    }
    return ms;
}

double sceneLoad(QObject *scene, const QString &path, int *nodes)
{
    const double ms = BenchScene::timeLoad(scene, "source", path);
    if (ms < 0)
        return -1;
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
    QString error;
    const QString path = BenchScene::sceneFile(parser.positionalArguments().value(0),
        parser.isSet("keep") ? parser.value("keep") : tempDir.path(), parser.value("nodes").toInt(),
        parser.value("tracks").toInt(), parser.isSet("step") ? QStringLiteral("STEP") : QStringLiteral("LINEAR"), &error);
    if (path.isEmpty()) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(error));
        return 1;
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
    QVector<double> plain, loaded, ratios, process;
    int nodes = 0;
    assimpImport(path); // warm the file cache
    // The first import starts the importer process; later ones reuse it.
    ImportProcess::releaseIdle();
    const double firstProcess = processImport(path);
    for (int round = 0; round < rounds; ++round) {
        const double a = assimpImport(path);
        const double p = processImport(path);
        const double s = sceneLoad(scene.data(), path, &nodes);
        if (a < 0 || s < 0 || p < 0)
            return 1;
        plain << a;
        process << p;
        loaded << s;
        ratios << s / a;
    }
    const double a = median(plain);
    const double s = median(loaded);
    const double aMin = BenchScene::fastest(plain);
    const double sMin = BenchScene::fastest(loaded);
    std::printf("scene: %s (%d nodes, %s)\n", qPrintable(path), nodes,
                parser.positionalArguments().isEmpty() ? (parser.isSet("step") ? "step keys" : "linear keys")
                                                       : "given file");
    // The fastest round shows the cost with the least interference from
    // other work on the machine; the median shows the typical one.
    std::printf("                      fastest   median   (%d rounds)\n", rounds);
    std::printf("assimp ReadFile:     %8.1f %8.1f ms\n", aMin, a);
    std::printf("importer process:    %8.1f %8.1f ms   (ReadFile there, hand-over in assimp's binary format)\n",
                BenchScene::fastest(process), median(process));
    std::printf("Scene source->Ready: %8.1f %8.1f ms\n", sMin, s);
    std::printf("ratio:               %8.2f %8.2f\n", sMin / aMin, s / a);
    // Each round's two times are taken one right after the other: the median
    // of the rounds' ratios moves least with the machine's load.
    std::printf("ratio scene load / assimp import, median of the rounds: %.2f   (target <= 1.35)\n", median(ratios));
    std::printf("importer process's cost per load (median process - median ReadFile): %.1f ms; "
                "first load, starting the process: %.1f ms\n", median(process) - a, firstProcess - a);
    return 0;
}
