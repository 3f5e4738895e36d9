// The importer process: files that crash assimp, make it allocate without
// end or take too long end the load with a message naming the file and how
// the importer failed, and the next load works (the host never goes down).
// The files are handed to the process directly, past the checks that
// refuse them first in a Scene's load, so that assimp really meets them.

#include "ImportProcess.h"
#include "NodeList.h"
#include "Scene.h"
#include "SceneLoader.h"

#include <QSignalSpy>
#include <QtTest>

#include <assimp/Importer.hpp>
#include <assimp/metadata.h>
#include <assimp/scene.h>

class tst_ImportProcess : public QObject
{
    Q_OBJECT

private:
    static QString fixture(const QString &name) { return QStringLiteral(KINOSET_FIXTURES_DIR "/") + name; }

    static const aiScene *import(const QString &file, Assimp::Importer *importer, QString *error,
                                 QStringList *notes = nullptr)
    {
        QStringList ignored;
        return ImportProcess::import(fixture(file), QByteArray(), importer, error, notes ? notes : &ignored);
    }

    // A plain file still imports through the process, so it is alive.
    static void importsAfterwards()
    {
        Assimp::Importer importer;
        QString error;
        const aiScene *scene = import(QStringLiteral("panel.dae"), &importer, &error);
        QVERIFY2(scene, qPrintable(error));
        QVERIFY(scene->mRootNode);
        QCOMPARE(scene->mNumMeshes, 1u);
    }

private slots:
    void cleanup()
    {
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 60});
    }

    void crashes_data()
    {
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
        Assimp::Importer importer;
        QString error;
        QVERIFY(!import(file, &importer, &error));
        QCOMPARE(error, message);
        importsAfterwards();
    }

    void outOfMemory()
    {
        ImportProcess::setLimits(ImportProcess::Limits{qint64(1) << 30, 60});
        Assimp::Importer importer;
        QString error;
        QVERIFY(!import(QStringLiteral("huge-array.dae"), &importer, &error));
        QCOMPARE(error, QStringLiteral("the importer failed on huge-array.dae (out of memory)"));
        importsAfterwards();
    }

    void timeLimit()
    {
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 0});
        Assimp::Importer importer;
        QString error;
        QVERIFY(!import(QStringLiteral("panel.dae"), &importer, &error));
        QCOMPARE(error, QStringLiteral("the importer failed on panel.dae (took longer than 0 s)"));
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 60});
        importsAfterwards();
    }

    // One process serves one load after another; a crash costs one start.
    void reused()
    {
        importsAfterwards();
        const int started = ImportProcess::startedCount();
        importsAfterwards();
        importsAfterwards();
        QCOMPARE(ImportProcess::startedCount(), started);
        Assimp::Importer importer;
        QString error;
        QVERIFY(!import(QStringLiteral("bad-polygons-count.dae"), &importer, &error));
        importsAfterwards();
        QCOMPARE(ImportProcess::startedCount(), started + 1);
    }

    // What the process hands back is what assimp made of the file, also
    // an embedded picture with its bytes and the material naming it.
    void handOver()
    {
        Assimp::Importer importer, direct;
        QString error;
        const QString file = QStringLiteral("formats/alpha-modes.gltf");
        const aiScene *scene = import(file, &importer, &error);
        QVERIFY2(scene, qPrintable(error));
        const aiScene *expected = direct.ReadFile(QFile::encodeName(fixture(file)).constData(), 0);
        QVERIFY(expected);
        QVERIFY(scene->mNumTextures > 0);
        QCOMPARE(scene->mNumTextures, expected->mNumTextures);
        const aiTexture *texture = scene->mTextures[0];
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(texture->pcData), int(texture->mWidth)),
                 QByteArray(reinterpret_cast<const char *>(expected->mTextures[0]->pcData),
                            int(expected->mTextures[0]->mWidth)));
        QCOMPARE(scene->mNumMaterials, expected->mNumMaterials);
        aiString path;
        QCOMPARE(scene->mMaterials[0]->GetTexture(aiTextureType_DIFFUSE, 0, &path), AI_SUCCESS);
        QVERIFY(scene->GetEmbeddedTexture(path.C_Str()));
        QCOMPARE(scene->mNumMeshes, expected->mNumMeshes);
        QCOMPARE(scene->mMeshes[0]->mNumVertices, expected->mMeshes[0]->mNumVertices);
    }

    // The scene's own metadata (here an FBX file's axes and unit), which
    // assimp's binary format leaves out, comes through too.
    void handOverMetadata()
    {
        Assimp::Importer importer, direct;
        QString error;
        const QString file = QStringLiteral("real/fbx/global_settings.fbx");
        const aiScene *scene = import(file, &importer, &error);
        QVERIFY2(scene, qPrintable(error));
        const aiScene *expected = direct.ReadFile(QFile::encodeName(fixture(file)).constData(),
                                                  SceneLoader::importFlags());
        QVERIFY(expected && expected->mMetaData && expected->mMetaData->mNumProperties > 5);
        QVERIFY(scene->mMetaData);
        QCOMPARE(scene->mMetaData->mNumProperties, expected->mMetaData->mNumProperties);
        int32_t upAxis = -1, expectedUpAxis = -2;
        float unit = 0, expectedUnit = -1;
        aiString application, expectedApplication;
        QVERIFY(expected->mMetaData->Get("UpAxis", expectedUpAxis));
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
        Assimp::Importer importer;
        QString error;
        const aiScene *scene = import(QStringLiteral("formats/instanced.gltf"), &importer, &error);
        QVERIFY2(scene, qPrintable(error));
        const aiNode *seats = scene->mRootNode->FindNode("Seats");
        QVERIFY(seats && seats->mMetaData);
        uint64_t translation = 0;
        QVERIFY(seats->mMetaData->Get("extensions.EXT_mesh_gpu_instancing.attributes.TRANSLATION", translation));
        QCOMPARE(translation, uint64_t(3));
    }

    // Through a Scene: the host reports the failure and loads the next set.
    void sceneReportsAndGoesOn()
    {
        Scene scene;
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 0});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the importer failed on panel.dae \\(took longer than 0 s\\)"));
        scene.setSource(QUrl::fromLocalFile(fixture(QStringLiteral("panel.dae"))));
        QTRY_VERIFY_WITH_TIMEOUT(scene.status() != Scene::Loading, 10000);
        QCOMPARE(scene.status(), Scene::Error);
        QCOMPARE(scene.message(), QStringLiteral("Can't load scene '%1': the importer failed on panel.dae (took longer than 0 s)")
                                      .arg(fixture(QStringLiteral("panel.dae"))));
        ImportProcess::setLimits(ImportProcess::Limits{qint64(4) << 30, 60});
        scene.setSource(QUrl::fromLocalFile(fixture(QStringLiteral("single-root.gltf"))));
        QTRY_VERIFY_WITH_TIMEOUT(scene.status() != Scene::Loading, 10000);
        QCOMPARE(scene.status(), Scene::Ready);
    }
};

QTEST_MAIN(tst_ImportProcess)
#include "tst_importprocess.moc"
