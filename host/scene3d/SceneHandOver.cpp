/*
 * Turns an assimp scene into a flat stream of bytes and builds an equal scene from such a stream.
 * Each write function has a read function that takes the same fields in the same order, so the two
 * must be changed together. Numbers and structs go out as they lie in memory, which means both
 * sides need the same assimp struct layouts. Variable data travels in sized blocks, and an empty
 * block stands for a null array. Reading checks sizes and indices as it goes, and one failure
 * makes the whole read return null.
 */
#include "SceneHandOver.h"

#include <assimp/scene.h>
#include <assimp/metadata.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace SceneHandOver {
namespace {

using ImportProtocol::Reader;
using ImportProtocol::Writer;

// ---- writing ----

void writeString(const aiString &s, Writer *out)
{
    // The length travels with the characters, so no terminator is sent; Input::string puts it
    // back.
    out->bytes(s.data, s.length);
}

// An array of count things, or an empty block when there is none.
template <typename T>
void writeArray(const T *data, unsigned count, Writer *out)
{
    // A null array becomes a block of size 0, which Input::array turns into null again, so
    // optional arrays need no flag of their own. The count is widened to 64 bits before the
    // multiplication so that a large array can't overflow it.
    out->bytes(data, data ? uint64_t(count) * sizeof(T) : 0);
}

using Entries = std::vector<std::pair<std::string, const aiMetadataEntry *>>;

// Collects the entries of nested metadata into one list with dotted keys: an entry "b" inside a
// table "a" becomes "a.b", and the table itself gives no entry. The list points into the metadata,
// which must stay alive until the entries are written.
void flatten(const aiMetadata *metadata, const std::string &prefix, Entries *out)
{
    for (unsigned i = 0; metadata && i < metadata->mNumProperties; ++i) {
        const aiMetadataEntry &entry = metadata->mValues[i];
        if (!entry.mData)
            continue;
        const std::string key = prefix + std::string(metadata->mKeys[i].C_Str(), metadata->mKeys[i].length);
        // Types numbered after AI_AIMETADATA are left out, since neither the size table in
        // writeMetadata nor the switch in readMetadata has a case for them.
        if (entry.mType == AI_AIMETADATA)
            flatten(static_cast<const aiMetadata *>(entry.mData), key + ".", out);
        else if (entry.mType < AI_AIMETADATA)
            out->push_back({key, &entry});
    }
}

// Whether there is metadata, then its entries: key, type, value.
void writeMetadata(const aiMetadata *metadata, Writer *out)
{
    // The flag tells a missing metadata object from one that is there, so readMetadata knows
    // whether a count follows.
    out->u32(metadata ? 1 : 0);
    if (!metadata)
        return;
    Entries entries;
    flatten(metadata, std::string(), &entries);
    // The count is that of the flattened list, not mNumProperties, because skipped entries and
    // nested tables change the number.
    out->u32(uint32_t(entries.size()));
    for (const auto &item : entries) {
        const aiMetadataEntry &entry = *item.second;
        out->text(item.first);
        out->u32(uint32_t(entry.mType));
        if (entry.mType == AI_AISTRING) {
            writeString(*static_cast<const aiString *>(entry.mData), out);
            continue;
        }
        // Indexed by the metadata type, so the order must follow assimp's enum. The 0 is the place
        // of AI_AISTRING, which was handled above, and flatten lets through nothing past
        // AI_AIVECTOR3D.
        static const size_t sizes[] = {sizeof(bool), sizeof(int32_t), sizeof(uint64_t), sizeof(float),
                                       sizeof(double), 0, sizeof(aiVector3D)};
        out->bytes(entry.mData, sizes[entry.mType]);
    }
}

// The vertex count is written once and holds for all the per-vertex arrays after it; each of these
// is either that long or empty.
void writeMesh(const aiMesh &mesh, Writer *out)
{
    const unsigned n = mesh.mNumVertices;
    writeString(mesh.mName, out);
    out->u32(mesh.mPrimitiveTypes);
    out->u32(mesh.mMaterialIndex);
    out->u32(mesh.mMethod);
    out->value(mesh.mAABB);
    out->u32(n);
    writeArray(mesh.mVertices, n, out);
    writeArray(mesh.mNormals, n, out);
    writeArray(mesh.mTangents, n, out);
    writeArray(mesh.mBitangents, n, out);
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
        writeArray(mesh.mColors[c], n, out);
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t) {
        out->u32(mesh.mNumUVComponents[t]);
        writeArray(mesh.mTextureCoords[t], n, out);
        const bool named = mesh.mTextureCoordsNames && mesh.mTextureCoordsNames[t];
        // Both the table of names and a single name in it may be null, so each channel says
        // whether a name follows.
        out->u32(named ? 1 : 0);
        if (named)
            writeString(*mesh.mTextureCoordsNames[t], out);
    }
    // Faces: all their sizes, then all their indices.
    const unsigned faces = mesh.mFaces ? mesh.mNumFaces : 0;
    out->u32(faces);
    std::vector<uint32_t> sizes(faces);
    uint64_t indices = 0;
    for (unsigned f = 0; f < faces; ++f) {
        // A face without an index array counts as empty whatever its mNumIndices says, which keeps
        // the sizes in step with the indices written below.
        sizes[f] = mesh.mFaces[f].mIndices ? mesh.mFaces[f].mNumIndices : 0;
        indices += sizes[f];
    }
    writeArray(sizes.data(), faces, out);
    // Builds one block by hand: its size in bytes, then the indices of each face without a size of
    // their own. A triangle and a quad give the sizes 3 and 4 and a block of 7 indices, 28 bytes.
    // readMesh takes it back with a single block call, so the size must equal the sum of what the
    // loop writes.
    out->u64(indices * sizeof(uint32_t));
    for (unsigned f = 0; f < faces; ++f)
        out->raw(mesh.mFaces[f].mIndices, sizes[f] * sizeof(uint32_t));
    const unsigned bones = mesh.mBones ? mesh.mNumBones : 0;
    out->u32(bones);
    for (unsigned b = 0; b < bones; ++b) {
        const aiBone &bone = *mesh.mBones[b];
        writeString(bone.mName, out);
        out->value(bone.mOffsetMatrix);
        // With no weight array this count may be above 0 while the block is empty; readMesh then
        // leaves the bone's count at 0.
        out->u32(bone.mNumWeights);
        writeArray(bone.mWeights, bone.mNumWeights, out);
    }
    const unsigned morphs = mesh.mAnimMeshes ? mesh.mNumAnimMeshes : 0;
    out->u32(morphs);
    for (unsigned m = 0; m < morphs; ++m) {
        const aiAnimMesh &target = *mesh.mAnimMeshes[m];
        const unsigned count = target.mNumVertices;
        writeString(target.mName, out);
        out->value(target.mWeight);
        // A morph target carries its own vertex count, which sizes the arrays that follow it.
        out->u32(count);
        writeArray(target.mVertices, count, out);
        writeArray(target.mNormals, count, out);
        writeArray(target.mTangents, count, out);
        writeArray(target.mBitangents, count, out);
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
            writeArray(target.mColors[c], count, out);
        for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
            writeArray(target.mTextureCoords[t], count, out);
    }
}

