// freed-sender: sends FreeD D1 reports of a scripted camera path (a constant
// pose, a sweep or a recorded CSV file) at a steady rate to host:port.
// See README.md.
#include "FreeDPacket.h"
#include "PosePath.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Written by the signal handler and read by the send loop's condition, hence atomic: the loop is
// sure to see the change even though nothing in its body sets it.
std::atomic<bool> interrupted(false);

// Only stores the flag, because stdio and Qt calls are not allowed inside a signal handler. The
// loop then ends by itself and main still prints its totals.
void onSignal(int)
{
    interrupted = true;
}

// Ends the process with status 2 and doesn't return, so callers need no return or else after it,
// and code below a failed check can rely on the checked value.
void fail(const QString &message)
{
    std::fprintf(stderr, "freed-sender: %s\n", qPrintable(message));
    std::exit(2);
}

// Needs exactly one colon with a number on each side. The order of the ends is not checked, so
// "30:-30" passes and swings the other way. On failure the range may already be partly
// overwritten, so use it only after true.
bool parseRange(const QString &text, PosePath::Range *range)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    bool a = false;
    bool b = false;
    range->from = parts.at(0).toDouble(&a);
    range->to = parts.at(1).toDouble(&b);
    return a && b;
}

// Takes three or four numbers; with three, focus keeps the value the caller's Pose already had. A
// bad number stops the parse with the earlier fields already written.
bool parsePose(const QString &text, Pose *pose)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 3 || parts.size() > 4)
        return false;
    // Lists the fields in the order they are typed. It has four entries, so the size check above
    // is what keeps the loop inside the array; raise both together.
    double *const targets[] = { &pose->pan, &pose->tilt, &pose->zoom, &pose->focus };
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        *targets[i] = parts.at(i).toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// "host:port", ":port" (this machine) or "[v6]:port".
bool parseTarget(const QString &text, QHostAddress *host, quint16 *port)
{
    // The last colon splits off the port, as an IPv6 host has colons of its own: "[::1]:7000"
    // gives "[::1]" and "7000".
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString name = text.left(colon);
    bool ok = false;
    // Parsed wider than the port's 16 bits so that the range check comes before the narrowing;
    // otherwise 70000 would wrap to 4464 and be accepted.
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    *port = quint16(value);
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        *host = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    // A literal address is taken as it is; only other names go on to the lookup, which blocks
    // until it has an answer.
    if (host->setAddress(name))
        return true;
    // A name that doesn't resolve ends the program here with its own message, so a false return
    // means only that the text is malformed.
    const QHostInfo info = QHostInfo::fromName(name);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        fail(QStringLiteral("can't resolve host '%1': %2").arg(name, info.errorString()));
    *host = info.addresses().constFirst();
    return true;
}

// Converts a pose to the integer units of the report. Angles, positions and lens values each have
// their own scale, so a new field must go through the matching converter.
FreeDReport reportOf(const Pose &pose, int cameraId)
{
    FreeDReport report;
    report.cameraId = cameraId;
    report.pan = FreeDPacket::angleUnits(pose.pan);
    report.tilt = FreeDPacket::angleUnits(pose.tilt);
    report.roll = FreeDPacket::angleUnits(pose.roll);
    report.x = FreeDPacket::positionUnits(pose.x);
    report.y = FreeDPacket::positionUnits(pose.y);
    report.z = FreeDPacket::positionUnits(pose.z);
    report.zoom = FreeDPacket::lensUnits(pose.zoom);
    report.focus = FreeDPacket::lensUnits(pose.focus);
    return report;
}

} // namespace

