// Files beside a scene: only regular files inside the scene's folder (or a
// shared folder the project allows) are read. Buffers of a glTF scene that
// are FIFOs, devices or links out of the folder refuse the scene before
// anything opens them; textures and material files out of the folder are
// left out with a message naming the file and the rule, the rest loads.

#include "Material.h"
#include "NodeList.h"
#include "Scene.h"
#include "SideFiles.h"
#include "Texture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Builds small scenes in temporary folders, loads them through Scene and checks the status,
// message and materials that result. The _data slots supply the rows; in buffers and textures an
// empty expected text means the side file must be read, otherwise it is what the message has to
// name. A test first writes its files, then sets a shared folder if the row wants one, then
// announces the warning it expects, and only then loads, because all of that must be in place when
// loading starts. The shared folders are static state of SideFiles that outlives a Scene, so
// cleanup() resets them between rows.
class tst_SideFiles : public QObject
{
    Q_OBJECT

private:
    // A triangle whose 36 bytes of positions are in "buffer.bin".
    static void writeScene(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Three VEC3 positions of 32-bit floats take 3 x 3 x 4 = 36 bytes, so count, both
        // byteLength values and the array in writePositions() must change together. The relative
        // uri makes the loader look for buffer.bin beside the scene.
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
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The data reaches the disk when the local QFile is destroyed on return, so the file is
        // complete before a caller starts a load.
        file.write(reinterpret_cast<const char *>(positions), sizeof(positions));
    }

private slots:
    void buffers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // An empty reason marks a row whose scene must become Ready; any other text must appear
        // both in the warning and in the scene's message.
        QTest::newRow("regular file") << "file" << QString();
        QTest::newRow("link inside the folder") << "link inside" << QString();
        QTest::newRow("missing") << "missing" << "buffers[0].uri: 'buffer.bin' not found";
        QTest::newRow("FIFO") << "fifo" << "buffers[0].uri: 'buffer.bin' is not a regular file";
        // The link lies in the folder but its target does not, so the expected reason is the
        // folder rule rather than "not a regular file".
        QTest::newRow("link to /dev/zero") << "device" << "buffers[0].uri: 'buffer.bin' lies outside the scene's folder";
        QTest::newRow("link out of the folder") << "link outside"
                                                << "buffers[0].uri: 'buffer.bin' lies outside the scene's folder";
    }

    void buffers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Both folders are declared before the Scene, so they are deleted with their contents only
        // after it is destroyed.
        QTemporaryDir dir, elsewhere;
        QVERIFY(dir.isValid() && elsewhere.isValid());
        const QString scenePath = dir.filePath("set.gltf");
        const QString buffer = dir.filePath("buffer.bin");
        writeScene(scenePath);
        // The "missing" row matches no branch: buffer.bin is never created, which is the case it
        // tests.
        if (kind == "file") {
            writePositions(buffer);
        } else if (kind == "link inside") {
            writePositions(dir.filePath("positions.bin"));
            // The target is stored as written and resolved from the link's own folder, not the
            // working directory, so it reaches the positions.bin just written.
            QVERIFY(QFile::link("positions.bin", buffer));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading blocks until a writer appears, and this test has none, so
            // the row depends on the file being refused unopened.
            QCOMPARE(mkfifo(QFile::encodeName(buffer).constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/zero", buffer));
        } else if (kind == "link outside") {
            writePositions(elsewhere.filePath("positions.bin"));
            QVERIFY(QFile::link(elsewhere.filePath("positions.bin"), buffer));
        }

        Scene scene;
        QSignalSpy status(&scene, &Scene::statusChanged);
        // Must come before the load, and the test also fails if the warning never arrives.
        // Escaping matters: unescaped, "buffers[0]" would be a character class that matches
        // "buffers0".
        if (!reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        scene.setSource(QUrl::fromLocalFile(scenePath));
        // Runs the event loop while waiting, so the load can finish; one still at Loading after 10
        // seconds fails the test.
        QTRY_VERIFY_WITH_TIMEOUT(scene.status() != Scene::Loading, 10000);
        if (reason.isEmpty()) {
            QCOMPARE(scene.status(), Scene::Ready);
            QCOMPARE(scene.nodes()->nodes().size(), 1);
        } else {
            QCOMPARE(scene.status(), Scene::Error);
            QVERIFY2(scene.message().contains(reason), qPrintable(scene.message()));
        }
    }

    // A glTF panel whose texture is named by uri, and a 2 x 2 picture.
    static void writeTexturedScene(const QString &path, const QString &uri)
    {
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // The positions are embedded as a data URI, which leaves the picture as the only side file
        // that can be refused.
        const QByteArray data = QByteArray(reinterpret_cast<const char *>(positions), sizeof(positions)).toBase64();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text(R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
            "nodes": [{"name": "Panel", "mesh": 0}],
            "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
            "materials": [{"name": "Wood", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
            "textures": [{"source": 0}], "images": [{"uri": "@URI@"}],
            "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                           "min": [0, 0, 0], "max": [1, 1, 0]}],
            "bufferViews": [{"buffer": 0, "byteLength": 36}],
            "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,@DATA@"}]})");
        // The uri goes into the JSON unescaped, so a row must not use quotes or backslashes.
        file.write(text.replace("@URI@", uri.toUtf8()).replace("@DATA@", data));
    }

    static void writePicture(const QString &path)
    {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path, "PNG"));
    }

    // QVERIFY returns only from this helper, so a caller goes on after a failure here and has to
    // check what it uses, as the tests do with wood.
    static void load(Scene *scene, const QString &path)
    {
        scene->setSource(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(scene->status() != Scene::Loading, 10000);
        QVERIFY2(scene->status() == Scene::Ready, qPrintable(scene->message()));
    }

private slots:
    // Qt Test calls this after each data row, failed ones included, so a folder shared in one row
    // does not carry over to the next.
    void cleanup() { SideFiles::setSharedFolders({}); }

    void textures_data()
    {
        QTest::addColumn<QString>("uri");        // $OUT: the folder beside the set's
        QTest::addColumn<QString>("place");      // where the picture lies
        QTest::addColumn<bool>("shared");        // that folder is a shared one
        QTest::addColumn<QString>("refused");    // the file named in the message; empty: read
        QTest::newRow("beside the scene") << "wood.png" << "inside" << false << QString();
        QTest::newRow("../ out of the folder") << "../library/wood.png" << "outside" << false << "$OUT/wood.png";
        QTest::newRow("absolute path") << "$OUT/wood.png" << "outside" << false << "$OUT/wood.png";
        // %2E%2E decodes to "..", so the message is expected to name the same decoded path as the
        // plain ../ row.
        QTest::newRow("percent-encoded ../") << "%2E%2E/library/wood.png" << "outside" << false << "$OUT/wood.png";
        // For a link the message names the link's own path in the set folder, not its target in
        // the library.
        QTest::newRow("link out of the folder") << "wood.png" << "link" << false << "set/wood.png";
        QTest::newRow("absolute path in a shared folder") << "$OUT/wood.png" << "outside" << true << QString();
        QTest::newRow("link into a shared folder") << "wood.png" << "link" << true << QString();
    }

    void textures()
    {
        QFETCH(QString, uri);
        QFETCH(QString, place);
        QFETCH(bool, shared);
        QFETCH(QString, refused);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The two folders are siblings, and the name "library" is fixed by the rows: from set,
        // "../library/wood.png" must lead to the picture.
        QVERIFY(QDir(root.path()).mkpath("set") && QDir(root.path()).mkpath("library"));
        const QString set = root.filePath("set"), library = root.filePath("library");
        if (place == "inside") {
            writePicture(set + "/wood.png");
        } else {
            writePicture(library + "/wood.png");
            if (place == "link")
                QVERIFY(QFile::link(library + "/wood.png", set + "/wood.png"));
        }
        writeTexturedScene(set + "/set.gltf", QString(uri).replace("$OUT", library));
        if (shared)
            SideFiles::setSharedFolders({library});
        // Turns the row's short form into the full path the message holds: "$OUT/wood.png" becomes
        // the library's wood.png, "set/wood.png" the link's path.
        refused.replace("$OUT", library).replace("set/", set + "/");

        Scene scene;
        if (!refused.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lies outside the scene's folder"));
        load(&scene, set + "/set.gltf");
        const Material *wood = nullptr;
        // Picks the material by name, so the test does not depend on how many the scene holds or
        // their order; wood stays null if none matches.
        for (const Material *material : scene.materials())
            wood = material->name() == "Wood" ? material : wood;
        QVERIFY(wood);
        const Texture *texture = wood->diffuseTexture();
        QVERIFY(texture);
        if (refused.isEmpty()) {
            QVERIFY2(!texture->image().isNull(), qPrintable(scene.message()));
            QVERIFY2(!scene.message().contains("can't read"), qPrintable(scene.message()));
        } else {
            // A refused picture still leaves a Texture on the material, only with a null image,
            // and load() has already required the scene to be Ready.
            QVERIFY(texture->image().isNull());
            const QString note = QStringLiteral("'%1' lies outside the scene's folder (side files are read only from "
                                                "the scene's folder and the project's shared texture folders)")
                                     .arg(refused);
            QVERIFY2(scene.message().contains(note), qPrintable(scene.message()));
        }
    }

    // An OBJ material library out of the folder is not read: the mesh loads
    // with a material of that name in the default colour, not the file's red.
    void materialLibrary_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("refused") << false;
        QTest::newRow("in a shared folder") << true;
    }

    void materialLibrary()
    {
        QFETCH(bool, shared);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath("set") && QDir(root.path()).mkpath("library"));
        QFile mtl(root.filePath("library/wood.mtl"));
        QVERIFY(mtl.open(QIODevice::WriteOnly));
        mtl.write("newmtl Wood\nKd 1 0 0\n");
        // The QFile stays in scope during the load, so it is closed here to flush the buffered
        // text first; the same goes for obj below.
        mtl.close();
        QFile obj(root.filePath("set/panel.obj"));
        QVERIFY(obj.open(QIODevice::WriteOnly));
        obj.write("mtllib ../library/wood.mtl\no Panel\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Wood\nf 1 2 3\n");
        obj.close();
        if (shared)
            SideFiles::setSharedFolders({root.filePath("library")});

        Scene scene;
        if (!shared)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("wood.mtl': it lies outside the scene's folder"));
        load(&scene, root.filePath("set/panel.obj"));
        const Material *wood = nullptr;
        for (const Material *material : scene.materials())
            wood = material->name() == "Wood" ? material : wood;
        QVERIFY(wood);
        // One comparison serves both rows: "Kd 1 0 0" gives pure red when the library is read, and
        // any other colour is expected when it is refused.
        QCOMPARE(wood->diffuseColor() == QColor(Qt::red), shared);
        // The note must be present exactly when the folder is not shared. It quotes the path as
        // the mtllib line writes it, while the texture note gives the full path.
        QCOMPARE(scene.message().contains("can't read '../library/wood.mtl': it lies outside the scene's folder "
                                          "(side files are read only from the scene's folder and the project's "
                                          "shared texture folders)"),
                 !shared);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its generated moc code has to be included at the
// end, after the class.
QTEST_MAIN(tst_SideFiles)
#include "tst_sidefiles.moc"
