// A flood of requests, 1,000 a second for 60 s (KINOSET_FLOOD_SECONDS for
// another length), from another thread while the set view renders without
// pause: every request is answered, the frames keep coming at the rate
// they came before, and the program's memory does not grow.
#include "FloodClient.h"
#include "RemoteRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtTest>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

} // namespace

class RemoteFlood : public QObject
{
    Q_OBJECT

private slots:
    void flood()
    {
        RemoteRig rig;
        QString error;
        QVERIFY2(rig.start(RemoteServer::Config(), &error), qPrintable(error));
        // Something always moves, so the window renders every frame it can.
        QQmlComponent spinner(qmlEngine(rig.setView()));
        spinner.setData("import QtQuick 2.11\nRectangle { width: 40; height: 40; color: 'red'\n"
                        "RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }",
                        QUrl());
        QScopedPointer<QObject> spin(spinner.create());
        QVERIFY2(spin, qPrintable(spinner.errorString()));
        qobject_cast<QQuickItem *>(spin.data())->setParentItem(rig.window()->contentItem());

        int frames = 0;
        qint64 longestGap = 0;
        QElapsedTimer sinceFrame;
        sinceFrame.start();
        connect(rig.window(), &QQuickWindow::frameSwapped, this, [&] {
            ++frames;
            longestGap = qMax(longestGap, sinceFrame.restart());
        }, Qt::DirectConnection);

        // The frame rate before.
        QTest::qWait(200);
        frames = 0;
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(3000);
        const double before = frames * 1000.0 / clock.elapsed();

        bool ok = false;
        const int seconds = qEnvironmentVariableIntValue("KINOSET_FLOOD_SECONDS", &ok);
        FloodClient client(rig.port(), 1000, ok && seconds > 0 ? seconds : 60);
        frames = 0;
        longestGap = 0;
        sinceFrame.restart();
        clock.restart();
        client.start();
        qint64 memoryAt10s = 0;
        QVERIFY(QTest::qWaitFor([&] {
            if (memoryAt10s == 0 && clock.elapsed() > 10000)
                memoryAt10s = residentKiB();
            return client.isFinished();
        }, 600000));
        const double during = frames * 1000.0 / clock.elapsed();
        const qint64 memoryAtEnd = residentKiB();
        qInfo("frames: %.1f/s before, %.1f/s during the flood, longest gap %lld ms; sent %d, answered %d "
              "(%d ok, %d refused while a transition ran, %d busy, %d other), %d not sent; memory %lld -> %lld KiB",
              before, during, longestGap, int(client.sent), int(client.answered), int(client.ok), int(client.refused),
              int(client.busy), int(client.other), int(client.skipped), memoryAt10s, memoryAtEnd);

        // Every request sent was answered, and answered right.
        QVERIFY(client.sent > 0);
        QCOMPARE(int(client.answered), int(client.sent));
        QCOMPARE(int(client.other), 0);
        // The client never found a connection blocked.
        QCOMPARE(int(client.skipped), 0);
        // The GUI thread went on drawing: no stall, and the rate of before
        // (within what a shared machine's load moves it).
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("a frame came %1 ms after the last").arg(longestGap)));
        QVERIFY2(during >= before * 0.6, qPrintable(QStringLiteral("%1 frames/s during, %2 before").arg(during).arg(before)));
        // What the flood made was let go again. (AddressSanitizer keeps
        // freed memory in its quarantine, so the figure means nothing there.)
#if !defined(__SANITIZE_ADDRESS__)
        if (memoryAt10s > 0)
            QVERIFY2(memoryAtEnd - memoryAt10s < 30 * 1024,
                     qPrintable(QStringLiteral("%1 KiB at 10 s, %2 KiB at the end").arg(memoryAt10s).arg(memoryAtEnd)));
#endif
    }
};

QTEST_MAIN(RemoteFlood)
#include "tst_remoteflood.moc"
