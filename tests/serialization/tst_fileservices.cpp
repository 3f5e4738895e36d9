// The file services against what the file system can hold besides plain
// files: FIFOs, devices, links out of the folder, files too large to read,
// a full disk (a file-size limit of the process), and text that is not UTF-8.

#include "FileOperations.h"
#include "FileSizeLimit.h"
#include "Serialization.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFileServices : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QJSEngine m_engine;
    Serialization m_serialization { &m_engine };
    int m_count = 0;
    QString m_sub;

    QString path(const QString &name) const { return m_sub + QLatin1Char('/') + name; }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList entries() const { return QDir(m_sub).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot); }

    static QRegularExpression warning(const QString &text)
    {
        return QRegularExpression(QRegularExpression::escape(text));
    }

    // Writes with the file services' writers; true on success. The source
    // of a copy is written first, by prepare().
    QString prepare(const QString &writer, const QByteArray &bytes)
    {
        if (writer != QLatin1String("copyFile"))
            return QString();
        const QString source = m_dir.filePath(QStringLiteral("source-%1").arg(++m_count));
        write(source, bytes);
        return source;
    }

    bool writeWith(const QString &writer, const QString &target, const QByteArray &bytes,
                   const QString &source = QString())
    {
        if (writer == QLatin1String("writeToTextFile"))
            return m_serialization.writeToTextFile(target, QString::fromLatin1(bytes));
        if (writer == QLatin1String("copyFile"))
            return m_serialization.copyFile(source.isEmpty() ? prepare(writer, bytes) : source, target);
        // writeToJsonFileAsync, with the outcome through its callback.
        m_engine.globalObject().setProperty(QStringLiteral("outcome"), QJSValue());
        const QJSValue callback = m_engine.evaluate(QStringLiteral("(function (ok) { outcome = ok })"));
        m_serialization.writeToJsonFileAsync(target, QJSValue(QString::fromLatin1(bytes)), callback);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_engine.globalObject().property(QStringLiteral("outcome")).isBool(), 10000); }();
        return m_engine.globalObject().property(QStringLiteral("outcome")).toBool();
    }

