// kinoset-scene-import: the scene loader's importer process. It reads
// requests on its standard input (a local socket the loader made), imports
// each file with assimp under the loader's settings and answers with the
// scene in assimp's binary format, until the socket closes. A file that
// crashes assimp, or makes it allocate without end, takes only this process
// down; the loader reports it and starts another.
//
//   kinoset-scene-import [--memory-limit BYTES] [--time-limit SECONDS]

#include "ImportProtocol.h"
#include "SceneLoader.h"
#include "SideFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/metadata.h>
#include <assimp/scene.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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
    GuardedFileSystem(const QString &path, const std::string &bytes, bool fromMemory, const QStringList &shared,
                      std::vector<std::string> *notes)
        : m_path(QFile::encodeName(path)), m_folder(QFileInfo(path).absolutePath()), m_bytes(bytes),
          m_fromMemory(fromMemory), m_shared(shared), m_notes(notes)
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
            return new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t *>(m_bytes.data()), m_bytes.size(), false);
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
    const std::string &m_bytes;
    bool m_fromMemory;
    QStringList m_shared;
    std::vector<std::string> *m_notes;
    mutable std::vector<std::string> m_refusedExists;
};

void outOfMemory()
{
    _exit(outOfMemoryExit);
}

// Metadata entries of a node, nested ones ("extensions" of a glTF node)
// flattened into keys joined by "." ("extensions.EXT_mesh_gpu_instancing.
// attributes.TRANSLATION"): assimp's copy of a scene, which its export
// makes first, stops on nested metadata.
void flatten(const aiMetadata *metadata, const std::string &prefix,
             std::vector<std::pair<std::string, const aiMetadataEntry *>> *out)
{
    for (unsigned i = 0; metadata && i < metadata->mNumProperties; ++i) {
        const aiMetadataEntry &entry = metadata->mValues[i];
        const std::string key = prefix + std::string(metadata->mKeys[i].C_Str(), metadata->mKeys[i].length);
        if (!entry.mData)
            continue;
        if (entry.mType == AI_AIMETADATA)
            flatten(static_cast<const aiMetadata *>(entry.mData), key + ".", out);
        else if (entry.mType < AI_AIMETADATA)
            out->push_back({key, &entry});
    }
}

bool isNested(const aiMetadata *metadata)
{
    for (unsigned i = 0; metadata && i < metadata->mNumProperties; ++i) {
        if (metadata->mValues[i].mType >= AI_AIMETADATA)
            return true;
    }
    return false;
}

aiMetadata *flattened(const aiMetadata *metadata)
{
    std::vector<std::pair<std::string, const aiMetadataEntry *>> entries;
    flatten(metadata, std::string(), &entries);
    aiMetadata *result = aiMetadata::Alloc(unsigned(entries.size()));
    for (unsigned i = 0; i < entries.size(); ++i) {
        const std::string &key = entries[i].first;
        const void *data = entries[i].second->mData;
        switch (entries[i].second->mType) {
        case AI_BOOL: result->Set(i, key, *static_cast<const bool *>(data)); break;
        case AI_INT32: result->Set(i, key, *static_cast<const int32_t *>(data)); break;
        case AI_UINT64: result->Set(i, key, *static_cast<const uint64_t *>(data)); break;
        case AI_FLOAT: result->Set(i, key, *static_cast<const float *>(data)); break;
        case AI_DOUBLE: result->Set(i, key, *static_cast<const double *>(data)); break;
        case AI_AISTRING: result->Set(i, key, *static_cast<const aiString *>(data)); break;
        case AI_AIVECTOR3D: result->Set(i, key, *static_cast<const aiVector3D *>(data)); break;
        default: break;
        }
    }
    return result;
}

void flattenNodeMetadata(aiNode *node)
{
    if (isNested(node->mMetaData)) {
        aiMetadata *flat = flattened(node->mMetaData);
        delete node->mMetaData;
        node->mMetaData = flat;
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i)
        flattenNodeMetadata(node->mChildren[i]);
}

// The scene's metadata (an FBX file's axes and unit, the source format's
// details): assimp's binary format keeps the nodes' metadata but not the
// scene's.
void writeMetadata(const aiMetadata *metadata, Writer *out)
{
    std::vector<std::pair<std::string, const aiMetadataEntry *>> entries;
    flatten(metadata, std::string(), &entries);
    out->u32(uint32_t(entries.size()));
    for (const auto &item : entries) {
        const aiMetadataEntry &entry = *item.second;
        out->text(item.first);
        out->u32(uint32_t(entry.mType));
        if (entry.mType == AI_AISTRING) {
            const aiString *text = static_cast<const aiString *>(entry.mData);
            out->bytes(text->C_Str(), text->length);
            continue;
        }
        static const size_t sizes[] = {sizeof(bool), sizeof(int32_t), sizeof(uint64_t), sizeof(float),
                                       sizeof(double), 0, sizeof(aiVector3D)};
        out->bytes(entry.mData, sizes[entry.mType]);
    }
}

std::vector<char> answer(const std::vector<char> &request)
{
    Reader in(request.data(), request.size());
    Writer out;
    out.u32(responseMagic);
    const uint32_t magic = in.u32();
    const std::string path = in.text();
    const char *bytes = nullptr;
    uint64_t size = 0;
    in.block(&bytes, &size);
    const std::vector<std::string> folders = in.texts();
    if (!in.ok() || magic != requestMagic) {
        out.u32(Failed);
        out.text("the importer got a broken request");
        out.texts({});
        out.bytes(nullptr, 0);
        return out.data();
    }
    QStringList shared;
    for (const std::string &folder : folders)
        shared << QString::fromStdString(folder);
    const std::string data(bytes, size_t(size));
    std::vector<std::string> notes;
    Assimp::Importer importer;
    SceneLoader::configure(&importer);
    auto *files = new GuardedFileSystem(QString::fromStdString(path), data, size > 0, shared, &notes);
    importer.SetIOHandler(files);
    const aiScene *scene = importer.ReadFile(path.c_str(), SceneLoader::importFlags());
    files->collectAsked();
    if (!scene) {
        out.u32(Failed);
        out.text(importer.GetErrorString());
        out.texts(notes);
        out.bytes(nullptr, 0);
        return out.data();
    }
    flattenNodeMetadata(const_cast<aiScene *>(scene)->mRootNode);
    Assimp::Exporter exporter;
    const aiExportDataBlob *blob = exporter.ExportToBlob(scene, "assbin");
    if (!blob) {
        out.u32(Failed);
        out.text(std::string("the imported scene can't be handed over: ") + exporter.GetErrorString());
        out.texts(notes);
        out.bytes(nullptr, 0);
        return out.data();
    }
    out.u32(Imported);
    out.text(std::string());
    out.texts(notes);
    out.bytes(blob->data, blob->size);
    writeMetadata(scene->mMetaData, &out);
    return out.data();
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

    const int socket = 0;
    for (;;) {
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
        const std::vector<char> response = answer(request);
        alarm(0);
        if (!sendMessage(socket, response))
            return 0;
    }
}
