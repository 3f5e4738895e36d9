// The importer process: files that crash assimp, make it allocate without
// end or take too long end the load with a message naming the file and how
// the importer failed, and the next load works (the host never goes down).
// The files are handed to the process directly, past the checks that
// refuse them first in a Scene's load, so that assimp really meets them.

#include "ImportProcess.h"
#include "ImportProtocol.h"
#include "NodeList.h"
#include "Scene.h"
#include "SceneHandOver.h"
#include "SceneLoader.h"

#include <QSignalSpy>
#include <cstring>
#include <memory>
#include <vector>
#include <QtTest>

#include <assimp/Importer.hpp>
#include <assimp/metadata.h>
#include <assimp/scene.h>

// Drives the importer process with good and harmful files and checks both the outcome and the
// scene that comes back. Most tests import a fixture through the process; some then read the same
// file with assimp directly and compare the two, in detail through compareScenes, which works down
// from the scene to meshes, animations and nodes. Others write a hand-built scene to a block of
// bytes and read it back, whole or damaged, with no process involved. The process and its limits
// are shared by all tests, so cleanup puts the limits back after each one.
class tst_ImportProcess : public QObject
{
    Q_OBJECT

private:
    static QString fixture(const QString &name) { return QStringLiteral(KINOSET_FIXTURES_DIR "/") + name; }

    using Held = std::unique_ptr<aiScene>;

    // Held owns the scene and the returned pointer only borrows it, so it is good until held is
    // reset or goes out of scope. It is null when the import failed, with the reason in error.
    // Notes nobody asked for go to a local list.
    static const aiScene *import(const QString &file, Held *held, QString *error, QStringList *notes = nullptr)
    {
        QStringList ignored;
        held->reset(ImportProcess::import(fixture(file), QByteArray(), error, notes ? notes : &ignored));
        return held->get();
    }

    // A plain file still imports through the process, so it is alive.
    static void importsAfterwards()
    {
        // A failed check in here returns from this helper alone: the calling test is marked as
        // failed but runs on.
        Held held;
        QString error;
        const aiScene *scene = import(QStringLiteral("panel.dae"), &held, &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(scene->mRootNode);
        QCOMPARE(scene->mNumMeshes, 1u);
    }


    // Two scenes alike in every part the hand-over carries.
    static QByteArray bytesOf(const void *data, size_t size) { return data ? QByteArray(static_cast<const char *>(data), int(size)) : QByteArray(); }
    template <typename T>
    static QByteArray arrayOf(const T *data, unsigned count) { return bytesOf(data, count * sizeof(T)); }
    // The stored length is used rather than the first zero byte, so text after an embedded zero
    // would be compared too.
    static QByteArray text(const aiString &s) { return QByteArray(s.C_Str(), int(s.length)); }
    // Keys field by field: the structures hold padding.
    template <typename Key>
    static void compareKeys(const Key *a, unsigned na, const Key *b, unsigned nb)
    {
        // The counts come first, because the loop runs to na and indexes both arrays.
        QCOMPARE(nb, na);
        for (unsigned i = 0; i < na; ++i) {
            QCOMPARE(b[i].mTime, a[i].mTime);
            QCOMPARE(b[i].mValue, a[i].mValue);
        }
    }

    // A missing table counts as one with no properties, so null and empty are alike. Entries are
    // compared by position: the same keys in another order fail. A nested table is not taken apart
    // here, which is why handOverEveryPart puts a flattened one in its expected scene before
    // comparing.
    static void compareMetadata(const aiMetadata *a, const aiMetadata *b)
    {
        QCOMPARE(a ? a->mNumProperties : 0u, b ? b->mNumProperties : 0u);
        // With a null the count of b was just found to be 0, so there is nothing to walk and
        // neither pointer is followed.
        for (unsigned i = 0; a && i < a->mNumProperties; ++i) {
            QCOMPARE(text(a->mKeys[i]), text(b->mKeys[i]));
            // The types must agree before the values are cast, since mData is an untyped pointer
            // and both sides are read as the type of x.
            QCOMPARE(a->mValues[i].mType, b->mValues[i].mType);
            const aiMetadataEntry &x = a->mValues[i], &y = b->mValues[i];
            if (x.mType == AI_AISTRING)
                QCOMPARE(text(*static_cast<const aiString *>(x.mData)), text(*static_cast<const aiString *>(y.mData)));
            else if (x.mType == AI_AIVECTOR3D)
                QCOMPARE(bytesOf(x.mData, sizeof(aiVector3D)), bytesOf(y.mData, sizeof(aiVector3D)));
            else if (x.mType == AI_BOOL)
                QCOMPARE(*static_cast<const bool *>(x.mData), *static_cast<const bool *>(y.mData));
            else if (x.mType == AI_INT32 || x.mType == AI_FLOAT)
                QCOMPARE(bytesOf(x.mData, 4), bytesOf(y.mData, 4));
            else
                QCOMPARE(bytesOf(x.mData, 8), bytesOf(y.mData, 8));
        }
    }

    // Vertex data is compared as raw bytes, so the match is exact to the bit: a NaN equals itself,
    // while 0 and -0 differ. An array that is absent gives empty bytes, so one that is present on
    // one side only is noticed as long as the mesh has vertices.
    static void compareMesh(const aiMesh &a, const aiMesh &b)
    {
        const unsigned n = a.mNumVertices;
        QCOMPARE(text(a.mName), text(b.mName));
        QCOMPARE(a.mPrimitiveTypes, b.mPrimitiveTypes);
        QCOMPARE(a.mMaterialIndex, b.mMaterialIndex);
        QCOMPARE(a.mMethod, b.mMethod);
        QCOMPARE(bytesOf(&a.mAABB, sizeof a.mAABB), bytesOf(&b.mAABB, sizeof b.mAABB));
        // This has to pass before the arrays are looked at, as n is taken from a and then used to
        // read from b as well.
        QCOMPARE(b.mNumVertices, n);
        QCOMPARE(arrayOf(a.mVertices, n), arrayOf(b.mVertices, n));
        QCOMPARE(arrayOf(a.mNormals, n), arrayOf(b.mNormals, n));
        QCOMPARE(arrayOf(a.mTangents, n), arrayOf(b.mTangents, n));
        QCOMPARE(arrayOf(a.mBitangents, n), arrayOf(b.mBitangents, n));
        // All slots are walked, not just the filled ones, so a colour set that came back in
        // another slot is found: set 1 arriving as set 0 fails at 0.
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
            QCOMPARE(arrayOf(a.mColors[c], n), arrayOf(b.mColors[c], n));
        for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t) {
            QCOMPARE(a.mNumUVComponents[t], b.mNumUVComponents[t]);
            QCOMPARE(arrayOf(a.mTextureCoords[t], n), arrayOf(b.mTextureCoords[t], n));
            // Whether there is a name is settled first, because the names are dereferenced below.
            QCOMPARE(a.HasTextureCoordsName(t), b.HasTextureCoordsName(t));
            if (a.HasTextureCoordsName(t))
                QCOMPARE(text(*a.GetTextureCoordsName(t)), text(*b.GetTextureCoordsName(t)));
        }
        QCOMPARE(a.mNumFaces, b.mNumFaces);
        // Each face uses its own index count, so a triangle against a quad compares 3 indices with
        // 4 and fails on the length, without reading beyond either array.
        for (unsigned f = 0; f < a.mNumFaces; ++f)
            QCOMPARE(arrayOf(a.mFaces[f].mIndices, a.mFaces[f].mNumIndices),
                     arrayOf(b.mFaces[f].mIndices, b.mFaces[f].mNumIndices));
        QCOMPARE(a.mNumBones, b.mNumBones);
        for (unsigned i = 0; i < a.mNumBones; ++i) {
            const aiBone &x = *a.mBones[i], &y = *b.mBones[i];
            QCOMPARE(text(x.mName), text(y.mName));
            // The matrices are compared with assimp's own operator, value by value and without a
            // tolerance.
            QCOMPARE(x.mOffsetMatrix, y.mOffsetMatrix);
            QCOMPARE(arrayOf(x.mWeights, x.mNumWeights), arrayOf(y.mWeights, y.mNumWeights));
        }
        QCOMPARE(a.mNumAnimMeshes, b.mNumAnimMeshes);
        for (unsigned i = 0; i < a.mNumAnimMeshes; ++i) {
            const aiAnimMesh &x = *a.mAnimMeshes[i], &y = *b.mAnimMeshes[i];
            // A morph target carries its own vertex count, so it is checked against its
            // counterpart rather than taken from the mesh.
            const unsigned m = x.mNumVertices;
            QCOMPARE(text(x.mName), text(y.mName));
            QCOMPARE(x.mWeight, y.mWeight);
            QCOMPARE(y.mNumVertices, m);
            QCOMPARE(arrayOf(x.mVertices, m), arrayOf(y.mVertices, m));
            QCOMPARE(arrayOf(x.mNormals, m), arrayOf(y.mNormals, m));
            QCOMPARE(arrayOf(x.mTangents, m), arrayOf(y.mTangents, m));
            QCOMPARE(arrayOf(x.mBitangents, m), arrayOf(y.mBitangents, m));
            for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
                QCOMPARE(arrayOf(x.mColors[c], m), arrayOf(y.mColors[c], m));
            for (unsigned t = 0; t < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++t)
                QCOMPARE(arrayOf(x.mTextureCoords[t], m), arrayOf(y.mTextureCoords[t], m));
        }
    }