void writeMaterial(const aiMaterial &material, Writer *out)
{
    out->u32(material.mNumProperties);
    for (unsigned i = 0; i < material.mNumProperties; ++i) {
        const aiMaterialProperty &property = *material.mProperties[i];
        writeString(property.mKey, out);
        out->u32(property.mSemantic);
        out->u32(property.mIndex);
        out->u32(uint32_t(property.mType));
        // The value goes out as plain bytes; mType is sent beside it so that the reader can give
        // the property its type again.
        out->bytes(property.mData, property.mDataLength);
    }
}

// Gives the size of a texture's data for both the writer and the reader's check. A 4 by 2 texture
// has 8 texels of 4 bytes, so 32 bytes, while width 500 with height 0 means 500 bytes. The width
// is widened first so that the product is taken in 64 bits.
uint64_t textureBytes(unsigned width, unsigned height)
{
    // A compressed texture (height 0) is width bytes of its file.
    return height == 0 ? uint64_t(width) : uint64_t(width) * height * sizeof(aiTexel);
}

void writeTexture(const aiTexture &texture, Writer *out)
{
    out->u32(texture.mWidth);
    out->u32(texture.mHeight);
    // The hint is a fixed array inside the struct, so it goes out whole, without a size.
    out->value(texture.achFormatHint);
    writeString(texture.mFilename, out);
    out->bytes(texture.pcData, texture.pcData ? textureBytes(texture.mWidth, texture.mHeight) : 0);
}

