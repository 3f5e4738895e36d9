// Feeds bytes to the scene loader's whole import path as a scene file of
// one format (SCENE_FUZZ_SUFFIX; a glTF input that starts as a .glb does
// is written as one): the checks before assimp, assimp in the importer
// process, the hand-over of its scene and the building of nodes, cameras,
// materials and tracks. A crash or runaway of assimp must end in a message,
// never take this process down; the sanitizers watch this process (the
// importer is an ordinary build).
#include "SceneContent.h"
#include "SceneLoader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
#ifdef SCENE_FUZZ_IMPORTER
    // The fuzz build has no plug-in folder to find the importer beside.
    if (!std::getenv("KINOSET_SCENE_IMPORTER"))
        setenv("KINOSET_SCENE_IMPORTER", SCENE_FUZZ_IMPORTER, 1);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString suffix = QStringLiteral(SCENE_FUZZ_SUFFIX);
    if (suffix == QLatin1String("gltf") && bytes.startsWith("glTF"))
        suffix = QStringLiteral("glb");
    const QString path = dir.path() + QStringLiteral("/scene.") + suffix;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
    file.close();
    QString error;
    delete SceneLoader::load(path, &error);
    return 0;
}
