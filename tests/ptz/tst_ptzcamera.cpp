// The FreeD tracker over real UDP on the loopback interface: hand-made
// datagrams with their decoded values or their drop, bursts, rebinding and
// the addresses it refuses.
#include "FreeDPacket.h"
#include "PTZCamera.h"
#include "PTZConnection.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

namespace {

// A copy of the camera's values at one moment, so that a signal handler can store what it saw for
// a later comparison. Both users fill it by position, so the order of the members matters.
struct Pose
{
    int cameraId;
    double pan, tilt, roll, x, y, z, zoom, focus;
};

// Reads the public getters, so the tests cover the conversion to degrees and millimetres as well
// as the parsing.
Pose poseOf(const PTZCamera &camera)
{
    return { camera.cameraId(), camera.panPosition(), camera.tiltPosition(), camera.rollPosition(),
             camera.xPosition(), camera.yPosition(), camera.zPosition(), camera.zoomRatio(),
             camera.focus() };
}

// Camera 9, pan 45 degrees, zoom 8192, everything else 0.
const char *const PrimeHex = "D1091680000000000000000000000000000000000020000000000000B0";
// Pan 0x168000 is 1474560 units, and 1474560 / 32768 = 45. The last byte brings the sum of the 29
// bytes to 0x40 modulo 256: the others add up to 0x190, and 0x190 + 0xB0 = 0x240.
const Pose PrimePose = { 9, 45.0, 0.0, 0.0, 0.0, 0.0, 0.0, 8192.0, 0.0 };

// fromHex() skips characters that aren't hex digits, so a typo in a row gives a shorter message,
// not an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The outcome a row of decode_data() expects; apart from Applied, each value stands for one of the
// camera's drop counters.
enum Drop { Applied, Length, Type, Checksum };

// Binds the camera to a free port of the given host; returns the port.
quint16 listen(PTZCamera &camera, const QString &host = QStringLiteral("127.0.0.1"))
{
    // The system picks a free port for the probe, but another program can take it between the
    // probe's close and the camera's bind; hence the retries. A result of 0 means that none
    // worked, and callers check for it.
    for (int attempt = 0; attempt < 10; ++attempt) {
        QUdpSocket probe;
        // QHostAddress parses literal addresses and looks up no names, so the probe swaps
        // localhost for its address. The camera still gets the name and has to resolve it itself.
        if (!probe.bind(QHostAddress(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host), 0))
            continue;
        const quint16 port = probe.localPort();
        probe.close();
        // The camera binds inside this call, so isListening() holds the result on the next line
        // without an event loop.
        camera.connection()->setAddress(QStringLiteral("%1:%2").arg(host).arg(port));
        if (camera.isListening())
            return port;
    }
    return 0;
}

void send(const QByteArray &datagram, quint16 port)
{
    // A fresh socket each time, so the source port varies. A failed comparison leaves only this
    // helper; the calling test goes on and fails later, waiting for a report.
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, port), qint64(datagram.size()));
}

} // namespace

// addColumn() and QFETCH carry the value in a QVariant, which needs the type declared, and the
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Drop)

class TestPTZCamera : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void burstInOrder();
    void handlerDisablesMidBurst();
    void rebindsOnAddressChange();
    void portInUse_data();
    void portInUse();
    void badAddress_data();
    void badAddress();
    void disabledReleasesPort();
    void ipv6Loopback();
    void senderPaths_data();
    void senderPaths();
    void senderRefuses_data();
    void senderRefuses();
};

