// Loads large glTF scenes through Scene3D's Scene (source set -> Ready) and
// through a plain assimp import with the same post-processing, in
// alternating rounds, at several sizes in one process, and prints the
// figures of each size: the scene load against assimp's import, and the
// importer process's cost per load against the import.
//
//   kinoset-bench-sceneload [--sizes N,N,...] [--nodes N] [--tracks T] [--rounds R] [--step] [--keep DIR] [file]
//
// Without a file it writes the benchmarks' large studio scene (BenchScene)
// of each size in --sizes (default 1000,10000,50000 nodes; --nodes N for one
// size) with T tracks (default 400) into a temporary folder (or DIR) first.

#include "BenchScene.h"
#include "GltfAnimationFilter.h"
#include "GltfValidator.h"
#include "ImportProcess.h"
#include "SceneLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
// its scene handed back and read into a new scene here. *there: the time
// the ReadFile took in the importer.
double processImport(const QString &path, double *there = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QString error;
    QStringList notes;
    double importMs = 0;
    std::unique_ptr<aiScene> scene(ImportProcess::import(path, QByteArray(), &error, &notes, &importMs));
    if (there)
        *there = importMs;
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!scene) {
        std::fprintf(stderr, "importer process failed: %s\n", qPrintable(error));
        return -1;
    }
    return ms;
}

