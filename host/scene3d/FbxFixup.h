#pragma once

struct aiScene;
class FbxFile;

// Mends what assimp 5.2 makes of an FBX file's transforms, from what the
// file itself says (read by FbxFile), in the scene assimp imported (after
// its left-handed mirror), before the loader builds nodes from it:
// - every node's transform composed by the FBX rule (assimp applies the
//   post-rotation that Maya and the FBX SDK write on cameras and lights
//   without inverting it, and folds the geometric offset, which moves only
//   the model's own geometry, into the node and so into its children); the
//   keys of a node's track are turned by the same correction;
// - the geometric offset moved into the node's meshes;
// - the file's axes and unit on the root node (y up, metres), as Collada's
//   up axis and unit are;
// - a camera with a look-at target (3ds Max's target camera) turned to look
//   at it, in its rest pose and at every key of a track that moves either.
// Works on the scene alone, wherever assimp ran.
namespace FbxFixup {

void apply(aiScene *scene, const FbxFile &file);

}
