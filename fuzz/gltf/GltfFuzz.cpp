// Feeds bytes to the glTF front of the scene loader as a file without a
// folder (so no side files are read): the .glb container and the JSON, the
// structure checks that run before assimp, and the sampler reader, both
// after the checks and on its own (its own range checks must hold too).
#include "GltfFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    GltfFile checked(bytes, QString());
    checked.sceneRootCount();
    if (checked.validate()) {
        checked.decodeAnimations();
    } else {
        GltfFile unchecked(bytes, QString());
        unchecked.decodeAnimations();
    }
    return 0;
}