// The numbers in a row are what the camera holds after the row's datagram. decode() sends the
// prime message first, so they also tell an overwritten value from one that was left alone.
void TestPTZCamera::decode_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<Drop>("drop");
    QTest::addColumn<int>("cameraId");
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<double>("roll");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("focus");

    const Pose p = PrimePose;
    // Builds a row for a refused datagram: the expected values are those of the prime message,
    // since a drop must change none of them.
    auto kept = [&](const char *tag, const QByteArray &datagram, Drop drop) {
        QTest::newRow(tag) << datagram << drop << p.cameraId << p.pan << p.tilt << p.roll << p.x
                           << p.y << p.z << p.zoom << p.focus;
    };

    // pan 0x5A0000, tilt 0xA60000, roll 0x2D0000
    QTest::newRow("pan +180, tilt -180, roll 90")
        << hex("D1015A0000A600002D0000000000000000000000000000000000000041") << Applied
        << 1 << 180.0 << -180.0 << 90.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // 0xFFFFFF is -1 as a signed 24-bit number: -1 / 32768 degrees for the angles and -1 / 64 mm
    // for the positions.
    QTest::newRow("-1 unit everywhere signed")
        << hex("D102FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000000000007F") << Applied
        << 2 << -0.000030517578125 << -0.000030517578125 << -0.000030517578125
        << -0.015625 << -0.015625 << -0.015625 << 0.0 << 0.0;
    // Spare bytes 0xFFFF: the camera maker's, ignored.
    QTest::newRow("largest values")
        << hex("D1FF7FFFFF7FFFFF7FFFFF7FFFFF7FFFFF7FFFFFFFFFFFFFFFFFFFFF8A") << Applied
        << 255 << 255.999969482421875 << 255.999969482421875 << 255.999969482421875
        << 131071.984375 << 131071.984375 << 131071.984375 << 16777215.0 << 16777215.0;
    // 0x800000 is -8388608 units: / 32768 gives -256 degrees, / 64 gives -131072 mm. The positive
    // side ends one unit short of that. Zoom and focus have no sign, so their lowest value is 0.
    QTest::newRow("smallest values")
        << hex("D10080000080000080000080000080000080000000000000000000006F") << Applied
        << 0 << -256.0 << -256.0 << -256.0 << -131072.0 << -131072.0 << -131072.0 << 0.0 << 0.0;
    // x 64000 units, y -160032 units (0xFD8EE0), z 1 unit; zoom 0x004000
    QTest::newRow("positions, zoom 16384")
        << hex("D1070F0000F9C00000000000FA00FD8EE00000010040000008000000F2") << Applied
        << 7 << 30.0 << -12.5 << 0.0 << 1000.0 << -2500.5 << 0.015625 << 16384.0 << 2048.0;
    // The zoom was 8192 after the prime message, so a decoder that took 0 for "no value" would
    // fail here.
    QTest::newRow("zoom 0")
        << hex("D103000001000000000000000000000000000000000000000FFF00005D") << Applied
        << 3 << 0.000030517578125 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 4095.0;

    // The right checksum is 0xB0; this row and the next miss it by one on either side.
    kept("checksum one above", hex("D1091680000000000000000000000000000000000020000000000000B1"), Checksum);
    kept("checksum one below", hex("D1091680000000000000000000000000000000000020000000000000AF"), Checksum);
    // The prime message without its checksum byte.
    kept("28 bytes", hex("D1091680000000000000000000000000000000000020000000000000"), Length);
    // A valid message with one byte after it: the length has to be exactly 29, not at least 29.
    kept("30 bytes", hex("D1091680000000000000000000000000000000000020000000000000B000"), Length);
    kept("good message padded to 1400 bytes",
         hex(PrimeHex) + QByteArray(1400 - 29, '\0'), Length);
    // UDP allows a datagram without data. It still has to be taken off the socket and counted.
    kept("empty datagram", QByteArray(), Length);
    // Checksum valid for the bytes as they are.
    kept("type 0xD0", hex("D0091680000000000000000000000000000000000020000000000000B1"), Type);
}

