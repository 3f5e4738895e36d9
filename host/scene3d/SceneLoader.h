#pragma once

#include <QString>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>

class SceneContent;

// Reads a scene file with assimp and turns it into nodes, cameras, models,
// materials and tracks. Runs on any thread; the objects it returns live in
// the calling thread and have no parent.
class SceneLoader
{
public:
    // Post-processing that every import uses (also the benchmark's plain
    // assimp import, so both do the same work).
    static unsigned int importFlags()
    {
        // Normals that a file lacks are made by the loader: assimp would make
        // them after mirroring, from the mirrored winding, facing backwards.
        return aiProcess_Triangulate | aiProcess_MakeLeftHanded | aiProcess_SortByPType
            | aiProcess_ValidateDataStructure;
    }

    // Importer settings that every import uses (also the benchmark's).
    static void configure(Assimp::Importer *importer)
    {
        // No stand-in skeleton mesh ("SkeletonMaterial") for files without
        // meshes: it is not part of the set.
        importer->SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
        // FBX pivots and offsets folded into each node's own transform
        // instead of extra "$AssimpFbx$" nodes.
        importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    }

    // The content, or null with error set to what went wrong.
    static SceneContent *load(const QString &path, QString *error);
};