// Writes the same fields for each type of light; readLight must keep exactly this order, as
// nothing in the stream marks where a field begins.
void writeLight(const aiLight &light, Writer *out)
{
    writeString(light.mName, out);
    out->u32(uint32_t(light.mType));
    out->value(light.mPosition);
    out->value(light.mDirection);
    out->value(light.mUp);
    out->value(light.mAttenuationConstant);
    out->value(light.mAttenuationLinear);
    out->value(light.mAttenuationQuadratic);
    out->value(light.mColorDiffuse);
    out->value(light.mColorSpecular);
    out->value(light.mColorAmbient);
    out->value(light.mAngleInnerCone);
    out->value(light.mAngleOuterCone);
    out->value(light.mSize);
}

void writeCamera(const aiCamera &camera, Writer *out)
{
    writeString(camera.mName, out);
    out->value(camera.mPosition);
    out->value(camera.mUp);
    out->value(camera.mLookAt);
    out->value(camera.mHorizontalFOV);
    out->value(camera.mClipPlaneNear);
    out->value(camera.mClipPlaneFar);
    out->value(camera.mAspect);
    out->value(camera.mOrthographicWidth);
}

void writeAnimation(const aiAnimation &animation, Writer *out)
{
    writeString(animation.mName, out);
    out->value(animation.mDuration);
    out->value(animation.mTicksPerSecond);
    const unsigned channels = animation.mChannels ? animation.mNumChannels : 0;
    out->u32(channels);
    for (unsigned i = 0; i < channels; ++i) {
        const aiNodeAnim &channel = *animation.mChannels[i];
        writeString(channel.mNodeName, out);
        // The number of keys comes before each block because readKeys needs it to check the
        // block's size.
        out->u32(channel.mNumPositionKeys);
        writeArray(channel.mPositionKeys, channel.mNumPositionKeys, out);
        out->u32(channel.mNumRotationKeys);
        writeArray(channel.mRotationKeys, channel.mNumRotationKeys, out);
        out->u32(channel.mNumScalingKeys);
        writeArray(channel.mScalingKeys, channel.mNumScalingKeys, out);
        out->u32(uint32_t(channel.mPreState));
        out->u32(uint32_t(channel.mPostState));
    }
    const unsigned meshChannels = animation.mMeshChannels ? animation.mNumMeshChannels : 0;
    out->u32(meshChannels);
    for (unsigned i = 0; i < meshChannels; ++i) {
        const aiMeshAnim &channel = *animation.mMeshChannels[i];
        writeString(channel.mName, out);
        out->u32(channel.mNumKeys);
        writeArray(channel.mKeys, channel.mNumKeys, out);
    }
    const unsigned morphChannels = animation.mMorphMeshChannels ? animation.mNumMorphMeshChannels : 0;
    out->u32(morphChannels);
    for (unsigned i = 0; i < morphChannels; ++i) {
        const aiMeshMorphAnim &channel = *animation.mMorphMeshChannels[i];
        writeString(channel.mName, out);
        const unsigned keys = channel.mKeys ? channel.mNumKeys : 0;
        out->u32(keys);
        // Keys are written one at a time here, unlike those of the other channels, because each
        // holds pointers to its own two arrays, and copied pointers would mean nothing to the
        // reader.
        for (unsigned k = 0; k < keys; ++k) {
            const aiMeshMorphKey &key = channel.mKeys[k];
            out->value(key.mTime);
            out->u32(key.mNumValuesAndWeights);
            writeArray(key.mValues, key.mNumValuesAndWeights, out);
            writeArray(key.mWeights, key.mNumValuesAndWeights, out);
        }
    }
}

// Writes one node without its children, only their number at the end. write() puts the children's
// records after it, and the numbers alone let read() rebuild the tree.
void writeNode(const aiNode &node, Writer *out)
{
    writeString(node.mName, out);
    out->value(node.mTransformation);
    out->u32(node.mMeshes ? node.mNumMeshes : 0);
    writeArray(node.mMeshes, node.mNumMeshes, out);
    writeMetadata(node.mMetaData, out);
    out->u32(node.mChildren ? node.mNumChildren : 0);
}

// ---- reading ----

// Reads fail (and stay failed) on anything that does not fit; each reader
// returns false once the reader has failed.
class Input
{
public:
    explicit Input(Reader *in) : m_in(in) {}

    bool ok() const { return m_in->ok(); }
    bool fail() { m_in->fail(); return false; }
    uint32_t u32() { return m_in->u32(); }
    template <typename T>
    void value(T *v) { m_in->value(v); }

