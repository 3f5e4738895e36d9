// kinoset-scene-import: the scene loader's importer process. It reads
// requests on its standard input (a local socket the loader made), imports
// each file with assimp under the loader's settings and answers with the
// scene (SceneHandOver), until the socket closes. A file that
// crashes assimp, or makes it allocate without end, takes only this process
// down; the loader reports it and starts another.
//
//   kinoset-scene-import [--memory-limit BYTES] [--time-limit SECONDS]

#include "ImportProtocol.h"
#include "SceneHandOver.h"
#include "SceneLoader.h"
#include "SideFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/scene.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define IMPORTER_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMPORTER_WITH_ASAN 1
#endif
#endif

namespace {

using namespace ImportProtocol;

// assimp's file access for one import: the scene file from the bytes the
// loader checked (when it sent them), every other file only when the side
// file rule allows it. What is refused is noted for the loader's message.
class GuardedFileSystem : public Assimp::DefaultIOSystem
{
public:
    GuardedFileSystem(const QString &path, const char *bytes, size_t size, const QStringList &shared,
                      std::vector<std::string> *notes)
        : m_path(QFile::encodeName(path)), m_folder(QFileInfo(path).absolutePath()), m_bytes(bytes), m_size(size),
          m_fromMemory(size > 0), m_shared(shared), m_notes(notes)
    {
    }

    bool Exists(const char *file) const override
    {
        if (m_path == file)
            return m_fromMemory || Assimp::DefaultIOSystem::Exists(file);
        return allowed(file, false) && Assimp::DefaultIOSystem::Exists(file);
    }

    Assimp::IOStream *Open(const char *file, const char *mode) override
    {
        if (m_path == file && m_fromMemory)
            return new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t *>(m_bytes), m_size, false);
        if (m_path != file && !allowed(file, true))
            return nullptr;
        // Only reading: an importer has no business writing anything.
        if (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))
            return nullptr;
        return Assimp::DefaultIOSystem::Open(file, mode);
    }

    // Files that were only asked about (assimp asks before it opens, and
    // some readers give up on a "no"): noted too.
    void collectAsked()
    {
        for (const std::string &note : m_refusedExists) {
            bool known = false;
            for (const std::string &n : *m_notes)
                known = known || n == note;
            if (!known)
                m_notes->push_back(note);
        }
    }

private:
    bool allowed(const char *file, bool opening) const
    {
        const QString path = QFileInfo(QFile::decodeName(file)).absoluteFilePath();
        const QString reason = SideFiles::refusal(path, m_folder, m_shared);
        if (reason.isEmpty() || reason == QLatin1String("not found"))
            return true;
        const std::string note = QStringLiteral("can't read '%1': it %2 (%3)")
                                     .arg(QDir(m_folder).relativeFilePath(path), reason, SideFiles::ruleText())
                                     .toStdString();
        bool known = false;
        for (const std::string &n : *m_notes)
            known = known || n == note;
        if (opening && !known)
            m_notes->push_back(note);
        else if (!known)
            m_refusedExists.push_back(note);
        return false;
    }

    QByteArray m_path;
    QString m_folder;
    const char *m_bytes; // in the request, which outlives the import
    size_t m_size;
    bool m_fromMemory;
    QStringList m_shared;
    std::vector<std::string> *m_notes;
    mutable std::vector<std::string> m_refusedExists;
};

// After this long without a request the kept memory is given back.
const int idleMs = 5000;

void outOfMemory()
{
    _exit(outOfMemoryExit);
}

// The answer to one request; importer keeps the scene until the answer is
// sent (freeing it is left until the loader has what it needs).
std::vector<char> answer(const std::vector<char> &request, Assimp::Importer &importer)
{
    Reader in(request.data(), request.size());
    Writer out;
    out.u32(responseMagic);
    const uint32_t magic = in.u32();
    const std::string path = in.text();
    const std::vector<std::string> folders = in.texts();
    const char *bytes = nullptr;
    uint64_t size = 0;
    in.block(&bytes, &size);
    if (!in.ok() || magic != requestMagic) {
        out.u32(Failed);
        out.u64(0);
        out.text("the importer got a broken request");
        out.texts({});
        return out.take();
    }
    QStringList shared;
    for (const std::string &folder : folders)
        shared << QString::fromStdString(folder);
    std::vector<std::string> notes;
    SceneLoader::configure(&importer);
    auto *files = new GuardedFileSystem(QString::fromStdString(path), bytes, size_t(size), shared, &notes);
    importer.SetIOHandler(files);
    const auto started = std::chrono::steady_clock::now();
    const aiScene *scene = importer.ReadFile(path.c_str(), SceneLoader::importFlags());
    const uint64_t importNs = uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
    files->collectAsked();
    if (!scene) {
        out.u32(Failed);
        out.u64(importNs);
        out.text(importer.GetErrorString());
        out.texts(notes);
        return out.take();
    }
    out.u32(Imported);
    out.u64(importNs);
    out.text(std::string());
    out.texts(notes);
    SceneHandOver::write(*scene, &out);
    return out.take();
}

} // namespace

int main(int argc, char **argv)
{
    // A crash is reported by the loader; a core file of it helps nobody.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    unsigned long long memoryLimit = 0;
    unsigned timeLimit = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-limit") == 0)
            memoryLimit = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--time-limit") == 0)
            timeLimit = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    }
#ifndef IMPORTER_WITH_ASAN
    // AddressSanitizer reserves terabytes of address space for its shadow;
    // there the loader's watch on the resident size is the only limit.
    if (memoryLimit > 0) {
        const rlimit limit = {rlim_t(memoryLimit), rlim_t(memoryLimit)};
        setrlimit(RLIMIT_AS, &limit);
    }
#endif
    std::set_new_handler(outOfMemory);
    // The memory of one import is kept for the next, which would otherwise
    // fault in every page again (a large scene's import takes a fifth
    // longer that way); it goes back to the system once the process has
    // been idle a while.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);

    const int socket = 0;
    // Made before the request comes: making one (registering every reader
    // and step) is not part of a load's wait.
    auto importer = std::make_unique<Assimp::Importer>();
    for (;;) {
        pollfd next = {socket, POLLIN, 0};
        int ready = 0;
        while ((ready = poll(&next, 1, idleMs)) < 0 && errno == EINTR) {
        }
        if (ready == 0)
            malloc_trim(0);
        uint64_t size = 0;
        if (!receiveAll(socket, reinterpret_cast<char *>(&size), sizeof size))
            return 0; // the loader has closed its end
        std::vector<char> request;
        request.resize(size_t(size));
        if (!receiveAll(socket, request.data(), request.size()))
            return 0;
        // The loader ends an import that takes too long; should the loader
        // itself be gone, the alarm ends it a little later (the socket's end
        // only shows between imports).
        alarm(timeLimit + 5);
        const std::vector<char> response = answer(request, *importer);
        alarm(0);
        if (!sendMessage(socket, response))
            return 0;
        // Its scene is freed once the loader has the answer; the next
        // request gets an importer of its own.
        importer = std::make_unique<Assimp::Importer>();
    }
}
