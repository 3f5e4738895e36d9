#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QString>

#include <rapidjson/document.h>

class QFile;

// Checks the structure of a glTF 2.0 file before anything reads its
// buffers: the .glb container against the file's size, every buffer against
// the data behind it (embedded, in the .glb, or a file beside the scene),
// and every buffer view, accessor (sparse ones too), animation sampler and
// primitive against what it reads. assimp 5.2 trusts much of this and reads
// or writes outside its arrays on such files; what it checks well itself
// (and what is merely wrong but harmless, like an empty sampler) is left to
// it. Errors name the member, e.g. "accessors[3].sparse.indices: ...".
class GltfValidator
{
public:
    // The most that is read into memory from one file (scene or buffer),
    // and the most zeros an accessor without a buffer view may stand for.
    static const qint64 maxFileSize = qint64(1) << 30;
    static const qint64 maxZeroFill = qint64(256) << 20;
    // Deepest nesting of the JSON text (assimp's parser recurses) and of
    // the node tree.
    static const int maxDepth = 1000;

    // A file's JSON text and, for a .glb, its binary chunk.
    struct Container
    {
        bool binary = false;
        QByteArray json;
        QByteArray binChunk;
    };

    // Splits a .gltf (all JSON) or .glb file's bytes. False, with error set,
    // when a .glb's header or chunk lengths do not fit the file.
    static bool split(const QByteArray &file, Container *container, QString *error);

    // A file split and its JSON parsed, for the checks and for other readers
    // of the same text, so that it is parsed once.
    struct Parsed
    {
        Container container;
        // The document's values, in a few large blocks rather than many
        // small ones (declared first: the document goes first).
        QScopedPointer<rapidjson::MemoryPoolAllocator<>> pool;
        rapidjson::Document document;
    };

    // Reads the file at path: a regular file of at most maxFileSize bytes.
    static bool readFile(const QString &path, QByteArray *file, QString *error);
    // Splits and parses a file's bytes: false, with error set, when the
    // container or the JSON is broken, the text is not an object or nests
    // deeper than maxDepth.
    static bool parse(const QByteArray &file, Parsed *parsed, QString *error);
    // The structure checks on a parsed file whose side files live in dir.
    static bool check(const Parsed &parsed, const QString &dir, QString *error);

    // Checks a glTF file before assimp reads it: the file at path (a regular
    // file of at most maxFileSize bytes), or a file's bytes whose side files
    // live in dir (empty: the file has no folder and buffers in files are
    // refused). False with error set to what is wrong, naming the member.
    // The JSON is parsed as assimp parses it (rapidjson; of two members of
    // one name the first counts).
    static bool checkFile(const QString &path, QString *error);
    static bool check(const QByteArray &file, const QString &dir, QString *error);

    // Opens the side file a relative buffer URI names, as assimp resolves it
    // (the URI appended to the scene's folder). Only a regular file inside
    // that folder (after following links) and not larger than maxFileSize is
    // opened: a FIFO or a device would hang or never end, a link out of the
    // folder reads what the scene doesn't own.
    static bool openSideFile(const QString &uri, const QString &dir, QFile *file, QString *error);

    // A non-negative whole number at key (def when absent). False when the
    // member is there but is not one.
    static bool size(const QJsonObject &object, const char *key, qint64 def, qint64 *out);
    // Whether offset + max((count - 1) * stride + element, count * element)
    // bytes fit in limit (all arguments non-negative, element above 0), in
    // 64 bits without overflow. The second term covers readers that copy
    // count elements in one block whatever the stride.
    static bool fits(qint64 offset, qint64 count, qint64 stride, qint64 element, qint64 limit);
    // Bytes of a glTF component type, 0 when it is none.
    static int componentSize(qint64 type);
};
