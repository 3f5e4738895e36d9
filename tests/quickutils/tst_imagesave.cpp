// ImageUtils.saveImage on a full disk (a file-size limit of the process) and
// over a link: the old picture stays whole, or the link is replaced.

#include "FileSizeLimit.h"
#include "ImageUtils.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestImageSave : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // The marker keeps a missing file apart from an empty one.
    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QVariant picture(int size)
    {
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(Qt::red);
        return QVariant::fromValue(image);
    }

private slots:
    void fullDiskKeepsTheOldPicture_data()
    {
        QTest::addColumn<int>("size");
        // 40 x 40 x 3 bytes stay in QFile's buffer until the flush; 200 x 200
        // go out at once.
        QTest::newRow("buffered") << 40;
        QTest::newRow("large") << 200;
    }

    void fullDiskKeepsTheOldPicture()
    {
        QFETCH(int, size);
        const QString dir = m_dir.filePath(QString::number(size));
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/State 1.bmp");
        write(file, "old");
        ImageUtils utils;
        const QString message = QStringLiteral("ImageUtils.saveImage: cannot write %1: File too large").arg(file);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
        bool ok = true;
        {
            // Even the small picture needs 4800 bytes of pixels, well over 1024. The limit covers
            // the whole process, so the block ends it right after the save.
            FileSizeLimit limit(1024);
            QVERIFY(limit.isActive());
            ok = utils.saveImage(file, picture(size));
        }
        QVERIFY(!ok);
        QCOMPARE(utils.lastError(), message);
        QCOMPARE(contentOf(file), QByteArray("old"));
        // A failed save must leave no partial or temporary file beside the old one.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { QStringLiteral("State 1.bmp") });
        // The same call works once the limit is gone, so the limit caused the failure.
        QVERIFY(utils.saveImage(file, picture(size)));
        QCOMPARE(QImage(file).size(), QSize(size, size));
    }

    void linkReplaced()
    {
        const QString outside = m_dir.filePath(QStringLiteral("outside.bmp"));
        write(outside, "precious");
        const QString file = m_dir.filePath(QStringLiteral("icon.bmp"));
        QVERIFY(QFile::link(outside, file));
        ImageUtils utils;
        QVERIFY(utils.saveImage(QStringLiteral("file://") + file, picture(8)));
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(QImage(file).size(), QSize(8, 8));
        // Writing through the link would have destroyed this file.
        QCOMPARE(contentOf(outside), QByteArray("precious"));
    }

    // Writes on the worker land where they were asked for, whole, and each
    // answers in turn; a failed one is reported with its reason.
    void asyncSaves()
    {
        const QString dir = m_dir.filePath(QStringLiteral("async"));
        QVERIFY(QDir().mkpath(dir));
        ImageUtils utils;
        QSignalSpy saved(&utils, &ImageUtils::imageSaved);
        const QString first = QUrl::fromLocalFile(dir + QStringLiteral("/State 1.bmp")).toString();
        const QString second = dir + QStringLiteral("/State 2.bmp");
        const QString missing = dir + QStringLiteral("/gone/State 3.bmp");
        const int a = utils.saveImageAsync(first, picture(20));
        const int b = utils.saveImageAsync(second, picture(30));
        const QString message = QStringLiteral("ImageUtils.saveImage: cannot write %1: the directory %2 does not exist")
                                    .arg(missing, dir + QStringLiteral("/gone"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
        const int c = utils.saveImageAsync(missing, picture(10));
        QVERIFY(a > 0 && b > a && c > b);
        QCOMPARE(utils.pendingSaves(), 3);
        QTRY_COMPARE(saved.count(), 3);
        QCOMPARE(utils.pendingSaves(), 0);
        QCOMPARE(saved.at(0), (QVariantList { a, first, true, QString() }));
        QCOMPARE(saved.at(1), (QVariantList { b, second, true, QString() }));
        QCOMPARE(saved.at(2), (QVariantList { c, missing, false, message }));
        QCOMPARE(utils.lastError(), message);
        QCOMPARE(QImageReader(dir + QStringLiteral("/State 1.bmp")).size(), QSize(20, 20));
        QCOMPARE(QImageReader(second).size(), QSize(30, 30));
        QVERIFY(!QFile::exists(missing));
    }

    // A write still under way when the service goes away is finished first.
    void asyncSaveOutlivesTheService()
    {
        const QString file = m_dir.filePath(QStringLiteral("last.bmp"));
        {
            ImageUtils utils;
            utils.saveImageAsync(file, picture(400));
        }
        QCOMPARE(QImageReader(file).size(), QSize(400, 400));
    }
};

QTEST_GUILESS_MAIN(TestImageSave)
#include "tst_imagesave.moc"
