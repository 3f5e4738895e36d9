// The FBX camera reader on the sample files and on every cut and damaged
// copy of them: what it reads, and that bad bytes give an error, never a
// read past the data.

#include "FbxFile.h"

#include <QFile>
#include <QtTest>

// Checks a camera file reader against fixtures in binary and ASCII form. The data functions name a
// fixture and the values expected from it, and the tests read its bytes into memory and parse them
// there, so the same path serves whole files and spoilt copies. A reader that gives an empty error
// string has accepted the data; the tests look at that before they trust cameras, axes or models.
// The tests share no state and can run in any order.
class tst_FbxFile : public QObject
{
    Q_OBJECT

private:
    // A file that can't be opened gives an empty array rather than a failure here, so a missing
    // fixture shows up in the caller's own checks.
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
        // The expected figures are rounded, hence the tolerances: 16:9 is written 1.7778 and may
        // be off by up to 0.001, the angle by up to 0.01.
        QVERIFY2(qAbs(info->verticalFov - fov) < 0.01, qPrintable(QString::number(info->verticalFov)));
        QVERIFY2(qAbs(info->aspect - aspect) < 0.001, qPrintable(QString::number(info->aspect)));
    }

    // The file's own words for its version, axes and unit, and the model
    // a camera's LookAtProperty links.
    void fileData_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("front");
        QTest::addColumn<double>("unit");
        QTest::newRow("binary 7.4, z up") << "real/fbx/blender_340_z_up_7400_binary.fbx" << 7400 << 2 << -1 << 1.0;
        QTest::newRow("binary 7.4, 5 m units") << "real/fbx/global_settings.fbx" << 7400 << 1 << 2 << 500.0;
        QTest::newRow("ASCII 7.7") << "real/fbx/maya_camera_light_axes_y_up_7700_ascii.fbx" << 7700 << 1 << 2 << 1.0;
        QTest::newRow("ASCII, inches, z up") << "formats/z-up-inches.fbx" << 7400 << 2 << -1 << 2.54;
        // The zeros are fillers: fileData returns after the version check for anything below 7000.
        QTest::newRow("ASCII 6.1") << "real/fbx/max2009_cube_texture_6100_ascii.fbx" << 6100 << 0 << 0 << 0.0;
    }

    void fileData()
    {
        QFETCH(QString, file);
        QFETCH(int, version);
        QFETCH(int, up);
        QFETCH(int, front);
        QFETCH(double, unit);
        const QByteArray data = read(file.toUtf8().constData());
        // The version has to be found in the first 4096 bytes alone, without parsing the rest.
        QCOMPARE(FbxFile::fileVersion(data.left(4096)), version);
        if (version < 7000)
            return;
        const FbxFile fbx = FbxFile::fromData(data);
        QCOMPARE(fbx.error(), QString());
        QCOMPARE(fbx.version(), version);
        // Axis index and sign are folded into one number: index 1 with sign -1 gives the -1 of the
        // z-up rows. An axis of index 0 would lose its sign this way.
        QCOMPARE(fbx.axes().up * fbx.axes().upSign, up);
        QCOMPARE(fbx.axes().front * fbx.axes().frontSign, front);
        QCOMPARE(fbx.axes().unitScaleFactor, unit);
    }

    void lookAtTarget()
    {
        const FbxFile fbx = FbxFile::fromData(read("formats/target-camera.fbx"));
        QCOMPARE(fbx.error(), QString());
        int cameras = 0;
        for (const FbxFile::Model &model : fbx.models()) {
            if (model.kind != "Camera")
                continue;
            ++cameras;
            // The target is an index into models(), so it must be known not to be negative before
            // at() uses it.
            QVERIFY(model.target >= 0);
            QCOMPARE(fbx.models().at(model.target).name, QStringLiteral("Camera001.Target"));
        }
        // Without this count the loop would pass on a file in which no camera was found.
        QCOMPARE(cameras, 2);
        // The rig's camera is its child, the target a top-level model.
        QCOMPARE(fbx.topLevelModels().size(), 4);
    }

    void damagedData_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("binary") << "real/fbx/global_settings.fbx";
        QTest::newRow("ASCII") << "formats/aperture-modes.fbx";
        QTest::newRow("ASCII with targets") << "formats/target-camera.fbx";
        QTest::newRow("binary, z up") << "real/fbx/blender_340_z_up_7400_binary.fbx";
        QTest::newRow("ASCII 7.7, Maya pivots") << "real/fbx/maya_pivot_offset_7700_ascii.fbx";
    }

    // Cut at every length in steps, and with bytes overwritten: each copy
    // is read to its end or refused with an error.
    void damagedData()
    {
        QFETCH(QString, file);
        const QByteArray data = read(file.toUtf8().constData());
        QVERIFY(!data.isEmpty());
        int refused = 0;
        // About 400 positions whatever the size: 100000 bytes give steps of 250, and anything
        // under 800 bytes is cut at each length.
        const int step = qMax(1, data.size() / 400);
        for (int n = 0; n < data.size(); n += step) {
            if (!FbxFile::fromData(data.left(n)).error().isEmpty())
                ++refused;
            QByteArray damaged = data;
            for (int i = n; i < qMin(n + 8, damaged.size()); ++i)
                damaged[i] = char(0xff);
            // The result is dropped on purpose: overwritten bytes may still leave a readable file,
            // so all that is asked is that the call returns.
            FbxFile::fromData(damaged);
        }
        QVERIFY2(refused > 0, "cut copies are refused");
    }
};

QTEST_APPLESS_MAIN(tst_FbxFile)
#include "tst_fbxfile.moc"