private slots:
    void init()
    {
        m_sub = m_dir.filePath(QString::number(++m_count));
        QVERIFY(QDir().mkpath(m_sub));
    }

    // Nothing that is not a regular file is read, and nothing blocks: a FIFO
    // without a writer would hold the reading thread for good.
    void specialFilesRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << "it is not a regular file";
        QTest::newRow("device") << "device" << "it is not a regular file";
        QTest::newRow("link to a device") << "link to device" << "it is not a regular file";
        QTest::newRow("directory") << "directory" << "it is a directory";
        QTest::newRow("larger than 64 MiB") << "large" << "it is larger than 67108864 bytes";
    }

    void specialFilesRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString file = path(QStringLiteral("control.json"));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            file = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("link to device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(file));
        } else {
            // Sparse: it takes no room on the disk.
            QFile large(file);
            QVERIFY(large.open(QIODevice::WriteOnly));
            QVERIFY(large.resize(FileOperations::MaxReadSize + 1));
        }
        const QString message = QStringLiteral("Serialization: can't read %1: %2").arg(file, reason);
        QTest::ignoreMessage(QtWarningMsg, warning(message));
        QVERIFY(m_serialization.readFromJsonFile(QStringLiteral("file://") + file).isNull());
        QTest::ignoreMessage(QtWarningMsg, warning(message));
        QCOMPARE(m_serialization.readTextFile(file), QString());

        // A copy streams, so it takes large files; a link to a device is
        // copied as the link.
        if (kind == QLatin1String("large"))
            return;
        if (kind == QLatin1String("link to device")) {
            const QString backup = path(QStringLiteral("control.json.bak"));
            QVERIFY(m_serialization.copyFile(file, backup));
            QCOMPARE(QFileInfo(backup).symLinkTarget(), QStringLiteral("/dev/zero"));
            return;
        }
        const QString target = path(QStringLiteral("copy.bmp"));
        write(target, "old");
        QTest::ignoreMessage(QtWarningMsg, warning(QStringLiteral("Serialization: can't copy %1 to %2: %3")
                                                       .arg(file, target, kind == QLatin1String("directory")
                                                                              ? QStringLiteral("the source is a directory")
                                                                              : reason)));
        QVERIFY(!m_serialization.copyFile(file, target));
        QCOMPARE(contentOf(target), QByteArray("old"));
    }

    // The control file (any file in a scene's "<scene>.data/" folder) is not
    // read through a link that leads out of that folder; a link inside it,
    // or a data folder that is itself a link, is read.
    void dataFolderLinks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");
        QTest::newRow("link out of the folder") << "out" << false;
        QTest::newRow("link inside the folder") << "inside" << true;
        QTest::newRow("the folder a link") << "folder link" << true;
    }

    void dataFolderLinks()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        const QString folder = path(QStringLiteral("studio.gltf.data"));
        const QString elsewhere = path(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString file = folder + QStringLiteral("/control.json");
        if (kind == QLatin1String("folder link")) {
            write(elsewhere + QStringLiteral("/control.json"), "{\"states\": []}");
            QVERIFY(QFile::link(elsewhere, folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
            const QString target = kind == QLatin1String("out") ? elsewhere + QStringLiteral("/secret.json")
                                                                 : folder + QStringLiteral("/kept.json");
            write(target, "{\"states\": []}");
            QVERIFY(QFile::link(target, file));
        }
        if (!read)
            QTest::ignoreMessage(QtWarningMsg, warning(QStringLiteral("Serialization: can't read %1: it is a link out of "
                                                                      "the scene's folder %2").arg(file, folder)));
        const QJSValue value = m_serialization.readFromJsonFile(QStringLiteral("file://") + file);
        QCOMPARE(value.isObject(), read);
    }

    void sizeLimit()
    {
        const QString file = path(QStringLiteral("ten.json"));
        write(file, "[1,2,3,45]");
        QByteArray bytes;
        QString error;
        QCOMPARE(FileOperations::readFile(file, &bytes, &error, 10), FileOperations::ReadResult::Ok);
        QCOMPARE(bytes, QByteArray("[1,2,3,45]"));
        QCOMPARE(FileOperations::readFile(file, &bytes, &error, 9), FileOperations::ReadResult::Failed);
        QCOMPARE(error, QStringLiteral("it is larger than 9 bytes"));
        QVERIFY(bytes.isEmpty());
        QCOMPARE(FileOperations::readFile(path(QStringLiteral("none")), &bytes, &error),
                 FileOperations::ReadResult::Missing);
    }

    // A link at the path (here to a file outside the folder) is replaced by
    // a regular file; the file it led to is left alone.
    void linksReplacedNotWrittenThrough_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("writeToTextFile") << "writeToTextFile";
        QTest::newRow("writeToJsonFileAsync") << "writeToJsonFileAsync";
        QTest::newRow("copyFile") << "copyFile";
    }

    void linksReplacedNotWrittenThrough()
    {
        QFETCH(QString, writer);
        const QString outside = m_dir.filePath(QStringLiteral("outside-%1").arg(m_count));
        write(outside, "precious");
        const QString file = path(QStringLiteral("control.json"));
        QVERIFY(QFile::link(outside, file));
        QVERIFY(writeWith(writer, file, "new"));
        QVERIFY(!QFileInfo(file).isSymLink());
        QVERIFY(contentOf(file).contains("new"));
        QCOMPARE(contentOf(outside), QByteArray("precious"));
        QCOMPARE(entries(), QStringList { QStringLiteral("control.json") });
    }

    // QFile holds small writes in a buffer, so a full disk shows only when
    // it is flushed; large ones fail at once. Either way the old file stays,
    // the failure names the file, and nothing is left beside it.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<int>("size");
        for (const char *writer : { "writeToTextFile", "writeToJsonFileAsync", "copyFile" }) {
            QTest::addRow("%s, buffered", writer) << writer << 6000;
            QTest::addRow("%s, large", writer) << writer << 100000;
        }
    }

    void fullDisk()
    {
        QFETCH(QString, writer);
        QFETCH(int, size);
        const QString file = path(QStringLiteral("control.json"));
        write(file, "{\"old\":1}");
        const QString verb = writer == QLatin1String("copyFile") ? QStringLiteral("copy") : QStringLiteral("write");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Serialization: can't %1 .*%2: File too large")
                                                                  .arg(verb, QRegularExpression::escape(file))));
        bool ok = true;
        {
            const QByteArray bytes(size, 'x');
            const QString source = prepare(writer, bytes);
            FileSizeLimit limit(4096);
            QVERIFY(limit.isActive());
            ok = writeWith(writer, file, bytes, source);
        }
        QVERIFY(!ok);
        QCOMPARE(contentOf(file), QByteArray("{\"old\":1}"));
        QCOMPARE(entries(), QStringList { QStringLiteral("control.json") });
        // With room again the same write goes through.
        QVERIFY(writeWith(writer, file, QByteArray(size, 'y')));
        QVERIFY(contentOf(file).contains(QByteArray(size, 'y')));
    }

    // The new files that killed writes left beside a file go at its next
    // write, every writer's; one that may belong to a write under way in
    // another program (touched within the last minute) stays, and so do
    // files that only look alike.
    void staleNewFilesRemoved_data()
    {
        QTest::addColumn<QString>("writer");
        for (const char *writer : { "writeToTextFile", "writeToJsonFileAsync", "copyFile" })
            QTest::newRow(writer) << writer;
    }

    void staleNewFilesRemoved()
    {
        QFETCH(QString, writer);
        const QString file = path(QStringLiteral("control.json"));
        write(file, "{\"old\":1}");
        const QStringList stale { QStringLiteral("control.json.0a1b2c.new"), QStringLiteral("control.json.ffffff.new") };
        const QStringList kept { QStringLiteral("control.json.123456.new"), QStringLiteral("control.json.bak"),
                                 QStringLiteral("control.json.12345.new"), QStringLiteral("other.json.abcdef.new"),
                                 QStringLiteral("control.json.abcdef.new.txt") };
        const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
        for (const QString &name : stale + kept) {
            write(path(name), "left over");
            QFile old(path(name));
            QVERIFY(old.open(QIODevice::ReadWrite));
            if (name != QLatin1String("control.json.123456.new"))
                QVERIFY(old.setFileTime(hourAgo, QFileDevice::FileModificationTime));
        }
        const QByteArray bytes("{\"new\":2}");
        const QString source = prepare(writer, bytes);
        QVERIFY(writeWith(writer, file, bytes, source));
        QVERIFY(contentOf(file).contains("new"));
        QStringList expected = kept;
        expected << QStringLiteral("control.json");
        if (!source.isEmpty() && QFileInfo(source).dir() == QDir(m_sub))
            expected << QFileInfo(source).fileName();
        expected.sort();
        QStringList actual = entries();
        actual.sort();
        QCOMPARE(actual, expected);
    }

    // The icon cache is kept within its bounds: folders untouched for too
    // long go, and over the size bound the longest untouched go first, but
    // never one touched within the time a run may still be using it.
    void cacheBounded()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // name, hours since touched, bytes
        const QList<std::tuple<QString, int, int>> folders {
            { QStringLiteral("ancient"), 100, 10 },
            { QStringLiteral("old"), 30, 400 },
            { QStringLiteral("older"), 40, 400 },
            { QStringLiteral("recent"), 2, 400 },
            { QStringLiteral("busy"), 0, 400 },
        };
        for (const auto &folder : folders) {
            const QString dir = path(std::get<0>(folder));
            QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub")));
            const QString file = dir + QStringLiteral("/sub/icon.bmp");
            write(file, QByteArray(std::get<2>(folder), 'x'));
            const QDateTime touched = now.addSecs(-3600 * std::get<1>(folder));
            for (const QString &name : { file, dir + QStringLiteral("/sub"), dir }) {
                struct timespec times[2];
                times[0].tv_sec = times[1].tv_sec = time_t(touched.toSecsSinceEpoch());
                times[0].tv_nsec = times[1].tv_nsec = 0;
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);
            }
        }
        // Age limit 50 hours, at most 1000 bytes (of 1610), spared for an
        // hour: the ancient one goes for its age, then the oldest two for
        // the bound.
        QStringList removed = FileOperations::pruneCache(m_sub, 1000, 50 * 3600, 3600);
        removed.sort();
        QCOMPARE(removed, (QStringList { path(QStringLiteral("ancient")), path(QStringLiteral("old")),
                                         path(QStringLiteral("older")) }));
        QStringList left = entries();
        left.sort();
        QCOMPARE(left, (QStringList { QStringLiteral("busy"), QStringLiteral("recent") }));
        // However small the bound, a folder in use stays.
        FileOperations::pruneCache(m_sub, 0, 50 * 3600, 3600);
        QCOMPARE(entries(), QStringList { QStringLiteral("busy") });
    }

    // The folders of the icon cache that a run made go when it ends; the
    // others stay for the bounds.
    void runsRemoveTheirCacheFolders()
    {
        const QByteArray old = qgetenv("KINOSET_APP_DATA_DIR");
        qputenv("KINOSET_APP_DATA_DIR", QFile::encodeName(m_sub));
        const QString cache = m_sub + QStringLiteral("/Scene3D/DataCache/");
        QVERIFY(QDir().mkpath(cache + QStringLiteral("earlier~run")));
        {
            QJSEngine engine;
            Serialization serialization(&engine);
            QVERIFY(serialization.createDirectory(cache + QStringLiteral("this~run/")));
            QVERIFY(serialization.createDirectory(cache + QStringLiteral("earlier~run")));
            QVERIFY(serialization.writeToTextFile(cache + QStringLiteral("this~run/Intro.bmp"), QStringLiteral("x")));
            QVERIFY(serialization.createDirectory(m_sub + QStringLiteral("/elsewhere")));
        }
        qputenv("KINOSET_APP_DATA_DIR", old);
        QVERIFY(!QFileInfo::exists(cache + QStringLiteral("this~run")));
        QVERIFY(QFileInfo(cache + QStringLiteral("earlier~run")).isDir());
        QVERIFY(QFileInfo(m_sub + QStringLiteral("/elsewhere")).isDir());
    }

    // Bytes that are not UTF-8 are named with the file and their offset; the
    // rest of the file is still read.
    void notUtf8Reported_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("offset");
        QTest::newRow("UTF-8") << QByteArray("Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5") << -1;
        // The name starts at offset 10 of the file.
        QTest::newRow("Latin-1") << QByteArray("Caf\xE9") << 13;
        QTest::newRow("cut sequence") << QByteArray("ab\xE2\x82") << 12;
        QTest::newRow("overlong NUL") << QByteArray("a\xC0\x80") << 11;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << 10;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 10;
    }

    void notUtf8Reported()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, offset);
        const QString file = path(QStringLiteral("control.json"));
        write(file, "{\"name\": \"" + name + "\"}");
        if (offset >= 0)
            QTest::ignoreMessage(QtWarningMsg, warning(QStringLiteral("Serialization: %1 is not valid UTF-8 text: "
                                                                      "bytes from offset %2 are read as U+FFFD")
                                                           .arg(file).arg(offset)));
        const QJSValue value = m_serialization.readFromJsonFile(file);
        QVERIFY(value.isObject());
        QCOMPARE(value.property(QStringLiteral("name")).toString(), QString::fromUtf8(name));
    }
};

QTEST_GUILESS_MAIN(TestFileServices)
#include "tst_fileservices.moc"