    // An animation has three separate lists of channels: for nodes, for whole-mesh swaps and for
    // morph weights. The length of each is compared before its loop, since the loops index b by
    // the count of a.
    static void compareAnimation(const aiAnimation &a, const aiAnimation &b)
    {
        QCOMPARE(text(a.mName), text(b.mName));
        QCOMPARE(a.mDuration, b.mDuration);
        QCOMPARE(a.mTicksPerSecond, b.mTicksPerSecond);
        QCOMPARE(a.mNumChannels, b.mNumChannels);
        for (unsigned i = 0; i < a.mNumChannels; ++i) {
            const aiNodeAnim &x = *a.mChannels[i], &y = *b.mChannels[i];
            QCOMPARE(text(x.mNodeName), text(y.mNodeName));
            // The three kinds of key have counts of their own and need not match each other:
            // everyPart has two position keys, one rotation key and no scaling key.
            compareKeys(x.mPositionKeys, x.mNumPositionKeys, y.mPositionKeys, y.mNumPositionKeys);
            compareKeys(x.mRotationKeys, x.mNumRotationKeys, y.mRotationKeys, y.mNumRotationKeys);
            compareKeys(x.mScalingKeys, x.mNumScalingKeys, y.mScalingKeys, y.mNumScalingKeys);
            QCOMPARE(x.mPreState, y.mPreState);
            QCOMPARE(x.mPostState, y.mPostState);
        }
        QCOMPARE(a.mNumMeshChannels, b.mNumMeshChannels);
        for (unsigned i = 0; i < a.mNumMeshChannels; ++i) {
            QCOMPARE(text(a.mMeshChannels[i]->mName), text(b.mMeshChannels[i]->mName));
            compareKeys(a.mMeshChannels[i]->mKeys, a.mMeshChannels[i]->mNumKeys, b.mMeshChannels[i]->mKeys,
                        b.mMeshChannels[i]->mNumKeys);
        }
        QCOMPARE(a.mNumMorphMeshChannels, b.mNumMorphMeshChannels);
        for (unsigned i = 0; i < a.mNumMorphMeshChannels; ++i) {
            const aiMeshMorphAnim &x = *a.mMorphMeshChannels[i], &y = *b.mMorphMeshChannels[i];
            QCOMPARE(text(x.mName), text(y.mName));
            QCOMPARE(x.mNumKeys, y.mNumKeys);
            for (unsigned k = 0; k < x.mNumKeys; ++k) {
                QCOMPARE(x.mKeys[k].mTime, y.mKeys[k].mTime);
                // One count covers both arrays of a morph key, mValues and mWeights, whose entries
                // belong together by index. Each side is read with its own count, so a differing
                // count shows as a differing length.
                QCOMPARE(arrayOf(x.mKeys[k].mValues, x.mKeys[k].mNumValuesAndWeights),
                         arrayOf(y.mKeys[k].mValues, y.mKeys[k].mNumValuesAndWeights));
                QCOMPARE(arrayOf(x.mKeys[k].mWeights, x.mKeys[k].mNumValuesAndWeights),
                         arrayOf(y.mKeys[k].mWeights, y.mKeys[k].mNumValuesAndWeights));
            }
        }
    }