void TestPTZCamera::decode()
{
    QFETCH(QByteArray, datagram);
    QFETCH(Drop, drop);
    QFETCH(int, cameraId);
    QFETCH(double, pan);
    QFETCH(double, tilt);
    QFETCH(double, roll);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    QFETCH(double, zoom);
    QFETCH(double, focus);

    PTZCamera camera;
    const quint16 port = listen(camera);
    QVERIFY(port);
    // What a handler of ptzUpdated sees: the report's values are all in place.
    QVector<Pose> seen;
    // The handler copies the values while the signal is being emitted; reading them only
    // afterwards would miss a signal sent before the last field was set.
    connect(&camera, &PTZCamera::ptzUpdated, [&] { seen.append(poseOf(camera)); });

    // A good message first, so that a drop has values to keep and a zero in
    // the row is a change.
    send(hex(PrimeHex), port);
    // Waiting here fixes the starting point: one report and no drops before the row's own datagram
    // goes out.
    QTRY_COMPARE(camera.reportCount(), 1);
    // An announced message that never comes fails the test, so this is set for drops only, and
    // before sending. The port is a pattern because the sender's differs each time.
    if (drop != Applied)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FreeD tracker: dropped a datagram of \\d+ bytes from 127\\.0\\.0\\.1:\\d+"));
    send(datagram, port);
    if (drop == Applied) {
        QTRY_COMPARE(camera.reportCount(), 2);
        QCOMPARE(camera.droppedCount(), 0);
        QCOMPARE(seen.size(), 2);
    } else {
        // A drop raises no signal and no report count, so the handler has still seen only the
        // prime message.
        QTRY_COMPARE(camera.droppedCount(), 1);
        QCOMPARE(camera.reportCount(), 1);
        QCOMPARE(seen.size(), 1);
    }
    // Exactly one reason is counted for a drop: a short datagram must not turn up as a wrong
    // checksum too.
    QCOMPARE(camera.droppedLengthCount(), drop == Length ? 1 : 0);
    QCOMPARE(camera.droppedTypeCount(), drop == Type ? 1 : 0);
    QCOMPARE(camera.droppedChecksumCount(), drop == Checksum ? 1 : 0);

    const Pose at = seen.last();
    // Checks the values now and those the handler saw last. QCOMPARE allows doubles a relative
    // error, so an expected 0.0 matches nothing but zero.
    for (const Pose &pose : { poseOf(camera), at }) {
        QCOMPARE(pose.cameraId, cameraId);
        QCOMPARE(pose.pan, pan);
        QCOMPARE(pose.tilt, tilt);
        QCOMPARE(pose.roll, roll);
        QCOMPARE(pose.x, x);
        QCOMPARE(pose.y, y);
        QCOMPARE(pose.z, z);
        QCOMPARE(pose.zoom, zoom);
        QCOMPARE(pose.focus, focus);
    }
}

// The rows set pan, tilt, x, zoom and the camera id; the other fields keep the defaults of
// FreeDReport, which the expected messages show as zero bytes.
void TestPTZCamera::encode_data()
{
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<double>("xMillimetres");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("cameraId");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("pan 45, zoom 8192")
        << 45.0 << 0.0 << 0.0 << 8192.0 << 9 << hex(PrimeHex);
    // -12.5 * 32768 = -409600, which is 0xF9C000 in 24-bit two's complement; 1000 mm * 64 = 64000
    // = 0x00FA00.
    QTest::newRow("pan 30, tilt -12.5, x 1000 mm, zoom 16384")
        << 30.0 << -12.5 << 1000.0 << 16384.0 << 7
        << hex("D1070F0000F9C00000000000FA00000000000000004000000000000066");
    // Out of range: clamped to the field, never wrapped into the other sign.
    QTest::newRow("clamped")
        << 300.0 << -300.0 << -200000.0 << 2.0e7 << 300
        << hex("D1FF7FFFFF800000000000800000000000000000FFFFFF0000000000F6");
    // Tilt 0.4 units rounds to 0, x 0.6 units to 1.
    QTest::newRow("not a number, rounding, negative zoom")
        << qQNaN() << 0.4 / 32768.0 << 0.6 / 64.0 << -5.0 << -1
        << hex("D10000000000000000000000000100000000000000000000000000006E");
}

void TestPTZCamera::encode()
{
    QFETCH(double, pan);
    QFETCH(double, tilt);
    QFETCH(double, xMillimetres);
    QFETCH(double, zoom);
    QFETCH(int, cameraId);
    QFETCH(QByteArray, message);

    FreeDReport report;
    // The id goes in as it is, so encode() has to limit it to one byte: the rows expect 0xFF for
    // 300 and 0x00 for -1.
    report.cameraId = cameraId;
    // The helpers turn degrees and millimetres into units, round, and clamp. 300 degrees would be
    // 9830400 units, above the largest signed value 8388607, so the field becomes 0x7FFFFF.
    // Not-a-number becomes 0, as does a negative zoom.
    report.pan = FreeDPacket::angleUnits(pan);
    report.tilt = FreeDPacket::angleUnits(tilt);
    report.x = FreeDPacket::positionUnits(xMillimetres);
    report.zoom = FreeDPacket::lensUnits(zoom);
    const auto bytes = FreeDPacket::encode(report);
    // Compared as hex text, so a failure prints readable bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex().toUpper(),
             message.toHex().toUpper());
}

