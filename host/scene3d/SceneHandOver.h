#pragma once

// The imported scene as the importer process hands it to the loader: every
// part of an aiScene in one flat block, numbers and arrays as they lie in
// memory (both ends are the same build on the same machine), written in
// one walk over the scene and read back into a new aiScene in one walk.
// assimp's own binary export copies the whole scene first and nests a
// buffer per node; this is several times faster at tens of thousands of
// nodes.
//
// Metadata (of the scene and of nodes) comes flattened: nested entries (a
// glTF node's "extensions") become keys joined by "."
// ("extensions.EXT_mesh_gpu_instancing.attributes.TRANSLATION").
//
// Skeletons (mSkeletons) and the bones' node pointers are not handed over:
// no reader of the formats the loader reads fills them.

#include "ImportProtocol.h"

#include <string>

struct aiScene;

namespace SceneHandOver {

void write(const aiScene &scene, ImportProtocol::Writer *out);

// The scene, owned by the caller, or null with *error set when the block
// is cut short or its counts and indices don't fit together.
aiScene *read(ImportProtocol::Reader *in, std::string *error);

} // namespace SceneHandOver
