// The program's message log: what Qt's message handler hands it, from the
// GUI thread and from workers, and the lines the program posts itself.
#include "MessageLog.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

Q_LOGGING_CATEGORY(testCategory, "kinoset.test")

class TestMessageLog : public QObject
{
    Q_OBJECT

private slots:
    void levelsAndCounts()
    {
        MessageLog log;
        log.install();
        qCDebug(testCategory, "a debug line");
        qInfo("an info line");
        qWarning("a warning");
        qCritical("an error");
        const QVariantList entries = log.entries();
        QCOMPARE(entries.size(), 4);
        const QStringList levels { "debug", "info", "warning", "error" };
        for (int i = 0; i < 4; ++i)
            QCOMPARE(entries.at(i).toMap().value("level").toString(), levels.at(i));
        QCOMPARE(entries.at(0).toMap().value("category").toString(), QStringLiteral("kinoset.test"));
        QCOMPARE(log.warnings(), 1);
        QCOMPARE(log.errors(), 1);
        QCOMPARE(log.last().value("text").toString(), QStringLiteral("an error"));
        // A debug line is logged but does not replace the status line.
        qCDebug(testCategory, "another debug line");
        QCOMPARE(log.last().value("text").toString(), QStringLiteral("an error"));
        log.clear();
        QCOMPARE(log.entries().size(), 0);
        QCOMPARE(log.warnings() + log.errors(), 0);
        QVERIFY(log.last().isEmpty());
    }

    void fromAWorkerThread()
    {
        MessageLog log;
        log.install();
        QSignalSpy added(&log, &MessageLog::added);
        QThread *worker = QThread::create([] { qWarning("from the loader"); });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(added.wait(5000) || added.count() == 1);
        QCOMPARE(log.entries().size(), 1);
        QCOMPARE(log.entries().first().toMap().value("text").toString(), QStringLiteral("from the loader"));
    }

    // Lines the program posts before a log exists reach the first one.
    void postedBeforeInstall()
    {
        MessageLog::post(QStringLiteral("error"), QStringLiteral("project file x.json is not JSON"));
        MessageLog log;
        log.install();
        QCOMPARE(log.entries().size(), 1);
        QCOMPARE(log.last().value("level").toString(), QStringLiteral("error"));
        QCOMPARE(log.errors(), 1);
    }

    void keepsTheNewest()
    {
        MessageLog log;
        log.install();
        for (int i = 0; i < log.limit() + 5; ++i)
            qInfo("line %d", i);
        QCOMPARE(log.entries().size(), log.limit());
        QCOMPARE(log.entries().first().toMap().value("text").toString(), QStringLiteral("line 5"));
    }

    // A handler installed after the log's (a test framework's) is not
    // replaced when the log goes.
    void leavesALaterHandlerInPlace()
    {
        static int seen = 0;
        QtMessageHandler later = [](QtMsgType, const QMessageLogContext &, const QString &) { ++seen; };
        QtMessageHandler before = nullptr;
        {
            MessageLog log;
            log.install();
            before = qInstallMessageHandler(later);
        }
        qWarning("after the log");
        QCOMPARE(seen, 1);
        qInstallMessageHandler(before);
    }
};

QTEST_GUILESS_MAIN(TestMessageLog)
#include "tst_messagelog.moc"