    // A count of things that take at least one byte each.
    uint32_t count()
    {
        // No list can have more things than there are bytes left, so a count of 1000 with 200
        // bytes to go fails here, before a caller allocates for it. After a failure the count is
        // 0, so the callers' loops don't run.
        const uint32_t n = m_in->u32();
        if (n > m_in->left())
            fail();
        return ok() ? n : 0;
    }

    void string(aiString *s)
    {
        const char *data = nullptr;
        uint64_t size = 0;
        // Stops at MAXLEN - 1 characters because the fixed buffer of aiString also has to hold the
        // terminating zero.
        if (!m_in->block(&data, &size) || size >= MAXLEN) {
            fail();
            return;
        }
        std::memcpy(s->data, data, size_t(size));
        s->data[size] = '\0';
        s->length = ai_uint32(size);
    }

    // count things, or none (null) when the block is empty.
    template <typename T>
    T *array(uint64_t count)
    {
        const char *data = nullptr;
        uint64_t size = 0;
        if (!m_in->block(&data, &size))
            return nullptr;
        if (size == 0)
            return nullptr;
        // The size must match the count exactly: 10 vectors of 12 bytes need a block of 120. A
        // block with data where the count is 0 fails as well. An empty block has already returned
        // null without failing, so a caller that needs the data must test for null itself.
        if (size != count * sizeof(T) || count == 0) {
            fail();
            return nullptr;
        }
        // Allocated after the block has been found in the stream, so its size is bounded by data
        // that is really there. The caller owns the array; here it is given to an assimp object,
        // whose destructor frees it, or to a unique_ptr.
        T *result = new T[size_t(count)];
        std::memcpy(static_cast<void *>(result), data, size_t(size));
        return result;
    }

    bool block(const char **data, uint64_t *size) { return m_in->block(data, size); }

private:
    Reader *m_in;
};

template <typename T>
void readScalar(Input &in, T *v, size_t size, const char *data)
{
    // The type tag and the block's size come separately from the stream, so they are compared
    // before the copy; on a mismatch the value keeps what it had.
    if (size == sizeof *v)
        std::memcpy(v, data, sizeof *v);
    else
        in.fail();
}

// Rebuilds metadata as one flat list, so a nested entry comes back under its dotted key and not as
// a nested object. Returns null when the flag says there was none.
aiMetadata *readMetadata(Input &in)
{
    if (in.u32() == 0 || !in.ok())
        return nullptr;
    const uint32_t count = in.count();
    aiMetadata *metadata = aiMetadata::Alloc(count);
    // With a count of 0 the loop does not run, so the result of Alloc is not used in that case. A
    // failure ends the loop early and the entries not reached stay unset.
    for (uint32_t i = 0; in.ok() && i < count; ++i) {
        aiString key;
        in.string(&key);
        const uint32_t type = in.u32();
        const char *data = nullptr;
        uint64_t size = 0;
        if (!in.block(&data, &size))
            break;
        // The type of the argument picks both the size the block must have and the overload of
        // Set, and so the type stored. On a wrong size a zero is stored, but the read has failed
        // by then and the scene is dropped.
        auto value = [&](auto zero) {
            readScalar(in, &zero, size_t(size), data);
            metadata->Set(i, key.C_Str(), zero);
        };
        switch (type) {
        case AI_BOOL:
            // As a byte: any other value than 0 or 1 in a bool is undefined.
            if (size == 1)
                metadata->Set(i, key.C_Str(), *data != 0);
            else
                in.fail();
            break;
        case AI_INT32: value(int32_t(0)); break;
        case AI_UINT64: value(uint64_t(0)); break;
        case AI_FLOAT: value(0.f); break;
        case AI_DOUBLE: value(0.0); break;
        case AI_AIVECTOR3D: value(aiVector3D()); break;
        case AI_AISTRING:
            // The same limit as in Input::string, since the text ends up in an aiString.
            if (size >= MAXLEN)
                in.fail();
            else
                metadata->Set(i, key.C_Str(), aiString(std::string(data, size_t(size))));
            break;
        default: in.fail(); break;
        }
    }
    return metadata;
}

