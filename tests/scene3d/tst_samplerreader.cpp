// The loader's own glTF sampler reader on malformed files, without the
// structure checks that run before it in a load: each range it reads is
// checked on its own, and a failure names the accessor or view.

#include "GltfFile.h"
#include "GltfValidator.h"

#include <QtTest>

class tst_SamplerReader : public QObject
{
    Q_OBJECT

private slots:
    void malformed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("negative byteOffset") << "bad-negative-offset.gltf"
                                             << "accessors[2]: count, componentType, byteOffset or bufferView is not a size";
        QTest::newRow("negative byteStride") << "bad-negative-stride.gltf"
                                             << "bufferViews[2]: buffer, byteOffset, byteLength or byteStride is not a size";
        QTest::newRow("byteStride 0, count x components past 2^32")
            << "bad-stride-zero-count.gltf"
            << "accessors[2]: 1431655766 elements of 12 bytes from offset 0 lie outside bufferViews[2] (24 bytes)";
        QTest::newRow("view past its buffer") << "bad-view-past-buffer.gltf"
                                              << "bufferViews[1]: bytes 36 to 4036 lie outside buffers[0] (68 bytes)";
        QTest::newRow("view whose offset takes it past its buffer")
            << "bad-view-offset-past-buffer.gltf" << "bufferViews[1]: bytes 64 to 72 lie outside buffers[0] (68 bytes)";
        QTest::newRow("NaN key") << "bad-nan-step-key.gltf" << "animations[0] ('Move'): a key that is not finite";
        QTest::newRow(".glb JSON chunk of 4 GB") << "bad-json-chunk.glb" << "JSON chunk claims 4294967295 bytes, 1016 follow";
    }

    void malformed()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        GltfFile gltf(QStringLiteral(KINOSET_FIXTURES_DIR "/") + file, true);
        QVERIFY(gltf.isMalformed());
        QVERIFY2(gltf.error().contains(reason), qPrintable(gltf.error()));
    }

    // The same file without the fault reads: the checks refuse only it.
    void wellFormed()
    {
        GltfFile gltf(QStringLiteral(KINOSET_FIXTURES_DIR "/animated.glb"), true);
        QVERIFY2(gltf.error().isEmpty(), qPrintable(gltf.error()));
        QString problem;
        QVERIFY2(GltfValidator::checkFile(QStringLiteral(KINOSET_FIXTURES_DIR "/animated.glb"), &problem),
                 qPrintable(problem));
        QCOMPARE(gltf.sceneRootCount(), 2);
    }
};

QTEST_MAIN(tst_SamplerReader)
#include "tst_samplerreader.moc"