    static void compareNodes(const aiNode *a, const aiNode *b)
    {
        // Either both nodes are there or neither is. Once this passes, a null a means b is null
        // too, and a valid a makes b usable below.
        QCOMPARE(!a, !b);
        if (!a)
            return;
        QCOMPARE(text(a->mName), text(b->mName));
        QCOMPARE(a->mTransformation, b->mTransformation);
        // These are indices into the scene's mesh list, so they can be compared as numbers across
        // two scenes.
        QCOMPARE(arrayOf(a->mMeshes, a->mNumMeshes), arrayOf(b->mMeshes, b->mNumMeshes));
        compareMetadata(a->mMetaData, b->mMetaData);
        QCOMPARE(a->mNumChildren, b->mNumChildren);
        for (unsigned i = 0; i < a->mNumChildren; ++i) {
            // Parent pointers can't be compared between the scenes, as each has its own nodes.
            // What counts is that a child in b points back to the node in b that lists it.
            QCOMPARE(b->mChildren[i]->mParent, b);
            compareNodes(a->mChildren[i], b->mChildren[i]);
            // A failed check inside the recursive call returns from that call alone. Asking here
            // stops the walk all the way up instead of going on to the next child.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Compares scene b, handed over, with a, as assimp made it.
    static void compareScenes(const aiScene &a, const aiScene &b)
    {
        // Each list is compared by length before it is walked, because the loops index b by the
        // count of a. The handed-over scene stands first in the checks written here, so a failure
        // message prints it as the actual value.
        QCOMPARE(b.mFlags, a.mFlags);
        QCOMPARE(text(b.mName), text(a.mName));
        compareMetadata(a.mMetaData, b.mMetaData);
        QCOMPARE(b.mNumMaterials, a.mNumMaterials);
        for (unsigned i = 0; i < a.mNumMaterials; ++i) {
            const aiMaterial &x = *a.mMaterials[i], &y = *b.mMaterials[i];
            // Properties are compared in their stored order, so the same set in another order
            // counts as a difference.
            QCOMPARE(y.mNumProperties, x.mNumProperties);
            for (unsigned p = 0; p < x.mNumProperties; ++p) {
                const aiMaterialProperty &u = *x.mProperties[p], &v = *y.mProperties[p];
                QCOMPARE(text(v.mKey), text(u.mKey));
                QCOMPARE(v.mSemantic, u.mSemantic);
                QCOMPARE(v.mIndex, u.mIndex);
                QCOMPARE(v.mType, u.mType);
                // The value is compared as bytes of the stated length, whatever its type, so a
                // string property includes its length field and not just its letters.
                QCOMPARE(bytesOf(v.mData, v.mDataLength), bytesOf(u.mData, u.mDataLength));
            }
        }
        QCOMPARE(b.mNumMeshes, a.mNumMeshes);
        // compareMesh can't make this function return, so the loop asks whether the test has
        // failed and ends at the first mesh that differs.
        for (unsigned i = 0; i < a.mNumMeshes && !QTest::currentTestFailed(); ++i)
            compareMesh(*a.mMeshes[i], *b.mMeshes[i]);
        QCOMPARE(b.mNumTextures, a.mNumTextures);
        for (unsigned i = 0; i < a.mNumTextures; ++i) {
            const aiTexture &x = *a.mTextures[i], &y = *b.mTextures[i];
            QCOMPARE(y.mWidth, x.mWidth);
            QCOMPARE(y.mHeight, x.mHeight);
            QCOMPARE(QByteArray(y.achFormatHint), QByteArray(x.achFormatHint));
            QCOMPARE(text(y.mFilename), text(x.mFilename));
            // A height of 0 marks a picture kept as a compressed file, with mWidth as its size in
            // bytes; otherwise it is width times height texels of 4 bytes. The two in everyPart
            // show both cases: 2 x 1 gives 8 bytes, 5 x 0 gives 5.
            const size_t size = x.mHeight ? size_t(x.mWidth) * x.mHeight * 4 : x.mWidth;
            QCOMPARE(bytesOf(y.pcData, size), bytesOf(x.pcData, size));
        }
        QCOMPARE(b.mNumLights, a.mNumLights);
        for (unsigned i = 0; i < a.mNumLights; ++i) {
            const aiLight &x = *a.mLights[i], &y = *b.mLights[i];
            QCOMPARE(text(y.mName), text(x.mName));
            QCOMPARE(y.mType, x.mType);
            QCOMPARE(y.mPosition, x.mPosition);
            QCOMPARE(y.mDirection, x.mDirection);
            QCOMPARE(y.mUp, x.mUp);
            QCOMPARE(y.mAttenuationConstant, x.mAttenuationConstant);
            QCOMPARE(y.mAttenuationLinear, x.mAttenuationLinear);
            QCOMPARE(y.mAttenuationQuadratic, x.mAttenuationQuadratic);
            QCOMPARE(y.mColorDiffuse, x.mColorDiffuse);
            QCOMPARE(y.mColorSpecular, x.mColorSpecular);
            QCOMPARE(y.mColorAmbient, x.mColorAmbient);
            QCOMPARE(y.mAngleInnerCone, x.mAngleInnerCone);
            QCOMPARE(y.mAngleOuterCone, x.mAngleOuterCone);
            QCOMPARE(y.mSize, x.mSize);
        }
        QCOMPARE(b.mNumCameras, a.mNumCameras);
        for (unsigned i = 0; i < a.mNumCameras; ++i) {
            const aiCamera &x = *a.mCameras[i], &y = *b.mCameras[i];
            QCOMPARE(text(y.mName), text(x.mName));
            QCOMPARE(y.mPosition, x.mPosition);
            QCOMPARE(y.mUp, x.mUp);
            QCOMPARE(y.mLookAt, x.mLookAt);
            QCOMPARE(y.mHorizontalFOV, x.mHorizontalFOV);
            QCOMPARE(y.mClipPlaneNear, x.mClipPlaneNear);
            QCOMPARE(y.mClipPlaneFar, x.mClipPlaneFar);
            QCOMPARE(y.mAspect, x.mAspect);
            QCOMPARE(y.mOrthographicWidth, x.mOrthographicWidth);
        }
        QCOMPARE(b.mNumAnimations, a.mNumAnimations);
        for (unsigned i = 0; i < a.mNumAnimations && !QTest::currentTestFailed(); ++i)
            compareAnimation(*a.mAnimations[i], *b.mAnimations[i]);
        // The nodes come last and are skipped after a failure, as their mesh indices mean little
        // when the meshes already differ.
        if (!QTest::currentTestFailed())
            compareNodes(a.mRootNode, b.mRootNode);
    }

    // A scene with a part of every kind: a mesh with every vertex array,
    // named texture coordinates, bones and a morph target; a material, an
    // embedded picture, a light, a camera, an animation of every channel
    // kind, and metadata of every type, nested too.
    static aiScene *everyPart()
    {
        // Everything hung on the scene is made with new, and arrays with new[], because the
        // destructors of assimp's structures free it that way. The caller owns the scene and
        // through it all the parts.
        auto *scene = new aiScene;
        scene->mName.Set("every part");
        // A value other than 0, so that flags lost on the way would be noticed.
        scene->mFlags = AI_SCENE_FLAGS_NON_VERBOSE_FORMAT;
        scene->mMaterials = new aiMaterial *[1];
        scene->mNumMaterials = 1;
        scene->mMaterials[0] = new aiMaterial;
        const aiColor4D red(1, 0, 0, 1);
        scene->mMaterials[0]->AddProperty(&red, 1, AI_MATKEY_COLOR_DIFFUSE);
        // An asterisk and a number is assimp's way of naming an embedded picture by index, here
        // the first one in mTextures.
        aiString texturePath("*0");
        scene->mMaterials[0]->AddProperty(&texturePath, AI_MATKEY_TEXTURE_DIFFUSE(0));
        auto *mesh = new aiMesh;
        mesh->mName.Set("triangle");
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mNumVertices = 3;
        // Gives each array values of its own, so that two arrays swapped in the hand-over can't
        // pass. Base 1 gives (1, 2, 3), (2, 3, 2), (3, 4, 1); base 2 starts with (2, 4, 6).
        auto vectors = [](float base) {
            auto *v = new aiVector3D[3];
            for (int i = 0; i < 3; ++i)
                v[i] = aiVector3D(base + i, base * 2 + i, base * 3 - i);
            return v;
        };
        mesh->mVertices = vectors(1);
        mesh->mNormals = vectors(2);
        mesh->mTangents = vectors(3);
        mesh->mBitangents = vectors(4);
        // Set 1 with set 0 left null, and likewise texture coordinates in set 2 below: the gap
        // checks that a set keeps its slot and is not moved up to the first free one.
        mesh->mColors[1] = new aiColor4D[3]{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
        mesh->mTextureCoords[2] = vectors(5);
        mesh->mNumUVComponents[2] = 2;
        mesh->SetTextureCoordsName(2, aiString("lightmap"));
        mesh->mAABB = aiAABB(aiVector3D(-1, -2, -3), aiVector3D(4, 5, 6));
        mesh->mFaces = new aiFace[1];
        mesh->mNumFaces = 1;
        mesh->mFaces[0].mNumIndices = 3;
        // Out of order on purpose: indices rebuilt by counting 0, 1, 2 would not match.
        mesh->mFaces[0].mIndices = new unsigned[3]{2, 0, 1};
        mesh->mBones = new aiBone *[1];
        mesh->mNumBones = 1;
        mesh->mBones[0] = new aiBone;
        mesh->mBones[0]->mName.Set("bone");
        mesh->mBones[0]->mOffsetMatrix = aiMatrix4x4(aiVector3D(1, 2, 3), aiQuaternion(0.1f, 0.2f, 0.3f), aiVector3D(4, 5, 6));
        mesh->mBones[0]->mNumWeights = 2;
        // Vertex 1 has no weight, so the vertex numbers 0 and 2 differ from the positions 0 and 1
        // in the list.
        mesh->mBones[0]->mWeights = new aiVertexWeight[2]{{0, 0.25f}, {2, 0.75f}};
        mesh->mAnimMeshes = new aiAnimMesh *[1];
        mesh->mNumAnimMeshes = 1;
        mesh->mAnimMeshes[0] = new aiAnimMesh;
        mesh->mAnimMeshes[0]->mName.Set("smile");
        mesh->mAnimMeshes[0]->mNumVertices = 3;
        // The target has positions and normals but no tangents, colours or texture coordinates, so
        // absent arrays are handed over in a morph target too.
        mesh->mAnimMeshes[0]->mVertices = vectors(6);
        mesh->mAnimMeshes[0]->mNormals = vectors(7);
        mesh->mAnimMeshes[0]->mWeight = 0.5f;
        mesh->mMethod = aiMorphingMethod_MORPH_RELATIVE;
        scene->mMeshes = new aiMesh *[1]{mesh};
        scene->mNumMeshes = 1;
        auto *picture = new aiTexture;
        picture->mWidth = 2;
        picture->mHeight = 1;
        picture->pcData = new aiTexel[2]{{1, 2, 3, 4}, {5, 6, 7, 8}};
        std::strcpy(picture->achFormatHint, "rgba8888");
        picture->mFilename.Set("pixels.raw");
        auto *file = new aiTexture;
        file->mWidth = 5;
        file->mHeight = 0;
        // Two texels are 8 bytes of room for a file of 5 bytes. With mHeight 0 the 5 in mWidth is
        // the byte count, so the last 3 bytes are not part of the picture.
        file->pcData = new aiTexel[2];
        std::memcpy(static_cast<void *>(file->pcData), "\x89PNG\r", 5);
        std::strcpy(file->achFormatHint, "png");
        scene->mTextures = new aiTexture *[2]{picture, file};
        scene->mNumTextures = 2;
        auto *light = new aiLight;
        light->mName.Set("key");
        light->mType = aiLightSource_SPOT;
        light->mPosition = aiVector3D(1, 2, 3);
        light->mDirection = aiVector3D(0, -1, 0);
        light->mUp = aiVector3D(0, 0, 1);
        light->mAttenuationLinear = 0.5f;
        light->mColorDiffuse = aiColor3D(1, 0.5f, 0.25f);
        light->mAngleInnerCone = 0.3f;
        light->mAngleOuterCone = 0.6f;
        light->mSize = aiVector2D(2, 3);
        scene->mLights = new aiLight *[1]{light};
        scene->mNumLights = 1;
        auto *camera = new aiCamera;
        camera->mName.Set("lens");
        camera->mPosition = aiVector3D(0, 1, 5);
        camera->mHorizontalFOV = 0.7f;
        camera->mAspect = 1.5f;
        camera->mOrthographicWidth = 3;
        scene->mCameras = new aiCamera *[1]{camera};
        scene->mNumCameras = 1;
        auto *animation = new aiAnimation;
        animation->mName.Set("move");
        animation->mDuration = 10;
        animation->mTicksPerSecond = 25;
        auto *channel = new aiNodeAnim;
        channel->mNodeName.Set("child");
        channel->mNumPositionKeys = 2;
        channel->mPositionKeys = new aiVectorKey[2]{{0, aiVector3D(1, 2, 3)}, {10, aiVector3D(4, 5, 6)}};
        channel->mNumRotationKeys = 1;
        channel->mRotationKeys = new aiQuatKey[1]{{5, aiQuaternion(0.5f, 0.5f, 0.5f, 0.5f)}};
        // The pre-state keeps its default, so the two states differ and a swap would show.
        channel->mPostState = aiAnimBehaviour_REPEAT;
        animation->mChannels = new aiNodeAnim *[1]{channel};
        animation->mNumChannels = 1;
        auto *meshChannel = new aiMeshAnim;
        meshChannel->mName.Set("triangle");
        meshChannel->mNumKeys = 1;
        meshChannel->mKeys = new aiMeshKey[1]{{2, 0u}};
        animation->mMeshChannels = new aiMeshAnim *[1]{meshChannel};
        animation->mNumMeshChannels = 1;
        auto *morph = new aiMeshMorphAnim;
        morph->mName.Set("triangle");
        morph->mNumKeys = 1;
        // The time, the count and both arrays are set one by one below; the key takes over the two
        // arrays and frees them.
        morph->mKeys = new aiMeshMorphKey[1];
        morph->mKeys[0].mTime = 3;
        morph->mKeys[0].mNumValuesAndWeights = 1;
        morph->mKeys[0].mValues = new unsigned[1]{0};
        morph->mKeys[0].mWeights = new double[1]{0.75};
        animation->mMorphMeshChannels = new aiMeshMorphAnim *[1]{morph};
        animation->mNumMorphMeshChannels = 1;
        scene->mAnimations = new aiAnimation *[1]{animation};
        scene->mNumAnimations = 1;
        scene->mMetaData = aiMetadata::Alloc(7);
        scene->mMetaData->Set(0, "bool", true);
        scene->mMetaData->Set(1, "int", int32_t(-7));
        // 1 << 40 does not fit in 32 bits: a value cut to its lower half would come back as 0.
        scene->mMetaData->Set(2, "uint64", uint64_t(1) << 40);
        scene->mMetaData->Set(3, "float", 0.5f);
        scene->mMetaData->Set(4, "double", 0.125);
        scene->mMetaData->Set(5, "text", aiString("hello"));
        scene->mMetaData->Set(6, "vector", aiVector3D(1, 2, 3));
        scene->mRootNode = new aiNode("root");
        auto *child = new aiNode("child");
        // compareNodes checks the parent links of the scene read back, and the same links are set
        // here so that this tree is a proper one as well.
        child->mParent = scene->mRootNode;
        child->mTransformation = aiMatrix4x4(aiVector3D(2, 2, 2), aiQuaternion(0.3f, 0.2f, 0.1f), aiVector3D(1, 0, 0));
        child->mMeshes = new unsigned[1]{0};
        child->mNumMeshes = 1;
        auto *grandchild = new aiNode("grandchild");
        grandchild->mParent = child;
        child->addChildren(1, &grandchild);
        auto *sibling = new aiNode("sibling");
        sibling->mParent = scene->mRootNode;
        // A local array will do, because addChildren copies the pointers into an array that the
        // node owns. The order matters: handOverEveryPart finds the sibling as child 1, and
        // handOverBroken finds the mesh index in child 0.
        aiNode *children[] = {child, sibling};
        scene->mRootNode->addChildren(2, children);
        auto *inner = aiMetadata::Alloc(1);
        inner->Set(0, "count", uint64_t(3));
        sibling->mMetaData = aiMetadata::Alloc(2);
        // Set stores a copy of the nested table, so inner still belongs to this function and is
        // deleted below.
        sibling->mMetaData->Set(0, "extras", *inner);
        sibling->mMetaData->Set(1, "name", aiString("side"));
        delete inner;
        return scene;
    }

    // Writes the scene to the same kind of block that SceneHandOver::read takes, but within this
    // process. The tests can then cut or change the bytes before reading them back.
    static std::vector<char> handedOver(const aiScene &scene)
    {
        ImportProtocol::Writer out;
        SceneHandOver::write(scene, &out);
        return out.take();
    }

private slots:
    void cleanup()
    {
        // Qt Test calls this after each test function and each data row, also when a check has
        // ended it early. Without it a limit of 0 s left by a failed test would make the following
        // imports fail too. The qint64 is needed: 4 << 30 is 4294967296, too large for a 32-bit
        // int.
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 60});
    }

    void crashes_data()
    {
        // The messages hold the bare file name, without the folder, and the signal that ended the
        // process. On Linux 11 is a segmentation fault and 6 an abort, the usual end of an
        // uncaught C++ exception.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("glTF skin without inverseBindMatrices") << "bad-skin-without-matrices.gltf"
            << "the importer failed on bad-skin-without-matrices.gltf (signal 11)";
        QTest::newRow("glTF morph target POSITION that is an object") << "bad-morph-position-object.gltf"
            << "the importer failed on bad-morph-position-object.gltf (signal 11)";
        QTest::newRow("KHR_texture_transform scale []") << "bad-texture-transform-scale.gltf"
            << "the importer failed on bad-texture-transform-scale.gltf (signal 6)";
        QTest::newRow("FBX base64 with a changed character") << "bad-embedded-texture.fbx"
            << "the importer failed on bad-embedded-texture.fbx (signal 6)";
        QTest::newRow("Collada <p> lists fewer than the count") << "bad-polygons-count.dae"
            << "the importer failed on bad-polygons-count.dae (signal 6)";
    }

    void crashes()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        Held held;
        QString error;
        // No scene may come back from a process that died, not even a partial one.
        QVERIFY(!import(file, &held, &error));
        QCOMPARE(error, message);
        importsAfterwards();
    }