// Fills a mesh in the order writeMesh used. What is allocated is attached to the mesh with its
// count straight away, so that deleting the mesh after a failure frees the part that was read.
void readMesh(Input &in, aiMesh *mesh, unsigned materials)
{
    in.string(&mesh->mName);
    mesh->mPrimitiveTypes = in.u32();
    mesh->mMaterialIndex = in.u32();
    mesh->mMethod = in.u32();
    in.value(&mesh->mAABB);
    const unsigned n = mesh->mNumVertices = in.u32();
    // The index must name a material that was read before, so a scene with meshes needs at least
    // one material.
    if (!in.ok() || mesh->mMaterialIndex >= materials) {
        in.fail();
        return;
    }
    mesh->mVertices = in.array<aiVector3D>(n);
    mesh->mNormals = in.array<aiVector3D>(n);
    mesh->mTangents = in.array<aiVector3D>(n);
    mesh->mBitangents = in.array<aiVector3D>(n);
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
        mesh->mColors[c] = in.array<aiColor4D>(n);
    for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS && in.ok(); ++t) {
        mesh->mNumUVComponents[t] = in.u32();
        mesh->mTextureCoords[t] = in.array<aiVector3D>(n);
        if (in.u32() != 0) {
            aiString name;
            in.string(&name);
            mesh->SetTextureCoordsName(t, name);
        }
    }
    const unsigned faces = in.count();
    // A temporary copy, needed until the indices are handed out to the faces; the unique_ptr frees
    // it on the early returns too.
    std::unique_ptr<uint32_t[]> sizes(in.array<uint32_t>(faces));
    const char *data = nullptr;
    uint64_t size = 0;
    // Input::array gives null for an empty block without failing, so a face count with no sizes
    // behind it is caught here, before sizes is used.
    if (!in.block(&data, &size) || (faces > 0 && !sizes))
        return (void)in.fail();
    uint64_t total = 0;
    for (unsigned f = 0; f < faces; ++f)
        total += sizes[f];
    // The sizes must add up to exactly the index block. This is what keeps the loop below, which
    // moves through the block by each face's size, from running past its end.
    if (total * sizeof(uint32_t) != size)
        return (void)in.fail();
    if (faces > 0) {
        mesh->mFaces = new aiFace[faces];
        mesh->mNumFaces = faces;
    }
    const uint32_t *indices = reinterpret_cast<const uint32_t *>(data);
    for (unsigned f = 0; f < faces; ++f) {
        aiFace &face = mesh->mFaces[f];
        const unsigned count = sizes[f];
        // An empty face keeps the null pointer and zero count that aiFace starts with.
        if (count == 0)
            continue;
        face.mIndices = new unsigned[count];
        face.mNumIndices = count;
        std::memcpy(face.mIndices, indices, count * sizeof(uint32_t));
        // Indices must lie below the vertex count: with 4 vertices, 3 passes and 4 fails the read.
        for (unsigned i = 0; i < count; ++i) {
            if (face.mIndices[i] >= n)
                return (void)in.fail();
        }
        indices += count;
    }
    const unsigned bones = in.count();
    if (bones > 0) {
        // The parentheses set the pointers to null. If reading stops halfway, the mesh's
        // destructor meets null in the entries not reached instead of stray pointers. The other
        // pointer arrays here are made the same way.
        mesh->mBones = new aiBone *[bones]();
        mesh->mNumBones = bones;
    }
    for (unsigned b = 0; b < bones && in.ok(); ++b) {
        aiBone *bone = mesh->mBones[b] = new aiBone;
        in.string(&bone->mName);
        in.value(&bone->mOffsetMatrix);
        const unsigned weights = in.u32();
        bone->mWeights = in.array<aiVertexWeight>(weights);
        // The count is set only when there is an array, so the loop below and later users don't
        // step through null.
        if (bone->mWeights)
            bone->mNumWeights = weights;
        // Weights refer to vertices of this mesh, so they get the same range check as the face
        // indices.
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            if (bone->mWeights[w].mVertexId >= n)
                return (void)in.fail();
        }
    }
    const unsigned morphs = in.count();
    if (morphs > 0) {
        mesh->mAnimMeshes = new aiAnimMesh *[morphs]();
        mesh->mNumAnimMeshes = morphs;
    }
    for (unsigned m = 0; m < morphs && in.ok(); ++m) {
        aiAnimMesh *target = mesh->mAnimMeshes[m] = new aiAnimMesh;
        in.string(&target->mName);
        in.value(&target->mWeight);
        const unsigned count = target->mNumVertices = in.u32();
        target->mVertices = in.array<aiVector3D>(count);
        target->mNormals = in.array<aiVector3D>(count);
        target->mTangents = in.array<aiVector3D>(count);
        target->mBitangents = in.array<aiVector3D>(count);
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
            target->mColors[c] = in.array<aiColor4D>(count);
        for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
            target->mTextureCoords[t] = in.array<aiVector3D>(count);
    }
}