void TestPTZCamera::burstInOrder()
{
    PTZCamera camera;
    const quint16 port = listen(camera);
    QVERIFY(port);
    QVector<int> pans;
    // Reads the raw units, so the order can be checked with whole numbers.
    connect(&camera, &PTZCamera::ptzUpdated, [&] { pans.append(camera.report().pan); });

    // Twenty reports with pan 1 to 20 units, a bad datagram after every
    // fourth, all sent before the receiver runs once.
    QUdpSocket sender;
    QVector<int> expected;
    for (int i = 1; i <= 20; ++i) {
        FreeDReport report;
        report.pan = i;
        const auto bytes = FreeDPacket::encode(report);
        const QByteArray message(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
        QCOMPARE(sender.writeDatagram(message, QHostAddress::LocalHost, port), qint64(29));
        expected.append(i);
        // i = 4, 8, 12, 16 and 20 each send a truncated copy as well: 5 drops beside 20 reports,
        // the 25 waited for below.
        if (i % 4 == 0)
            QCOMPARE(sender.writeDatagram(message.left(28), QHostAddress::LocalHost, port), qint64(28));
    }
    // This uses up a single matching warning and insists on that one; more of them would be
    // printed without failing the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FreeD tracker: dropped a datagram of 28 bytes"));
    QTRY_COMPARE(camera.reportCount() + camera.droppedCount(), 25);
    // One signal for each report, in sending order: a receiver that kept only the newest of a
    // burst would fail.
    QCOMPARE(pans, expected);
    QCOMPARE(camera.droppedLengthCount(), 5);
    QCOMPARE(camera.panPosition(), 20.0 / 32768.0);
}

void TestPTZCamera::handlerDisablesMidBurst()
{
    PTZCamera camera;
    const quint16 port = listen(camera);
    QVERIFY(port);
    // The handler closes the socket from inside the camera's own signal, while more datagrams are
    // waiting. The camera has to notice this when the handler returns and read no further.
    connect(&camera, &PTZCamera::ptzUpdated, [&] {
        if (camera.report().pan == 3)
            camera.setEnabled(false);
    });
    QUdpSocket sender;
    // No event loop runs during these sends, so the six messages are queued before the camera
    // reads the first.
    for (int i = 1; i <= 6; ++i) {
        FreeDReport report;
        report.pan = i;
        const auto bytes = FreeDPacket::encode(report);
        sender.writeDatagram(reinterpret_cast<const char *>(bytes.data()), 29, QHostAddress::LocalHost, port);
    }
    QTRY_VERIFY(!camera.isEnabled());
    // The rest of the burst went with the socket; the port is free again.
    QCOMPARE(camera.reportCount(), 3);
    QCOMPARE(camera.report().pan, 3);
    QVERIFY(!camera.isListening());
    QUdpSocket again;
    // DontShareAddress asks for sole use of the port, so this bind fails if the camera's socket is
    // still open.
    QVERIFY(again.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));
}

