#pragma once

#include "TrackChannel.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QMatrix4x4>
#include <QString>
#include <QVector>

class Node;

// Reads what assimp doesn't keep of a glTF 2.0 file (.gltf or .glb): the
// number of nodes of its scene and its animation samplers with their
// interpolation and tangents.
class GltfFile
{
public:
    struct Animation
    {
        QString name;
        QVector<TrackChannel> channels; // one per driven node, in order of first channel
    };

    // Reads and parses the file; with readAnimations also decodes every
    // animation sampler (no nodes needed, so this can run beside assimp).
    explicit GltfFile(const QString &path, bool readAnimations = false);
    // Parses a file's bytes; relative buffer files are looked for in dir
    // (none when it is empty).
    GltfFile(const QByteArray &data, const QString &dir);

    QString error() const { return m_error; }
    // The error makes the file unusable (a range past its buffer, a size
    // that can't be, a key that is not finite), rather than the samplers
    // not fitting the tree that assimp built.
    bool isMalformed() const { return m_malformed; }
    // Nodes of the file's default scene, -1 when the file couldn't be read.
    int sceneRootCount() const;
    bool hasAsset() const { return m_json.contains(QLatin1String("asset")); }
    // Decodes every animation sampler; false with error() set.
    bool decodeAnimations();
    // The file's animations in scene space (left-handed, times in ms), with
    // glTF nodes matched to the built nodes by their place in the tree.
    // False with error() set when the tree or an accessor doesn't fit.
    bool animations(const QVector<Node *> &topLevelNodes, QVector<Animation> *result);
    // The instances (EXT_mesh_gpu_instancing) of each built node that has
    // them: one transform each, in the node's own space as the file gives
    // it (right-handed), nodes matched as for the animations. False with
    // error() set when the tree or an accessor doesn't fit.
    bool instances(const QVector<Node *> &topLevelNodes, QHash<Node *, QVector<QMatrix4x4>> *result);

private:
    struct RawAnimation
    {
        QString name;
        QVector<int> nodes;              // glTF node index of each channel
        QVector<TrackChannel> channels;  // node still unset
    };

    void load();
    void parse(const QByteArray &data);
    bool malformed(const QString &message);
    QJsonArray sceneRoots() const;
    bool matchNode(int index, Node *node, int depth);
    bool matchTree(const QVector<Node *> &topLevelNodes);
    bool buffer(int index, QByteArray *data);
    bool accessor(int index, int components, QVector<float> *values);

    QString m_path;
    QString m_dir;
    QString m_error;
    bool m_malformed = false;
    bool m_binary = false;
    QJsonObject m_json;
    QByteArray m_binChunk;
    QVector<QByteArray> m_buffers;
    QVector<bool> m_bufferLoaded;
    QVector<bool> m_bufferOk;
    QVector<Node *> m_nodes; // glTF node index -> built node
    bool m_decoded = false;
    bool m_decodeOk = false;
    QVector<RawAnimation> m_raw;
};
