// Feeds bytes to the glTF front of the scene loader as a file without a
// folder (so no side files are read): the .glb container and the JSON
// parsed once, the animation filter on that parse and the structure checks
// that run before assimp (on the filtered copy when the filter took
// something out), as the loader does; and the sampler reader on every
// input, checked or not (its own range checks must hold on their own).
#include "GltfAnimationFilter.h"
#include "GltfFile.h"
#include "GltfValidator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString error;
    GltfValidator::Parsed parsed;
    if (GltfValidator::parse(bytes, &parsed, &error)) {
        const GltfAnimationFilter filter(bytes, parsed.document);
        if (filter.changed())
            GltfValidator::check(filter.data(), QString(), &error);
        else
            GltfValidator::check(parsed, QString(), &error);
    }
    GltfFile reader(bytes, QString());
    reader.sceneRootCount();
    reader.decodeAnimations();
    return 0;
}
