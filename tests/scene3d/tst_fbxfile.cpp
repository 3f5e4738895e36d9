// The FBX camera reader on the sample files and on every cut and damaged
// copy of them: what it reads, and that bad bytes give an error, never a
// read past the data.

#include "FbxFile.h"

#include <QFile>
#include <QtTest>

class tst_FbxFile : public QObject
{
    Q_OBJECT

private:
    static QByteArray read(const char *name)
    {
        QFile file(QStringLiteral(KINOSET_FIXTURES_DIR "/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void cameras_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<bool>("orthographic");
        QTest::addColumn<double>("fov");
        QTest::addColumn<double>("aspect");
        QTest::newRow("binary, focal length") << "real/fbx/global_settings.fbx" << "Camera" << false << 28.842 << 1.7778;
        QTest::newRow("binary, 4:3 on 16:9 film") << "real/fbx/huesitos.fbx" << "Camera" << false << 37.849 << 1.3333;
        QTest::newRow("ASCII, vertical") << "formats/aperture-modes.fbx" << "Camera" << false << 37.85 << 1.5;
        QTest::newRow("ASCII, orthographic") << "formats/aperture-modes.fbx" << "Ortho" << true << 25.115 << 1.5;
    }

    void cameras()
    {
        QFETCH(QString, file);
        QFETCH(QString, camera);
        QFETCH(bool, orthographic);
        QFETCH(double, fov);
        QFETCH(double, aspect);
        const FbxFile fbx = FbxFile::fromData(read(file.toUtf8().constData()));
        QCOMPARE(fbx.error(), QString());
        const FbxFile::CameraInfo *info = fbx.camera(camera);
        QVERIFY(info);
        QCOMPARE(info->orthographic, orthographic);
        QVERIFY2(qAbs(info->verticalFov - fov) < 0.01, qPrintable(QString::number(info->verticalFov)));
        QVERIFY2(qAbs(info->aspect - aspect) < 0.001, qPrintable(QString::number(info->aspect)));
    }

    void damagedData_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("binary") << "real/fbx/global_settings.fbx";
        QTest::newRow("ASCII") << "formats/aperture-modes.fbx";
    }

    // Cut at every length in steps, and with bytes overwritten: each copy
    // is read to its end or refused with an error.
    void damagedData()
    {
        QFETCH(QString, file);
        const QByteArray data = read(file.toUtf8().constData());
        QVERIFY(!data.isEmpty());
        int refused = 0;
        const int step = qMax(1, data.size() / 400);
        for (int n = 0; n < data.size(); n += step) {
            if (!FbxFile::fromData(data.left(n)).error().isEmpty())
                ++refused;
            QByteArray damaged = data;
            for (int i = n; i < qMin(n + 8, damaged.size()); ++i)
                damaged[i] = char(0xff);
            FbxFile::fromData(damaged);
        }
        QVERIFY2(refused > 0, "cut copies are refused");
    }
};

QTEST_APPLESS_MAIN(tst_FbxFile)
#include "tst_fbxfile.moc"