int main(int argc, char **argv)
{
    // Gives the parser and the socket their application object. Its event loop is never run: the
    // send loop below blocks the main thread instead.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("freed-sender"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends FreeD D1 camera reports of a scripted path to HOST:PORT over UDP."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("target"),
                                 QStringLiteral("HOST:PORT to send to (\":PORT\" for this machine)."));
    // Defaults are given as text and so pass through the same parsing and checks as typed values.
    // Options without a default, such as count and duration, are tested with isSet.
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Reports per second (default 50)."),
                                  QStringLiteral("hz"), QStringLiteral("50"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Stop after N reports."),
                                   QStringLiteral("n"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Stop after S seconds."),
                                      QStringLiteral("s"));
    const QCommandLineOption camera(QStringLiteral("camera"), QStringLiteral("Camera id, 0 to 255 (default 1)."),
                                    QStringLiteral("id"), QStringLiteral("1"));
    const QCommandLineOption pose(QStringLiteral("pose"),
                                  QStringLiteral("A constant pose (the default, 0,0,0)."),
                                  QStringLiteral("pan,tilt,zoom[,focus]"));
    const QCommandLineOption sweep(QStringLiteral("sweep"), QStringLiteral("Sweep pan, tilt and zoom over their ranges."));
    const QCommandLineOption panRange(QStringLiteral("pan-range"), QStringLiteral("Sweep's pan in degrees (default -30:30)."),
                                      QStringLiteral("from:to"), QStringLiteral("-30:30"));
    const QCommandLineOption tiltRange(QStringLiteral("tilt-range"), QStringLiteral("Sweep's tilt in degrees (default -10:10)."),
                                       QStringLiteral("from:to"), QStringLiteral("-10:10"));
    const QCommandLineOption zoomRange(QStringLiteral("zoom-range"), QStringLiteral("Sweep's zoom (default 0:16384)."),
                                       QStringLiteral("from:to"), QStringLiteral("0:16384"));
    const QCommandLineOption period(QStringLiteral("period"), QStringLiteral("Seconds per sweep, there and back (default 10)."),
                                    QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("A recorded path: one report per row."),
                                 QStringLiteral("file"));
    const QCommandLineOption loop(QStringLiteral("loop"), QStringLiteral("Repeat the CSV path until stopped."));
    const QCommandLineOption badEvery(QStringLiteral("bad-every"),
                                      QStringLiteral("Spoil the checksum of every Nth report (0: none)."),
                                      QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print every report sent."));
    parser.addOptions({ rate, count, duration, camera, pose, sweep, panRange, tiltRange, zoomRange,
                        period, csv, loop, badEvery, verbose });
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // well-formed options.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        fail(QStringLiteral("give one target HOST:PORT (see --help)"));
    QHostAddress host;
    quint16 port = 0;
    if (!parseTarget(positional.constFirst(), &host, &port))
        fail(QStringLiteral("target '%1' is not HOST:PORT with a port from 1 to 65535").arg(positional.constFirst()));

    bool ok = false;
    const double hz = parser.value(rate).toDouble(&ok);
    if (!ok || !(hz > 0) || hz > 100000)
        fail(QStringLiteral("rate '%1' is not a number of reports per second above 0").arg(parser.value(rate)));
    const int cameraId = parser.value(camera).toInt(&ok);
    if (!ok || cameraId < 0 || cameraId > 255)
        fail(QStringLiteral("camera id '%1' is not from 0 to 255").arg(parser.value(camera)));
    const int spoil = parser.value(badEvery).toInt(&ok);
    if (!ok || spoil < 0)
        fail(QStringLiteral("--bad-every '%1' is not a count").arg(parser.value(badEvery)));

    const int modes = int(parser.isSet(pose)) + int(parser.isSet(sweep)) + int(parser.isSet(csv));
    if (modes > 1)
        fail(QStringLiteral("give one of --pose, --sweep and --csv"));
    // Stays in use when no mode option is given: the head then rests at zero on every axis.
    PosePath path = PosePath::constant(Pose());
    if (parser.isSet(pose)) {
        Pose p;
        if (!parsePose(parser.value(pose), &p))
            fail(QStringLiteral("pose '%1' is not pan,tilt,zoom[,focus]").arg(parser.value(pose)));
        path = PosePath::constant(p);
    } else if (parser.isSet(sweep)) {
        // The ranges and the period are read only in this branch; without --sweep they have no
        // effect, and bad values go unnoticed.
        PosePath::Range pan, tilt, zoom;
        if (!parseRange(parser.value(panRange), &pan) || !parseRange(parser.value(tiltRange), &tilt)
            || !parseRange(parser.value(zoomRange), &zoom))
            fail(QStringLiteral("a range is not from:to"));
        const double seconds = parser.value(period).toDouble(&ok);
        if (!ok || !(seconds > 0))
            fail(QStringLiteral("period '%1' is not a number of seconds above 0").arg(parser.value(period)));
        path = PosePath::sweep(pan, tilt, zoom, seconds);
    } else if (parser.isSet(csv)) {
        QString error;
        if (!PosePath::fromCsv(parser.value(csv), &path, &error))
            fail(error);
    }

    // Number of reports to attempt; -1 means no end, so the loop runs until a signal. An explicit
    // --count wins over the CSV length, and --loop works just by leaving the -1 in place.
    qint64 limit = -1;
    if (parser.isSet(count)) {
        limit = parser.value(count).toLongLong(&ok);
        if (!ok || limit < 0)
            fail(QStringLiteral("count '%1' is not a number of reports").arg(parser.value(count)));
    } else if (parser.isSet(csv) && !parser.isSet(loop)) {
        limit = path.rowCount();
    }
    if (parser.isSet(duration)) {
        const double seconds = parser.value(duration).toDouble(&ok);
        if (!ok || seconds < 0)
            fail(QStringLiteral("duration '%1' is not a number of seconds").arg(parser.value(duration)));
        // Rounds to the nearest whole report: 10 s at 29.97 Hz is 299.7, so 300. The smaller limit
        // wins: --count 500 with --duration 4 at 50 Hz stops after 200.
        const qint64 byTime = qint64(seconds * hz + 0.5);
        limit = limit < 0 ? byTime : qMin(limit, byTime);
    }

    // Installed only now, so an interrupt during option parsing or the host lookup still ends the
    // process at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    QUdpSocket socket;
    // An IPv6 address gets its brackets back, to keep its colons apart from the one before the
    // port.
    const QString target = QStringLiteral("%1:%2").arg(host.protocol() == QAbstractSocket::IPv6Protocol
                                                            ? QStringLiteral("[%1]").arg(host.toString())
                                                            : host.toString())
                               .arg(port);
    std::printf("freed-sender: sending to %s at %g Hz\n", qPrintable(target), hz);
    // Piped output is buffered, and the loop may run without end; the flush makes this line appear
    // before the first report.
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    // Kept as fractional seconds and rounded to clock ticks only after multiplying by the index,
    // so rounding errors don't add up. The steady clock keeps changes of the system time from
    // disturbing the schedule.
    const auto interval = std::chrono::duration<double>(1.0 / hz);
    const auto start = Clock::now();
    qint64 sent = 0;
    qint64 failed = 0;
    // The flag is tested only between reports: a signal during the wait still lets the pending
    // report out, which at 0.1 Hz can take up to 10 s.
    for (qint64 i = 0; (limit < 0 || i < limit) && !interrupted; ++i) {
        // Report i goes out at start + i intervals: a late report never
        // shifts the ones after it.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(interval * double(i)));
        // The pose depends on the index, not on the time of sending, so a late report still
        // carries the pose meant for its slot.
        const Pose p = path.at(i, hz);
        auto bytes = FreeDPacket::encode(reportOf(p, cameraId));
        // Byte 28, the last of a D1 message, is the checksum. Adding one, with 255 wrapping to 0,
        // always makes it wrong. With --bad-every 3 this hits indexes 2, 5 and 8; such reports
        // still count as sent.
        if (spoil > 0 && (i + 1) % spoil == 0)
            bytes[28] = std::uint8_t(bytes[28] + 1);
        if (socket.writeDatagram(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()), host, port)
            != qint64(bytes.size())) {
            // Only the first failure is printed, so a long outage doesn't flood stderr; the
            // closing line gives the total.
            if (failed++ == 0)
                std::fprintf(stderr, "freed-sender: can't send to %s: %s\n", qPrintable(target),
                             qPrintable(socket.errorString()));
            // A failed report is not retried and still uses up its index: with --count 10 and
            // three failures, seven are sent.
            continue;
        }
        ++sent;
        if (parser.isSet(verbose))
            std::printf("%lld pan %.3f tilt %.3f zoom %.0f focus %.0f\n", static_cast<long long>(i), p.pan,
                        p.tilt, p.zoom, p.focus);
    }
    // The temporary strings behind qPrintable live until the end of this full expression, so they
    // must stay inside the call.
    std::printf("freed-sender: sent %lld reports to %s%s\n", static_cast<long long>(sent), qPrintable(target),
                failed ? qPrintable(QStringLiteral(", %1 could not be sent").arg(failed)) : "");
    // Status 1 means that sending failed and nothing got out; a partly successful run, or one with
    // a limit of 0, returns 0.
    return failed && !sent ? 1 : 0;
}
