// Buffers in files beside a glTF scene: only regular files inside the
// scene's folder are read; FIFOs, devices and links out of the folder are
// refused before anything opens them, with a message naming the buffer.

#include "NodeList.h"
#include "Scene.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Writes a one-triangle scene to a temporary folder, puts something different at its buffer's path
// for each row, and checks how the load ends. The folder has to be complete before setSource(),
// and the expected warning registered by then. A row with an empty reason must load; for the
// others the reason must appear both as a warning and in the scene's message.
class tst_SideFiles : public QObject
{
    Q_OBJECT

private:
    // A triangle whose 36 bytes of positions are in "buffer.bin".
    static void writeScene(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
            "nodes": [{"name": "Panel", "mesh": 0}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
            "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                           "min": [0, 0, 0], "max": [1, 1, 0]}],
            "bufferViews": [{"buffer": 0, "byteLength": 36}],
            "buffers": [{"byteLength": 36, "uri": "buffer.bin"}]})");
    }

    static void writePositions(const QString &path)
    {
        // Three corners of three 4-byte floats make the 36 bytes that writeScene() declares as
        // byteLength; the two have to change together.
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(positions), sizeof(positions));
    }

private slots:
    void buffers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("regular file") << "file" << QString();
        QTest::newRow("link inside the folder") << "link inside" << QString();
        // This kind has no branch in buffers(), so nothing is created at the buffer's path.
        QTest::newRow("missing") << "missing" << "buffers[0].uri: 'buffer.bin' not found";
        QTest::newRow("FIFO") << "fifo" << "buffers[0].uri: 'buffer.bin' is not a regular file";
        // The target is a device and also outside the folder; the message expected is the one
        // about the place, not the one about the file type.
        QTest::newRow("link to /dev/zero") << "device" << "buffers[0].uri: 'buffer.bin' lies outside the scene's folder";
        QTest::newRow("link out of the folder") << "link outside"
                                                << "buffers[0].uri: 'buffer.bin' lies outside the scene's folder";
    }

    void buffers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir, elsewhere;
        QVERIFY(dir.isValid() && elsewhere.isValid());
        const QString scenePath = dir.filePath("set.gltf");
        const QString buffer = dir.filePath("buffer.bin");
        writeScene(scenePath);
        if (kind == "file") {
            writePositions(buffer);
        } else if (kind == "link inside") {
            writePositions(dir.filePath("positions.bin"));
            // The link stores the bare name, which the system resolves from the link's own folder,
            // not from the working directory.
            QVERIFY(QFile::link("positions.bin", buffer));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
            // A load stuck on it would still be Loading when the timeout below ends.
            QCOMPARE(mkfifo(QFile::encodeName(buffer).constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/zero", buffer));
        } else if (kind == "link outside") {
            writePositions(elsewhere.filePath("positions.bin"));
            QVERIFY(QFile::link(elsewhere.filePath("positions.bin"), buffer));
        }

        Scene scene;
        QSignalSpy status(&scene, &Scene::statusChanged);
        // Registered before the load because the test fails if the warning never comes. Without
        // the escape, "buffers[0]" as a pattern would match "buffers0" and not the real text.
        if (!reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        scene.setSource(QUrl::fromLocalFile(scenePath));
        // The macro runs the event loop between its checks, so the load can report back, and it
        // goes on as soon as the status changes.
        QTRY_VERIFY_WITH_TIMEOUT(scene.status() != Scene::Loading, 10000);
        if (reason.isEmpty()) {
            QCOMPARE(scene.status(), Scene::Ready);
            QCOMPARE(scene.nodes()->nodes().size(), 1);
        } else {
            QCOMPARE(scene.status(), Scene::Error);
            QVERIFY2(scene.message().contains(reason), qPrintable(scene.message()));
        }
    }
};

QTEST_MAIN(tst_SideFiles)
#include "tst_sidefiles.moc"