    void outOfMemory()
    {
        // A quarter of the usual memory, so the limit is reached sooner. The time limit stays at
        // 60, so that it is the memory that ends the import.
        ImportProcess::setLimits(ImportProcess::Limits{qint64(1) << 30, 60});
        Held held;
        QString error;
        QVERIFY(!import(QStringLiteral("huge-array.dae"), &held, &error));
        QCOMPARE(error, QStringLiteral("the importer failed on huge-array.dae (out of memory)"));
        // This runs with the lowered limit still in force: a small file has to fit in it.
        importsAfterwards();
    }

    void timeLimit()
    {
        // With 0 s allowed even a plain file takes too long, so the test needs no slow fixture and
        // does not have to wait.
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 0});
        Held held;
        QString error;
        QVERIFY(!import(QStringLiteral("panel.dae"), &held, &error));
        QCOMPARE(error, QStringLiteral("the importer failed on panel.dae (took longer than 0 s)"));
        // The limit has to be raised before the next import, which loads the same file and would
        // otherwise fail in the same way.
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 60});
        importsAfterwards();
    }

    // One process serves one load after another; a crash costs one start.
    void reused()
    {
        // Makes sure that a process is running before its starts are counted. It may not be, if
        // this test runs alone or follows one that ended the process.
        importsAfterwards();
        const int started = ImportProcess::startedCount();
        importsAfterwards();
        importsAfterwards();
        QCOMPARE(ImportProcess::startedCount(), started);
        Held held;
        QString error;
        QVERIFY(!import(QStringLiteral("bad-polygons-count.dae"), &held, &error));
        importsAfterwards();
        // The failing import used the process already running, and one new process took its place:
        // with 3 starts before, there are now 4.
        QCOMPARE(ImportProcess::startedCount(), started + 1);
    }

    // What the process hands back is what assimp made of the file, also
    // an embedded picture with its bytes and the material naming it.
    void handOver()
    {
        Held held;
        // The importer owns the scene that ReadFile returns, so it has to live as long as expected
        // is used. The scene from the process belongs to held instead.
        Assimp::Importer direct;
        QString error;
        const QString file = QStringLiteral("formats/alpha-modes.gltf");
        const aiScene *scene = import(file, &held, &error);
        QVERIFY2(scene, qPrintable(error));
        // Flags of 0 ask assimp for no post-processing, so the checks below keep to counts and
        // picture bytes; handOverFiles compares whole scenes with the loader's own flags.
        const aiScene *expected = direct.ReadFile(QFile::encodeName(fixture(file)).constData(), 0);
        QVERIFY(expected);
        // There must be a picture before mTextures[0] is read, and the count must match before the
        // same is done with expected.
        QVERIFY(scene->mNumTextures > 0);
        QCOMPARE(scene->mNumTextures, expected->mNumTextures);
        const aiTexture *texture = scene->mTextures[0];
        // The picture is embedded as a file, so mWidth is its size in bytes and not in pixels.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(texture->pcData), int(texture->mWidth)),
                 QByteArray(reinterpret_cast<const char *>(expected->mTextures[0]->pcData),
                            int(expected->mTextures[0]->mWidth)));
        QCOMPARE(scene->mNumMaterials, expected->mNumMaterials);
        aiString path;
        QCOMPARE(scene->mMaterials[0]->GetTexture(aiTextureType_DIFFUSE, 0, &path), AI_SUCCESS);
        // The path in the material has to lead to a picture in the handed-over scene itself; an
        // intact picture under a name that no longer finds it would fail here.
        QVERIFY(scene->GetEmbeddedTexture(path.C_Str()));
        QCOMPARE(scene->mNumMeshes, expected->mNumMeshes);
        QCOMPARE(scene->mMeshes[0]->mNumVertices, expected->mMeshes[0]->mNumVertices);
    }

    // The scene's own metadata (here an FBX file's axes and unit), which
    // assimp's binary format leaves out, comes through too.
    void handOverMetadata()
    {
        Held held;
        Assimp::Importer direct;
        QString error;
        const QString file = QStringLiteral("real/fbx/global_settings.fbx");
        const aiScene *scene = import(file, &held, &error);
        QVERIFY2(scene, qPrintable(error));
        const aiScene *expected = direct.ReadFile(QFile::encodeName(fixture(file)).constData(),
                                                  SceneLoader::importFlags());
        // The order of the conditions matters: each pointer is tested before it is followed. A
        // minimum number of properties keeps the comparison from passing on two nearly empty
        // tables.
        QVERIFY(expected && expected->mMetaData && expected->mMetaData->mNumProperties > 5);
        QVERIFY(scene->mMetaData);
        QCOMPARE(scene->mMetaData->mNumProperties, expected->mMetaData->mNumProperties);
        // The starting values differ within each pair, so two variables left untouched could not
        // compare as equal.
        int32_t upAxis = -1, expectedUpAxis = -2;
        float unit = 0, expectedUnit = -1;
        aiString application, expectedApplication;
        QVERIFY(expected->mMetaData->Get("UpAxis", expectedUpAxis));
        // Get fails when the key is missing and also when the stored type is not that of the
        // variable, so these calls check the types as well.
        QVERIFY(scene->mMetaData->Get("UpAxis", upAxis));
        QCOMPARE(upAxis, expectedUpAxis);
        QVERIFY(expected->mMetaData->Get("UnitScaleFactor", expectedUnit));
        QVERIFY(scene->mMetaData->Get("UnitScaleFactor", unit));
        QCOMPARE(unit, expectedUnit);
        QVERIFY(expected->mMetaData->Get("SourceAsset_Generator", expectedApplication));
        QVERIFY(scene->mMetaData->Get("SourceAsset_Generator", application));
        QCOMPARE(QString::fromUtf8(application.C_Str()), QString::fromUtf8(expectedApplication.C_Str()));
    }

    // Nested node metadata (a glTF node's extensions), on which assimp's
    // export would stop, comes through flattened.
    void handOverNestedMetadata()
    {
        // There is no direct read to compare with here: the flattened names exist only after the
        // hand-over, so the test looks up one of them.
        Held held;
        QString error;
        const aiScene *scene = import(QStringLiteral("formats/instanced.gltf"), &held, &error);
        QVERIFY2(scene, qPrintable(error));
        const aiNode *seats = scene->mRootNode->FindNode("Seats");
        QVERIFY(seats && seats->mMetaData);
        uint64_t translation = 0;
        // The names of the nested tables are joined with dots, from the outermost to the value.
        // The number has to be a uint64_t, since Get refuses another type.
        QVERIFY(seats->mMetaData->Get("extensions.EXT_mesh_gpu_instancing.attributes.TRANSLATION", translation));
        QCOMPARE(translation, uint64_t(3));
    }

    // Every part of a scene comes through the hand-over as it was, nested
    // metadata flattened.
    void handOverEveryPart()
    {
        // The scene is written and read back within this process, so a failure here points to the
        // writer or the reader and not to the process around them.
        const std::unique_ptr<aiScene> scene(everyPart());
        const std::vector<char> block = handedOver(*scene);
        ImportProtocol::Reader in(block.data(), block.size());
        std::string error;
        const std::unique_ptr<aiScene> back(SceneHandOver::read(&in, &error));
        QVERIFY2(back, error.c_str());
        // The expected scene with the flattened key.
        aiNode *sibling = scene->mRootNode->mChildren[1];
        // The node owns its metadata and frees just what it holds at the end, so the old table has
        // to be deleted before it is replaced.
        delete sibling->mMetaData;
        sibling->mMetaData = aiMetadata::Alloc(2);
        // Entries are compared by position, so the order counts: the single entry of the nested
        // table takes the place of "extras", and "name" stays second.
        sibling->mMetaData->Set(0, "extras.count", uint64_t(3));
        sibling->mMetaData->Set(1, "name", aiString("side"));
        compareScenes(*scene, *back);
    }

    // A block cut short or with a count or index out of range is refused,
    // never read past its end.
    void handOverBroken()
    {
        const std::unique_ptr<aiScene> scene(everyPart());
        const std::vector<char> block = handedOver(*scene);
        std::string error;
        // Steps of one byte up to size 64, then growing with the size, 11 bytes at 640: the start
        // of the block is tried closely and a large one still ends soon. The full size is left
        // out, as an uncut block is meant to be read.
        for (size_t size = 0; size < block.size(); size += 1 + size / 64) {
            ImportProtocol::Reader in(block.data(), size);
            // The temporary unique_ptr frees a scene that should not have been made, so a failure
            // does not leak it.
            QVERIFY2(!std::unique_ptr<aiScene>(SceneHandOver::read(&in, &error)), qPrintable(QString::number(size)));
            QCOMPARE(QString::fromStdString(error), QStringLiteral("the scene it handed over is broken"));
        }
        // Every 32-bit word in turn made huge: refused or read, never a crash.
        int refused = 0;
        // Each round changes a fresh copy, so one word at a time is wrong. As an unsigned number
        // the word becomes 4294967295, far more than any count or index in this small scene. A
        // rest of fewer than 4 bytes at the end is left alone.
        for (size_t at = 0; at + 4 <= block.size(); at += 4) {
            std::vector<char> changed = block;
            std::memset(changed.data() + at, 0xff, 4);
            ImportProtocol::Reader in(changed.data(), changed.size());
            // Counts the null results; a scene that was read is freed at once.
            refused += std::unique_ptr<aiScene>(SceneHandOver::read(&in, &error)) ? 0 : 1;
        }
        // More than half of the words must be refused: of 1000 words, at least 501. All of them
        // can't be, because a word in a coordinate or a colour can hold any bits and still be
        // read.
        QVERIFY(refused > int(block.size() / 4 / 2));
        // A node naming a mesh that is not there.
        scene->mRootNode->mChildren[0]->mMeshes[0] = 1;
        // The scene has one mesh, so 0 is its one valid index and 1 is the first beyond it. This
        // block is whole and well formed, so it is the index alone that the reader has to refuse.
        const std::vector<char> wrongMesh = handedOver(*scene);
        ImportProtocol::Reader in(wrongMesh.data(), wrongMesh.size());
        QVERIFY(!std::unique_ptr<aiScene>(SceneHandOver::read(&in, &error)));
    }

    // Real files of every format come through the importer process as
    // assimp makes them in this process.
    void handOverFiles_data()
    {
        // Each row is there for the part its name gives. The files are handled by different
        // importers in assimp, which fill in different parts of a scene, while everyPart covers
        // the parts by hand.
        QTest::addColumn<QString>("file");
        QTest::newRow("glTF, embedded picture") << "formats/alpha-modes.gltf";
        QTest::newRow("glTF binary, animation") << "animated.glb";
        QTest::newRow("glTF cameras") << "real/gltf/Cameras.gltf";
        QTest::newRow("FBX, bones") << "real/fbx/huesitos.fbx";
        QTest::newRow("FBX, camera and light") << "real/fbx/maya_camera_light_axes_y_up_7700_ascii.fbx";
        QTest::newRow("FBX, embedded picture") << "embedded-texture.fbx";
        QTest::newRow("Collada, vertex colours") << "real/collada/kwxport_test_vcolors.dae";
        QTest::newRow("Collada, nested animation") << "real/collada/box_nested_animation.dae";
        QTest::newRow("OBJ with materials") << "real/obj/spider.obj";
    }

    void handOverFiles()
    {
        QFETCH(QString, file);
        Held held;
        QString error;
        const aiScene *scene = import(file, &held, &error);
        QVERIFY2(scene, qPrintable(error));
        Assimp::Importer direct;
        // The direct import gets the same settings and flags as the loader uses. With others,
        // post-processing could split, join or reorder data, and the scenes would differ for
        // reasons that have nothing to do with the hand-over.
        SceneLoader::configure(&direct);
        const aiScene *expected = direct.ReadFile(QFile::encodeName(fixture(file)).constData(), SceneLoader::importFlags());
        QVERIFY(expected);
        // The direct result goes first: compareScenes takes its counts from the first scene and
        // checks the parent links of the second.
        compareScenes(*expected, *scene);
    }

    // Through a Scene: the host reports the failure and loads the next set.
    void sceneReportsAndGoesOn()
    {
        Scene scene;
        // Has to be set before setSource, which starts the load.
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 0});
        // The expected warning is announced before it can be printed; Qt Test fails the test if it
        // does not come. The brackets are escaped because the text is a regular expression.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the importer failed on panel.dae \\(took longer than 0 s\\)"));
        scene.setSource(QUrl::fromLocalFile(fixture(QStringLiteral("panel.dae"))));
        // Waits for the end of loading, not for the error itself, so a scene that wrongly becomes
        // ready fails at the next line and not after 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(scene.status() != Scene::Loading, 10000);
        QCOMPARE(scene.status(), Scene::Error);
        // The scene puts the full path in front, while the importer's part of the message has just
        // the file name.
        QCOMPARE(scene.message(), QStringLiteral("Can't load scene '%1': the importer failed on panel.dae (took longer than 0 s)")
                                      .arg(fixture(QStringLiteral("panel.dae"))));
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 60});
        // The same Scene object is used again, so this also shows that it can leave the error
        // state. The limit had to be raised first, or this load would time out too.
        scene.setSource(QUrl::fromLocalFile(fixture(QStringLiteral("single-root.gltf"))));
        QTRY_VERIFY_WITH_TIMEOUT(scene.status() != Scene::Loading, 10000);
        QCOMPARE(scene.status(), Scene::Ready);
    }
};

// Needs an application object, unlike a test that just parses data: the wait for the scene's
// status runs the event loop, through which the end of a load can arrive.
QTEST_MAIN(tst_ImportProcess)
#include "tst_importprocess.moc"