void readMaterial(Input &in, aiMaterial *material)
{
    const unsigned properties = in.count();
    for (unsigned i = 0; i < properties && in.ok(); ++i) {
        aiString key;
        in.string(&key);
        const unsigned semantic = in.u32();
        const unsigned index = in.u32();
        const uint32_t type = in.u32();
        const char *data = nullptr;
        uint64_t size = 0;
        if (!in.block(&data, &size))
            return;
        // Checks the type against the enum's range before the cast below, and the size because
        // AddBinaryProperty takes it as an unsigned int. A property without data fails the read
        // too.
        if (size == 0 || size > 0xffffffffu || type < aiPTI_Float || type > aiPTI_Buffer)
            return (void)in.fail();
        // Assimp copies the bytes into the property, so nothing in the material points into the
        // stream.
        material->AddBinaryProperty(data, unsigned(size), key.C_Str(), semantic, index, aiPropertyTypeInfo(type));
    }
}

void readTexture(Input &in, aiTexture *texture)
{
    texture->mWidth = in.u32();
    texture->mHeight = in.u32();
    in.value(&texture->achFormatHint);
    // The hint was copied as raw bytes; ending it with a zero keeps code that reads it as a string
    // inside the array.
    texture->achFormatHint[sizeof texture->achFormatHint - 1] = '\0';
    in.string(&texture->mFilename);
    const char *data = nullptr;
    uint64_t size = 0;
    if (!in.block(&data, &size))
        return;
    // A texture that had no data keeps its width and height with a null pcData; this is not a
    // failure.
    if (size == 0)
        return;
    if (size != textureBytes(texture->mWidth, texture->mHeight))
        return (void)in.fail();
    // Rounded up to whole texels because pcData is an array of aiTexel, while a compressed file
    // can have any length: 10 bytes take (10 + 3) / 4 = 3 texels, 12 bytes.
    texture->pcData = new aiTexel[size_t((size + sizeof(aiTexel) - 1) / sizeof(aiTexel))];
    std::memcpy(static_cast<void *>(texture->pcData), data, size_t(size));
}

void readLight(Input &in, aiLight *light)
{
    in.string(&light->mName);
    light->mType = aiLightSourceType(in.u32());
    in.value(&light->mPosition);
    in.value(&light->mDirection);
    in.value(&light->mUp);
    in.value(&light->mAttenuationConstant);
    in.value(&light->mAttenuationLinear);
    in.value(&light->mAttenuationQuadratic);
    in.value(&light->mColorDiffuse);
    in.value(&light->mColorSpecular);
    in.value(&light->mColorAmbient);
    in.value(&light->mAngleInnerCone);
    in.value(&light->mAngleOuterCone);
    in.value(&light->mSize);
}

void readCamera(Input &in, aiCamera *camera)
{
    in.string(&camera->mName);
    in.value(&camera->mPosition);
    in.value(&camera->mUp);
    in.value(&camera->mLookAt);
    in.value(&camera->mHorizontalFOV);
    in.value(&camera->mClipPlaneNear);
    in.value(&camera->mClipPlaneFar);
    in.value(&camera->mAspect);
    in.value(&camera->mOrthographicWidth);
}

// Reads a count and its keys, and sets the count to 0 when no array came, so that the two fields
// of a channel agree.
template <typename Key>
Key *readKeys(Input &in, unsigned *count)
{
    const unsigned n = in.u32();
    Key *keys = in.array<Key>(n);
    *count = keys ? n : 0;
    return keys;
}

