// Feeds bytes to the glTF front of the scene loader as a file without a
// folder (so no side files are read): the animation filter, the .glb
// container and the JSON through the structure checks that run before
// assimp (on the filtered copy when the filter took something out, as the
// loader does), and the sampler reader on every input, checked or not (its
// own range checks must hold on their own).
#include "GltfAnimationFilter.h"
#include "GltfFile.h"
#include "GltfValidator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString error;
    const GltfAnimationFilter filter(bytes);
    GltfValidator::check(filter.changed() ? filter.data() : bytes, QString(), &error);
    GltfFile reader(bytes, QString());
    reader.sceneRootCount();
    reader.decodeAnimations();
    return 0;
}
