#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct aiScene;

// assimp runs in a process of its own (kinoset-scene-import, beside this
// plug-in), under a memory and a time limit, so that a file that crashes it
// or makes it allocate or work without end fails its load instead of
// taking the host down. The processes are started on demand and serve one
// load after another; one that failed is replaced. The scene comes back as
// one flat block (SceneHandOver) read into a new aiScene, which the loader
// turns into nodes as before.
class ImportProcess
{
public:
    struct Limits
    {
        qint64 memoryBytes = 0; // address space (resident size where that can't be limited)
        int seconds = 0;        // for one import
    };

    // By default 4 GiB (half the machine's memory when it has less than
    // 8 GiB) and 60 s; the environment's KINOSET_IMPORT_MEMORY_MB and
    // KINOSET_IMPORT_SECONDS change them.
    static Limits limits();
    static void setLimits(const Limits &limits);

    // Imports the file at path (its bytes when given, else the file on the
    // disk) with SceneLoader's settings. The scene, owned by the caller, or
    // null with *error set: assimp's own message, or "the importer failed
    // on FILE (signal N / out of memory / took longer than N s)". notes gets
    // the side files the import was refused; importMs, when given and the
    // importer answered, the time assimp's import took in there.
    static aiScene *import(const QString &path, const QByteArray &bytes, QString *error, QStringList *notes,
                           double *importMs = nullptr);

    // How a failure of the importer process itself begins ("the importer
    // failed on"), as against assimp's own messages.
    static QString failurePrefix() { return QStringLiteral("the importer failed on "); }

    // The importer program that is started.
    static QString programPath();

    // Importer processes started so far (by this process).
    static int startedCount();

    // Ends the processes kept for later loads (the next load starts one).
    static void releaseIdle();
};