void readAnimation(Input &in, aiAnimation *animation)
{
    in.string(&animation->mName);
    in.value(&animation->mDuration);
    in.value(&animation->mTicksPerSecond);
    const unsigned channels = in.count();
    if (channels > 0) {
        // Stored with its count before any channel is read, so the animation owns what the loop
        // makes even when it stops early.
        animation->mChannels = new aiNodeAnim *[channels]();
        animation->mNumChannels = channels;
    }
    for (unsigned i = 0; i < channels && in.ok(); ++i) {
        aiNodeAnim *channel = animation->mChannels[i] = new aiNodeAnim;
        in.string(&channel->mNodeName);
        channel->mPositionKeys = readKeys<aiVectorKey>(in, &channel->mNumPositionKeys);
        channel->mRotationKeys = readKeys<aiQuatKey>(in, &channel->mNumRotationKeys);
        channel->mScalingKeys = readKeys<aiVectorKey>(in, &channel->mNumScalingKeys);
        channel->mPreState = aiAnimBehaviour(in.u32());
        channel->mPostState = aiAnimBehaviour(in.u32());
    }
    const unsigned meshChannels = in.count();
    if (meshChannels > 0) {
        animation->mMeshChannels = new aiMeshAnim *[meshChannels]();
        animation->mNumMeshChannels = meshChannels;
    }
    for (unsigned i = 0; i < meshChannels && in.ok(); ++i) {
        aiMeshAnim *channel = animation->mMeshChannels[i] = new aiMeshAnim;
        in.string(&channel->mName);
        channel->mKeys = readKeys<aiMeshKey>(in, &channel->mNumKeys);
    }
    const unsigned morphChannels = in.count();
    if (morphChannels > 0) {
        animation->mMorphMeshChannels = new aiMeshMorphAnim *[morphChannels]();
        animation->mNumMorphMeshChannels = morphChannels;
    }
    for (unsigned i = 0; i < morphChannels && in.ok(); ++i) {
        aiMeshMorphAnim *channel = animation->mMorphMeshChannels[i] = new aiMeshMorphAnim;
        in.string(&channel->mName);
        const unsigned keys = in.count();
        if (keys > 0) {
            channel->mKeys = new aiMeshMorphKey[keys];
            channel->mNumKeys = keys;
        }
        for (unsigned k = 0; k < keys && in.ok(); ++k) {
            aiMeshMorphKey &key = channel->mKeys[k];
            in.value(&key.mTime);
            const unsigned n = in.u32();
            key.mValues = in.array<unsigned>(n);
            key.mWeights = in.array<double>(n);
            // Values and weights are parallel arrays under one count, so both must be there. If
            // just one came, the count stays 0 and the read fails; with n at 0 both are null and
            // the key is simply empty.
            if (key.mValues && key.mWeights)
                key.mNumValuesAndWeights = n;
            else if (n > 0)
                in.fail();
        }
    }
}

// Reads one node's own record and makes room for its children, which read() fills in as their
// records come. The node is returned even after a failure, so that the caller can attach it and
// have it freed with the scene.
aiNode *readNode(Input &in, aiNode *parent, unsigned meshes)
{
    auto *node = new aiNode;
    node->mParent = parent;
    in.string(&node->mName);
    in.value(&node->mTransformation);
    const unsigned count = in.u32();
    node->mMeshes = in.array<unsigned>(count);
    if (node->mMeshes)
        node->mNumMeshes = count;
    else if (count > 0)
        in.fail();
    // Node entries are indices into the scene's mesh list, so each must be below the number of
    // meshes read.
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] >= meshes)
            in.fail();
    }
    node->mMetaData = readMetadata(in);
    const unsigned children = in.count();
    if (children > 0) {
        node->mChildren = new aiNode *[children]();
        node->mNumChildren = children;
    }
    return node;
}

// Reads count things into a new array of pointers on the scene, each made
// by make and filled by fill.
template <typename T, typename Fill>
void readList(Input &in, T ***list, unsigned *count, Fill fill)
{
    const unsigned n = in.count();
    if (n == 0)
        return;
    *list = new T *[n]();
    *count = n;
    // List and count are already on the scene at this point, and each thing is put in its place
    // before it is filled, so a failure inside fill leaves nothing without an owner.
    for (unsigned i = 0; i < n && in.ok(); ++i) {
        (*list)[i] = new T;
        fill((*list)[i]);
    }
}

} // namespace