void TestPTZCamera::rebindsOnAddressChange()
{
    PTZCamera camera;
    // With an empty host the address becomes ":port", which listens on every interface, loopback
    // included.
    const quint16 first = listen(camera, QString());
    QVERIFY(first);
    QCOMPARE(camera.connection()->address(), QStringLiteral(":%1").arg(first));
    send(hex(PrimeHex), first);
    QTRY_COMPARE(camera.reportCount(), 1);

    // Created after the first bind, so it counts only the changes of the move.
    QSignalSpy listening(&camera, &PTZCamera::listeningChanged);
    const quint16 second = listen(camera);
    QVERIFY(second);
    QVERIFY(second != first);
    // One change for closing the old port and one for opening the new. listen() may need several
    // attempts, so there can be more.
    QVERIFY(listening.count() >= 2);

    // The old port is closed: another socket takes it at once, and what it
    // receives never reaches the tracker.
    QUdpSocket old;
    QVERIFY(old.bind(QHostAddress::LocalHost, first, QAbstractSocket::DontShareAddress));
    send(hex("D103000001000000000000000000000000000000000000000FFF00005D"), first);
    // The two messages differ, pan 1 unit against 30 degrees, so the pan below tells which one the
    // camera took.
    send(hex("D1070F0000F9C00000000000FA00FD8EE00000010040000008000000F2"), second);
    QTRY_COMPARE(camera.reportCount(), 2);
    QCOMPARE(camera.panPosition(), 30.0);
    // Waits until the old port's datagram has really arrived there. Only then does an unchanged
    // report count show that the camera never got it, rather than that it was still on its way.
    QTRY_VERIFY(old.hasPendingDatagrams());
    QCOMPARE(camera.reportCount(), 2);
    QCOMPARE(camera.droppedCount(), 0);

    // A refused address closes the socket it had.
    QTest::ignoreMessage(QtWarningMsg, "FreeD tracker: port '0' of address ':0' is out of range (1 to 65535); not tracking");
    camera.connection()->setAddress(QStringLiteral(":0"));
    QVERIFY(!camera.isListening());
    QUdpSocket freed;
    QVERIFY(freed.bind(QHostAddress::LocalHost, second, QAbstractSocket::DontShareAddress));
}

void TestPTZCamera::portInUse_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("same interface") << QStringLiteral("127.0.0.1:%1");
    QTest::newRow("every interface") << QStringLiteral(":%1");
}

void TestPTZCamera::portInUse()
{
    QFETCH(QString, address);
    // On the heap, so the test can release the port midway; as a child of the test object it is
    // also freed if a check returns early.
    auto *blocker = new QUdpSocket(this);
    // Exclusive, so the camera's bind has to fail, also in the row that asks for every interface.
    QVERIFY(blocker->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const quint16 port = blocker->localPort();

    PTZCamera camera;
    QSignalSpy errors(&camera, &PTZCamera::errorStringChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
        QStringLiteral("^FreeD tracker: can't listen on .*:%1: .*; not tracking$").arg(port)));
    camera.connection()->setAddress(address.arg(port));
    QVERIFY(!camera.isListening());
    // One failed bind gives one change of the message, not a clear followed by a set.
    QCOMPARE(errors.count(), 1);
    QVERIFY2(camera.errorString().contains(QString::number(port)), qPrintable(camera.errorString()));

    // Once the other program lets go, switching the tracker off and on listens.
    delete blocker;
    // Switching off clears the message, since a disabled tracker has no error to show.
    camera.setEnabled(false);
    QVERIFY(camera.errorString().isEmpty());
    // The address isn't set again: the camera has kept it from the failed attempt and binds to it
    // now.
    camera.setEnabled(true);
    QVERIFY(camera.isListening());
    QVERIFY(camera.errorString().isEmpty());
    send(hex(PrimeHex), port);
    QTRY_COMPARE(camera.reportCount(), 1);
}

void TestPTZCamera::badAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("port 0") << ":0" << "port '0' of address ':0' is out of range (1 to 65535)";
    QTest::newRow("port 65536") << ":65536" << "port '65536' of address ':65536' is out of range (1 to 65535)";
    QTest::newRow("port -1") << "127.0.0.1:-1" << "port '-1' of address '127.0.0.1:-1' is out of range (1 to 65535)";
    // Too large for a 64-bit integer, so the conversion itself fails; the message must be that of
    // a port merely out of range.
    QTest::newRow("huge port") << ":99999999999999999999" << "port '99999999999999999999' of address ':99999999999999999999' is out of range (1 to 65535)";
    // JavaScript writes this word when a string is joined with a value that isn't set.
    QTest::newRow("undefined port") << ":undefined" << "port 'undefined' of address ':undefined' is out of range (1 to 65535)";
    QTest::newRow("no port") << ":" << "port '' of address ':' is out of range (1 to 65535)";
    // A bare number isn't taken for a port: the colon is required, even without a host.
    QTest::newRow("no colon") << "40000" << "address '40000' has no port (write \":port\" or \"host:port\")";
    // An IPv6 host has colons of its own, so without brackets the one before the port can't be
    // told apart.
    QTest::newRow("IPv6 without brackets") << "::1:40000" << "address '::1:40000': write an IPv6 host in brackets, \"[host]:port\"";
}