// What the loader does to a glTF file before assimp may see it: reading
// it, parsing it, taking out animations it can't read, and the structure
// checks. 0 for other formats.
double checks(const QString &path)
{
    if (!path.endsWith(QLatin1String(".gltf"), Qt::CaseInsensitive)
        && !path.endsWith(QLatin1String(".glb"), Qt::CaseInsensitive))
        return 0;
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    QString problem;
    GltfValidator::Parsed parsed;
    if (!GltfValidator::readFile(path, &bytes, &problem) || !GltfValidator::parse(bytes, &parsed, &problem)) {
        std::fprintf(stderr, "not a valid glTF file: %s\n", qPrintable(problem));
        return -1;
    }
    GltfAnimationFilter filter(bytes, parsed.document);
    if (filter.changed())
        std::fprintf(stderr, "(the file's animations were filtered; the checks here are of the file as it is)\n");
    if (!GltfValidator::check(parsed, QFileInfo(path).absolutePath(), &problem)) {
        std::fprintf(stderr, "not a valid glTF file: %s\n", qPrintable(problem));
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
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

struct Figures
{
    int nodes = 0;
    double assimp = 0, assimpFastest = 0, process = 0, scene = 0, sceneFastest = 0, checks = 0;
    double ratio = 0; // median of the rounds' scene / assimp
    // The importer process's cost per load: its time minus the ReadFile's
    // in there (median of the rounds), and that ReadFile's median time.
    double processCost = 0, importThere = 0;
};

bool measure(QObject *scene, const QString &path, int rounds, Figures *figures)
{
    QVector<double> plain, loaded, ratios, process, checked, costs, there;
    assimpImport(path); // warm the file cache
    for (int round = 0; round < rounds; ++round) {
        const double a = assimpImport(path);
        double t = 0;
        const double p = processImport(path, &t);
        const double c = checks(path);
        const double s = sceneLoad(scene, path, &figures->nodes);
        if (a < 0 || s < 0 || p < 0 || c < 0)
            return false;
        plain << a;
        process << p;
        costs << p - t;
        there << t;
        checked << c;
        loaded << s;
        ratios << s / a;
    }
    figures->assimp = median(plain);
    figures->assimpFastest = BenchScene::fastest(plain);
    figures->process = median(process);
    figures->scene = median(loaded);
    figures->sceneFastest = BenchScene::fastest(loaded);
    figures->checks = median(checked);
    // Each round's two times are taken one right after the other: the
    // median of the rounds' ratios moves least with the machine's load.
    figures->ratio = median(ratios);
    figures->processCost = median(costs);
    figures->importThere = median(there);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"sizes", "Nodes of each generated scene, comma-separated.", "list", "1000,10000,50000"});
    parser.addOption({"nodes", "One generated scene of this many nodes (instead of --sizes).", "n"});
    parser.addOption({"tracks", "Tracks of the generated scene.", "n", "400"});
    parser.addOption({"rounds", "Rounds of each import.", "n", "9"});
    parser.addOption({"keep", "Write the generated scenes into this folder.", "dir"});
    parser.addOption({"step", "Generate step samplers instead of linear ones (the file's own samplers are then read too)."});
    parser.addPositionalArgument("file", "A scene file to load instead of generated ones.");
    parser.process(app);

    QList<int> sizes;
    const QString given = parser.positionalArguments().value(0);
    if (!given.isEmpty()) {
        sizes << 0;
    } else if (parser.isSet("nodes")) {
        sizes << parser.value("nodes").toInt();
    } else {
        for (const QString &size : parser.value("sizes").split(QLatin1Char(','), Qt::SkipEmptyParts))
            sizes << size.trimmed().toInt();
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
    QTemporaryDir tempDir;
    QVector<Figures> all;
    double firstProcess = -1;
    for (int size : qAsConst(sizes)) {
        // Each size in a folder of its own, so that the files stay apart.
        const QString dir = (parser.isSet("keep") ? parser.value("keep") : tempDir.path())
                            + QStringLiteral("/%1").arg(size);
        QDir().mkpath(dir);
        QString error;
        const QString path = BenchScene::sceneFile(given, dir, size, parser.value("tracks").toInt(),
            parser.isSet("step") ? QStringLiteral("STEP") : QStringLiteral("LINEAR"), &error);
        if (path.isEmpty()) {
            std::fprintf(stderr, "can't write %s\n", qPrintable(error));
            return 1;
        }
        if (firstProcess < 0) {
            // The first import starts the importer process; later ones reuse it.
            assimpImport(path);
            ImportProcess::releaseIdle();
            const double start = processImport(path);
            firstProcess = start - assimpImport(path);
        }
        Figures figures;
        if (!measure(scene.data(), path, rounds, &figures))
            return 1;
        all << figures;
        std::printf("scene: %s (%d nodes, %s)\n", qPrintable(path), figures.nodes,
                    !given.isEmpty() ? "given file" : parser.isSet("step") ? "step keys" : "linear keys");
        // The fastest round shows the cost with the least interference from
        // other work on the machine; the median shows the typical one.
        std::printf("                      fastest   median   (%d rounds)\n", rounds);
        std::printf("assimp ReadFile:     %8.1f %8.1f ms\n", figures.assimpFastest, figures.assimp);
        std::printf("Scene source->Ready: %8.1f %8.1f ms\n", figures.sceneFastest, figures.scene);
        std::printf("  of which the glTF checks before the import:   %8.1f ms (median)\n", figures.checks);
        std::printf("  the import through the importer process:      %8.1f ms (median; assimp there %.1f ms, "
                    "the scene handed back and read in %.2f ms)\n", figures.process, figures.importThere,
                    figures.processCost);
        std::printf("  turning the scene into nodes, up to Ready:    %8.1f ms (the rest)\n",
                    figures.scene - figures.process - figures.checks);
    }

    std::printf("\nscene load / assimp import, in one process (medians of %d rounds; each ratio the median of "
                "the rounds' ratios):\n", rounds);
    std::printf("%8s %10s %10s %8s %9s   %16s %12s %9s\n", "nodes", "assimp ms", "scene ms", "ratio", "(<= 1.3)",
                "process cost ms", "/ import", "(<= 0.1)");
    for (const Figures &f : qAsConst(all)) {
        const double share = f.processCost / f.importThere;
        std::printf("%8d %10.1f %10.1f %8.2f %9s   %16.2f %12.3f %9s\n", f.nodes, f.assimp, f.scene, f.ratio,
                    f.ratio <= 1.3 ? "met" : "not met", f.processCost, share, share <= 0.1 ? "met" : "not met");
    }
    std::printf("process cost: a load through the importer process minus the time of assimp's import in there "
                "(the median of the rounds), against that import;\nthe first load, which also starts the process, "
                "took %.1f ms more than assimp's import here\n", firstProcess);
    return 0;
}
