// The project file of kinoset-host: reading, saving in the background and at
// once, unchanged saves, and unusable files kept beside the new project.

#include "ProjectFile.h"

#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestProjectFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // WriteOnly truncates, so the file ends up holding exactly these bytes. They are flushed when
    // the local QFile is destroyed at the return, before the caller goes on.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same to the caller.
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Content that is not a JSON object gives an empty object, so a comparison with an expected
    // member fails instead of crashing.
    static QJsonObject objectOf(const QString &path)
    {
        return QJsonDocument::fromJson(contentOf(path)).object();
    }

    static QJsonObject settings(const QString &state)
    {
        return QJsonObject { { QStringLiteral("state"), state } };
    }

    // Saves in the background and waits for the outcome.
    static QVariantList saveAndWait(ProjectFile &project, const QString &scene, const QJsonObject &record)
    {
        // The outcome has to arrive through the event loop: wait() counts only signals emitted
        // after it has started. Each one carries the success flag first and the message second.
        QSignalSpy saved(&project, &ProjectFile::saved);
        project.save(scene, record);
        // After ten seconds without a signal the list is empty, so the caller reads value(0) as
        // false and value(1) as an empty text.
        if (!saved.wait(10000))
            return {};
        return saved.takeFirst();
    }

private slots:
    void missingFileIsNewProject()
    {
        ProjectFile project(path(QStringLiteral("missing.json")));
        // A missing file is no error: read() succeeds, and exists() is what tells a new project
        // from one that was found.
        QVERIFY(project.read());
        QVERIFY(!project.exists());
        QVERIFY(project.settings().isEmpty());
        QVERIFY(project.scenePath().isEmpty());
    }

    // A FIFO is not opened (that would block for ever) and is not kept
    // aside by the save either (a copy would block too): the save puts a
    // project file in its place.
    void fifoIsNotRead()
    {
        const QString fifo = path(QStringLiteral("fifo.json"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ProjectFile project(fifo);
        QVERIFY(!project.read());
        QCOMPARE(project.error(), QStringLiteral("project file %1 is not a regular file").arg(fifo));
        const QVariantList outcome = saveAndWait(project, QStringLiteral("/sets/a.gltf"), settings(QStringLiteral("2")));
        QVERIFY(!outcome.isEmpty());
        QVERIFY2(outcome.at(0).toBool(), qPrintable(outcome.at(1).toString()));
        QCOMPARE(objectOf(fifo).value(QStringLiteral("settings")).toObject(), settings(QStringLiteral("2")));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("not JSON") << QByteArray("{ \"scene\": ") << QStringLiteral("is not JSON: ");
        QTest::newRow("empty") << QByteArray(" \n") << QStringLiteral("is empty, not JSON");
        QTest::newRow("a list") << QByteArray("[1]") << QStringLiteral("it holds a JSON list, not an object");
        QTest::newRow("scene a number") << QByteArray("{\"scene\": 3}") << QStringLiteral("its \"scene\" is not a text");
        QTest::newRow("settings a list") << QByteArray("{\"settings\": []}")
                                         << QStringLiteral("its \"settings\" is not an object");
        QTest::newRow("good") << QByteArray("{\"scene\": \"sets/a.gltf\", \"settings\": {\"state\": \"2\"}}")
                              << QString();
        QTest::newRow("shared texture folders a text") << QByteArray("{\"sharedTextureFolders\": \"/mnt/maps\"}")
                                                      << QStringLiteral("its \"sharedTextureFolders\" is not a list of texts");
        QTest::newRow("shared texture folder a number") << QByteArray("{\"sharedTextureFolders\": [\"/mnt/maps\", 3]}")
                                                       << QStringLiteral("its \"sharedTextureFolders\" is not a list of texts");
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        // The rows share one file name; write() truncates it, so nothing of the previous row is
        // left.
        const QString file = path(QStringLiteral("read.json"));
        write(file, content);
        ProjectFile project(file);
        QCOMPARE(project.read(), error.isEmpty());
        // True for the unusable rows too: it tells whether the file is there, not whether its
        // content could be read.
        QVERIFY(project.exists());
        if (error.isEmpty()) {
            QCOMPARE(project.error(), QString());
            // A relative scene is taken from the project's directory.
            QCOMPARE(project.scenePath(), path(QStringLiteral("sets/a.gltf")));
            QCOMPARE(project.settings().value(QStringLiteral("state")).toString(), QStringLiteral("2"));
        } else {
            // The message names the file and what is wrong with it.
            QVERIFY2(project.error().startsWith(QStringLiteral("project file %1 ").arg(file)),
                     qPrintable(project.error()));
            QVERIFY2(project.error().contains(error), qPrintable(project.error()));
        }
    }

    // Off unless named; relative folders are taken from the project's
    // directory, and a save keeps the member as it was written.
    void sharedTextureFolders()
    {
        const QString file = path(QStringLiteral("shared.json"));
        ProjectFile none(file);
        write(file, "{\"scene\": \"a.gltf\"}");
        QVERIFY(none.read());
        QCOMPARE(none.sharedTextureFolders(), QStringList());
        write(file, "{\"scene\": \"a.gltf\", \"sharedTextureFolders\": [\"maps\", \"/mnt/library/wood\"]}");
        ProjectFile project(file);
        QVERIFY(project.read());
        QCOMPARE(project.sharedTextureFolders(), QStringList({path(QStringLiteral("maps")), QStringLiteral("/mnt/library/wood")}));
        QVERIFY(saveAndWait(project, path(QStringLiteral("a.gltf")), settings("1")).value(0).toBool());
        QCOMPARE(objectOf(file).value(QStringLiteral("sharedTextureFolders")).toArray(),
                 QJsonArray({QStringLiteral("maps"), QStringLiteral("/mnt/library/wood")}));
    }

    void saveKeepsUnknownMembersAndNamesTheScene()
    {
        const QString file = path(QStringLiteral("keep.json"));
        // The mixer member is given to no save call below, so it can reach the saved file only if
        // the project carries it over from what it read.
        write(file, "{\"mixer\": {\"inputs\": 3}, \"scene\": \"old.gltf\", \"settings\": {\"state\": \"1\"}}");
        ProjectFile project(file);
        QVERIFY(project.read());
        // Neither this scene nor the later one is ever created: a save records the path without
        // needing the file.
        const QVariantList outcome = saveAndWait(project, path(QStringLiteral("sets/studio.gltf")), settings("3"));
        QCOMPARE(outcome.value(0).toBool(), true);
        QCOMPARE(outcome.value(1).toString(), QStringLiteral("saved project %1").arg(file));
        const QJsonObject saved = objectOf(file);
        QCOMPARE(saved.value(QStringLiteral("mixer")).toObject().value(QStringLiteral("inputs")).toInt(), 3);
        // Inside the project's directory: relative; elsewhere: absolute.
        QCOMPARE(saved.value(QStringLiteral("scene")).toString(), QStringLiteral("sets/studio.gltf"));
        QCOMPARE(saved.value(QStringLiteral("settings")).toObject(), settings("3"));
        // Only the scene differs from the save before, which is enough for the record to count as
        // changed and be written.
        QVERIFY(saveAndWait(project, QStringLiteral("/elsewhere/studio.gltf"), settings("3")).value(0).toBool());
        QCOMPARE(objectOf(file).value(QStringLiteral("scene")).toString(), QStringLiteral("/elsewhere/studio.gltf"));
    }

    void unchangedSaveWritesNothing()
    {
        const QString file = path(QStringLiteral("unchanged.json"));
        ProjectFile project(file);
        QVERIFY(project.read());
        QVERIFY(saveAndWait(project, path(QStringLiteral("a.gltf")), settings("1")).value(0).toBool());
        // A mark that a write would replace.
        const QByteArray marked = contentOf(file) + "\n";
        // The extra newline leaves the JSON the same but changes the bytes, so even a write of an
        // identical record would show in the comparison below.
        write(file, marked);
        const QVariantList outcome = saveAndWait(project, path(QStringLiteral("a.gltf")), settings("1"));
        QCOMPARE(contentOf(file), marked);
        QCOMPARE(outcome.value(0).toBool(), true);
        QVERIFY2(outcome.value(1).toString().contains(QStringLiteral("unchanged, nothing written")),
                 qPrintable(outcome.value(1).toString()));
        // A different record is written.
        QVERIFY(saveAndWait(project, path(QStringLiteral("a.gltf")), settings("2")).value(0).toBool());
        QCOMPARE(objectOf(file).value(QStringLiteral("settings")).toObject(), settings("2"));
    }

    void unusableFileKeptOnce()
    {
        const QString file = path(QStringLiteral("bad.json"));
        write(file, "not json");
        // An older copy already holds the first backup name.
        write(file + QStringLiteral(".bak"), "older");
        ProjectFile project(file);
        QVERIFY(!project.read());
        const QVariantList outcome = saveAndWait(project, path(QStringLiteral("a.gltf")), settings("1"));
        QCOMPARE(outcome.value(0).toBool(), true);
        // With .bak taken, the copy goes to the next free name, .bak.1, and the message ends with
        // that name.
        QVERIFY2(outcome.value(1).toString().endsWith(QStringLiteral("kept as %1.bak.1").arg(file)),
                 qPrintable(outcome.value(1).toString()));
        QCOMPARE(contentOf(file + QStringLiteral(".bak")), QByteArray("older"));
        QCOMPARE(contentOf(file + QStringLiteral(".bak.1")), QByteArray("not json"));
        // The new project is not set aside by the next save.
        QVERIFY(saveAndWait(project, path(QStringLiteral("a.gltf")), settings("2")).value(0).toBool());
        // This is the name a second copy would have received, since .bak and .bak.1 are both taken
        // by now.
        QVERIFY(!QFile::exists(file + QStringLiteral(".bak.2")));
        QCOMPARE(objectOf(file).value(QStringLiteral("settings")).toObject(), settings("2"));
    }

    // What a kill at the moment between the steps of a save would leave:
    // the unusable file is kept beside while it is still in its place.
    void unusableFileStaysWhileKept()
    {
        const QString file = path(QStringLiteral("kill.json"));
        write(file, "{ broken");
        ProjectFile project(file);
        QVERIFY(!project.read());
        QStringList steps;
        QByteArray atKept;
        QByteArray backupAtKept;
        project.setStepHook([&](const QString &step) {
            steps << step;
            // Every step overwrites both contents. They belong to the step "kept" only because the
            // check of the list below allows no other step.
            atKept = contentOf(file);
            backupAtKept = contentOf(file + QStringLiteral(".bak"));
        });
        QString message;
        QVERIFY2(project.saveNow(path(QStringLiteral("a.gltf")), settings("1"), &message), qPrintable(message));
        QCOMPARE(steps, QStringList { QStringLiteral("kept") });
        QCOMPARE(atKept, QByteArray("{ broken"));
        QCOMPARE(backupAtKept, QByteArray("{ broken"));
        QCOMPARE(contentOf(file + QStringLiteral(".bak")), QByteArray("{ broken"));
        QCOMPARE(objectOf(file).value(QStringLiteral("settings")).toObject(), settings("1"));
    }

    // A full disk (a file-size limit here) shows only when the buffered
    // bytes are flushed: the save fails, the old project stays whole, and a
    // later save of the same record writes it once there is room.
    void fullDiskKeepsTheOldProject()
    {
        const QString file = path(QStringLiteral("full.json"));
        ProjectFile project(file);
        QVERIFY(project.read());
        // The message pointer may be null when the caller does not want the text.
        QVERIFY(project.saveNow(path(QStringLiteral("a.gltf")), settings("1"), nullptr));
        const QByteArray old = contentOf(file);
        // Larger than the limit, smaller than QFile's write buffer.
        const QJsonObject large = settings(QString(6000, QLatin1Char('x')));
        QString message;
        {
            // The block ends the limit's life before the last save, which needs over 6000 bytes
            // where 2048 are allowed here.
            FileSizeLimit limit(2048);
            QVERIFY(limit.isActive());
            QVERIFY(!project.saveNow(path(QStringLiteral("a.gltf")), large, &message));
        }
        QVERIFY2(message.startsWith(QStringLiteral("cannot save project %1: ").arg(file)), qPrintable(message));
        QCOMPARE(contentOf(file), old);
        // The pattern would also match a backup or a temporary file named after the project, so a
        // failed save must leave neither behind.
        QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("full.json*") }, QDir::Files),
                 QStringList { QStringLiteral("full.json") });
        // The same record as in the failed save. Had that one been remembered as written, this
        // save would be skipped as unchanged and the old content would stay.
        QVERIFY(project.saveNow(path(QStringLiteral("a.gltf")), large, &message));
        QCOMPARE(objectOf(file).value(QStringLiteral("settings")).toObject(), large);
    }

    void savesFollowTheirOrder()
    {
        const QString file = path(QStringLiteral("order.json"));
        ProjectFile project(file);
        QVERIFY(project.read());
        QSignalSpy saved(&project, &ProjectFile::saved);
        // None of these saves is waited for, so some may still be under way when saveNow is
        // called.
        for (int i = 0; i < 5; ++i)
            project.save(path(QStringLiteral("a.gltf")), settings(QString::number(i)));
        // A save at once comes after those under way and wins.
        QString message;
        QVERIFY(project.saveNow(path(QStringLiteral("a.gltf")), settings(QStringLiteral("last")), &message));
        QCOMPARE(message, QStringLiteral("saved project %1").arg(file));
        // Five saves in the background and the one at once report separately. The test runs no
        // event loop of its own before counting, so all six signals must have been delivered by
        // the time saveNow returns.
        QCOMPARE(saved.count(), 6);
        QCOMPARE(objectOf(file).value(QStringLiteral("settings")).toObject(), settings(QStringLiteral("last")));
    }

    void failedSaveReported()
    {
        // The project's directory cannot be made: a file is in the way.
        write(path(QStringLiteral("blocker")), "x");
        ProjectFile project(path(QStringLiteral("blocker/p.json")));
        // Nothing can be found below a regular file, so the project counts as new here and the
        // trouble shows only when it is saved.
        QVERIFY(project.read());
        const QVariantList outcome = saveAndWait(project, path(QStringLiteral("a.gltf")), settings("1"));
        QCOMPARE(outcome.value(0).toBool(), false);
        // A timeout in saveAndWait would also give false above; the message proves that the
        // failure was really reported.
        QVERIFY2(outcome.value(1).toString().startsWith(QStringLiteral("cannot save project %1: ")
                                                            .arg(path(QStringLiteral("blocker/p.json")))),
                 qPrintable(outcome.value(1).toString()));
    }
};

// Runs the tests under a QCoreApplication, which needs no display yet provides the event loop that
// wait() relies on. The moc file included below is needed because the Q_OBJECT class is declared
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