void TestPTZCamera::badAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, message);
    PTZCamera camera;
    const QString expected = QStringLiteral("FreeD tracker: %1; not tracking").arg(message);
    // A plain string has to match the whole warning, and errorString() has to hold the same text.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
    camera.connection()->setAddress(address);
    QVERIFY(!camera.isListening());
    QCOMPARE(camera.errorString(), expected);
    // A good address afterwards clears the message and listens.
    QVERIFY(listen(camera, QStringLiteral("localhost")));
    // The failure isn't sticky: a good address is enough, without switching the tracker off and
    // on.
    QVERIFY(camera.errorString().isEmpty());
}

void TestPTZCamera::disabledReleasesPort()
{
    PTZCamera camera;
    QVERIFY(!camera.isListening());
    // A camera that was never given an address is idle, not in error.
    QVERIFY(camera.errorString().isEmpty());
    const quint16 port = listen(camera);
    QVERIFY(port);
    camera.setEnabled(false);
    QVERIFY(!camera.isListening());
    QVERIFY(camera.errorString().isEmpty());
    {
        // The inner scope closes this socket before the camera is enabled again; otherwise the
        // camera's bind would fail.
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));
    }
    camera.setEnabled(true);
    QVERIFY(camera.isListening());
    send(hex(PrimeHex), port);
    QTRY_COMPARE(camera.reportCount(), 1);
    QCOMPARE(camera.panPosition(), 45.0);
    QCOMPARE(camera.zoomRatio(), 8192.0);
}

void TestPTZCamera::ipv6Loopback()
{
    // Finds a free port and also tells whether the machine has an IPv6 loopback; without one the
    // test is skipped, not failed.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::LocalHostIPv6), 0))
        QSKIP("this machine has no IPv6 loopback");
    const quint16 port = probe.localPort();
    probe.close();
    PTZCamera camera;
    camera.connection()->setAddress(QStringLiteral("[::1]:%1").arg(port));
    QVERIFY2(camera.isListening(), qPrintable(camera.errorString()));
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(hex(PrimeHex), QHostAddress::LocalHostIPv6, port), qint64(29));
    QTRY_COMPARE(camera.reportCount(), 1);
    QCOMPARE(camera.panPosition(), 45.0);
}

// Each row runs the sender program with these arguments. An expected entry starts with an index
// into the reports the camera applied, so spoilt messages don't count in it.
void TestPTZCamera::senderPaths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("dropped");
    // Index of a report and its pan, tilt, zoom and focus.
    QTest::addColumn<QVector<QVector<double>>>("expected");

    QTest::newRow("constant pose")
        << QStringList{ "--pose", "12.5,-3,4000,100", "--count", "5", "--rate", "500" } << 5 << 0
        << QVector<QVector<double>>{ { 0, 12.5, -3, 4000, 100 }, { 4, 12.5, -3, 4000, 100 } };
    // Half a period is 0.05 s, 50 reports at 1 kHz: the far end of every range.
    QTest::newRow("sweep")
        << QStringList{ "--sweep", "--pan-range", "-10:10", "--tilt-range", "5:5", "--zoom-range",
                        "0:1000", "--period", "0.1", "--rate", "1000", "--count", "51" }
        << 51 << 0
        << QVector<QVector<double>>{ { 0, -10, 5, 0, 0 }, { 25, 0, 5, 500, 0 }, { 50, 10, 5, 1000, 0 } };
    QTest::newRow("recorded csv")
        << QStringList{ "--csv", KINOSET_FIXTURES_DIR "/path.csv", "--rate", "500" } << 3 << 0
        << QVector<QVector<double>>{ { 0, 10.5, -2.25, 1000, 50 }, { 1, 11, -2.5, 1500, 0 },
                                     { 2, -179.999969482421875, 89.5, 16384, 0 } };
    // Four messages are sent and two are dropped, which leaves reports 0 and 1 to compare.
    QTest::newRow("every second checksum spoilt")
        << QStringList{ "--pose", "1,2,3", "--count", "4", "--rate", "500", "--bad-every", "2" } << 2 << 2
        << QVector<QVector<double>>{ { 0, 1, 2, 3, 0 }, { 1, 1, 2, 3, 0 } };
}

