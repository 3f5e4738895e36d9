#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <rapidjson/document.h>

// Takes the animation channels out of a glTF 2.0 file (.gltf or .glb) that
// no importer can read (a sampler or accessor that is missing or holds no
// keys, a target node that doesn't exist), so that one broken animation
// doesn't refuse the whole file. The rest of the file is left as it is.
class GltfAnimationFilter
{
public:
    // file: the file's bytes (.gltf text or .glb container); json: its JSON
    // as parsed with rapidjson (up to a NUL, as assimp parses it), so that a
    // file with nothing to take out is not parsed again.
    GltfAnimationFilter(const QByteArray &file, const rapidjson::Value &json);

    // True when something was taken out; data() is then the file to import.
    bool changed() const { return m_changed; }
    QByteArray data() const { return m_data; }
    // One text per animation or channel taken out, naming it and why.
    QStringList notes() const { return m_notes; }
    // File indices of the animations taken out as a whole, and whether any
    // kept animation lost channels.
    QSet<int> removedAnimations() const { return m_removed; }
    bool channelsRemoved() const { return m_channelsRemoved; }

private:
    void filter(const QByteArray &data);

    bool m_changed = false;
    bool m_channelsRemoved = false;
    QByteArray m_data;
    QStringList m_notes;
    QSet<int> m_removed;
};