// Writes the parts in the order read() needs them: materials before meshes and meshes before
// nodes, because the later ones refer to the earlier by index. A null list is written as count 0.
void write(const aiScene &scene, Writer *out)
{
    out->u32(scene.mFlags);
    writeString(scene.mName, out);
    writeMetadata(scene.mMetaData, out);
    out->u32(scene.mMaterials ? scene.mNumMaterials : 0);
    for (unsigned i = 0; scene.mMaterials && i < scene.mNumMaterials; ++i)
        writeMaterial(*scene.mMaterials[i], out);
    out->u32(scene.mMeshes ? scene.mNumMeshes : 0);
    for (unsigned i = 0; scene.mMeshes && i < scene.mNumMeshes; ++i)
        writeMesh(*scene.mMeshes[i], out);
    out->u32(scene.mTextures ? scene.mNumTextures : 0);
    for (unsigned i = 0; scene.mTextures && i < scene.mNumTextures; ++i)
        writeTexture(*scene.mTextures[i], out);
    out->u32(scene.mLights ? scene.mNumLights : 0);
    for (unsigned i = 0; scene.mLights && i < scene.mNumLights; ++i)
        writeLight(*scene.mLights[i], out);
    out->u32(scene.mCameras ? scene.mNumCameras : 0);
    for (unsigned i = 0; scene.mCameras && i < scene.mNumCameras; ++i)
        writeCamera(*scene.mCameras[i], out);
    out->u32(scene.mAnimations ? scene.mNumAnimations : 0);
    for (unsigned i = 0; scene.mAnimations && i < scene.mNumAnimations; ++i)
        writeAnimation(*scene.mAnimations[i], out);
    // The nodes depth first, each with its count of children (no recursion:
    // a chain of nodes may be deeper than a stack).
    out->u32(scene.mRootNode ? 1 : 0);
    std::vector<const aiNode *> stack;
    if (scene.mRootNode)
        stack.push_back(scene.mRootNode);
    while (!stack.empty()) {
        const aiNode *node = stack.back();
        stack.pop_back();
        writeNode(*node, out);
        // Pushed last to first, so the first child is popped next and its whole subtree comes
        // before its siblings. A root with children A and B, where A has a child C, is written as
        // root, A, C, B.
        for (unsigned i = node->mChildren ? node->mNumChildren : 0; i > 0; --i)
            stack.push_back(node->mChildren[i - 1]);
    }
}

// Builds the scene and gives it to the caller, who must delete it. On failure it sets error and
// returns null, and the unique_ptr deletes whatever had been built; error is left alone on
// success.
aiScene *read(Reader *reader, std::string *error)
{
    Input in(reader);
    std::unique_ptr<aiScene> scene(new aiScene);
    scene->mFlags = in.u32();
    in.string(&scene->mName);
    scene->mMetaData = readMetadata(in);
    readList(in, &scene->mMaterials, &scene->mNumMaterials, [&](aiMaterial *m) { readMaterial(in, m); });
    // The lambda looks up the number of materials when it runs, after the line above has set it.
    readList(in, &scene->mMeshes, &scene->mNumMeshes,
             [&](aiMesh *m) { readMesh(in, m, scene->mNumMaterials); });
    readList(in, &scene->mTextures, &scene->mNumTextures, [&](aiTexture *t) { readTexture(in, t); });
    readList(in, &scene->mLights, &scene->mNumLights, [&](aiLight *l) { readLight(in, l); });
    readList(in, &scene->mCameras, &scene->mNumCameras, [&](aiCamera *c) { readCamera(in, c); });
    readList(in, &scene->mAnimations, &scene->mNumAnimations, [&](aiAnimation *a) { readAnimation(in, a); });
    if (in.u32() != 0 && in.ok()) {
        const unsigned meshes = scene->mNumMeshes;
        scene->mRootNode = readNode(in, nullptr, meshes);
        // The nodes whose children are still to come, and how many came.
        std::vector<std::pair<aiNode *, unsigned>> open;
        if (scene->mRootNode->mNumChildren > 0)
            open.push_back({scene->mRootNode, 0});
        while (!open.empty() && in.ok()) {
            const size_t top = open.size() - 1;
            aiNode *parent = open[top].first;
            // Attached to its parent at once, so the scene owns it. The second number of the pair
            // is the place of the next child.
            aiNode *child = parent->mChildren[open[top].second] = readNode(in, parent, meshes);
            // A parent that has all its children is removed before the child is pushed, since
            // pop_back would otherwise take off the child. For root, A, C, B: reading A puts it
            // above root, C completes A, and B then goes to root.
            if (++open[top].second == parent->mNumChildren)
                open.pop_back();
            if (child->mNumChildren > 0)
                open.push_back({child, 0});
        }
    }
    // Bytes left over count as a failure too, because they mean that the stream and the fields
    // read from it did not line up.
    if (!in.ok() || reader->left() != 0) {
        *error = "the scene it handed over is broken";
        return nullptr;
    }
    return scene.release();
}

} // namespace SceneHandOver