void TestPTZCamera::senderPaths()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, reports);
    QFETCH(int, dropped);
    QFETCH(QVector<QVector<double>>, expected);

    PTZCamera camera;
    const quint16 port = listen(camera);
    QVERIFY(port);
    QVector<QVector<double>> seen;
    // Keeps each report, because the camera itself holds only the latest one.
    connect(&camera, &PTZCamera::ptzUpdated, [&] {
        seen.append({ camera.panPosition(), camera.tiltPosition(), camera.zoomRatio(), camera.focus() });
    });
    if (dropped)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FreeD tracker: dropped a datagram of 29 bytes .*wrong checksum"));

    QProcess sender;
    sender.start(KINOSET_FREED_SENDER, QStringList{ QStringLiteral("127.0.0.1:%1").arg(port) } + arguments);
    QVERIFY(sender.waitForStarted());
    // Reports and drops are waited for together, so the wait ends whichever way a message is
    // judged. The long limit leaves time for the program to start.
    QTRY_COMPARE_WITH_TIMEOUT(camera.reportCount() + camera.droppedCount(), reports + dropped, 20000);
    // The last datagram can arrive before the program ends, and its exit code means something only
    // after that.
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QProcess::NotRunning, 20000);
    QCOMPARE(sender.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sender.exitCode(), 0);
    // The sender counts what it sent, spoilt messages included.
    QVERIFY(sender.readAllStandardOutput().contains(
        QStringLiteral("sent %1 reports to 127.0.0.1:%2").arg(reports + dropped).arg(port).toUtf8()));
    // Together with the next check this rules out another split of the same total. It also comes
    // before the lookups below, which need that many entries.
    QCOMPARE(camera.reportCount(), reports);
    QCOMPARE(camera.droppedChecksumCount(), dropped);
    for (const QVector<double> &row : expected) {
        const QVector<double> &got = seen.at(int(row.at(0)));
        QCOMPARE(got.at(0), row.at(1));
        QCOMPARE(got.at(1), row.at(2));
        QCOMPARE(got.at(2), row.at(3));
        QCOMPARE(got.at(3), row.at(4));
    }
}

void TestPTZCamera::senderRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // The message has to name the file and the row at fault, here row 3, and quote its text.
    QTest::newRow("bad csv row")
        << QStringList{ "127.0.0.1:40000", "--csv", KINOSET_FIXTURES_DIR "/broken.csv" }
        << KINOSET_FIXTURES_DIR "/broken.csv:3: expected 3 to 8 numbers (pan,tilt,zoom[,focus[,roll,x,y,z]]), got '4,five,6'";
    QTest::newRow("port out of range")
        << QStringList{ "127.0.0.1:70000" }
        << "target '127.0.0.1:70000' is not HOST:PORT with a port from 1 to 65535";
    QTest::newRow("rate 0")
        << QStringList{ "127.0.0.1:40000", "--rate", "0" }
        << "rate '0' is not a number of reports per second above 0";
}

void TestPTZCamera::senderRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess sender;
    sender.start(KINOSET_FREED_SENDER, arguments);
    // No camera takes part: the program has to give up on its arguments by itself and exit.
    QVERIFY(sender.waitForFinished());
    QCOMPARE(sender.exitCode(), 2);
    // Compares the complete error output, so a second message would fail; trimmed() removes the
    // line end.
    QCOMPARE(QString::fromUtf8(sender.readAllStandardError()).trimmed(), QStringLiteral("freed-sender: ") + message);
}

QTEST_GUILESS_MAIN(TestPTZCamera)
#include "tst_ptzcamera.moc"
