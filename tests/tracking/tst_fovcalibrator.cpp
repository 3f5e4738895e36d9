// The field-of-view calibrator: its stages driven by a scripted head that
// reports in fixed steps, the speed rules of the driver that stands for the
// module's calibration component, and the closed loop with the simulated
// head over real UDP, whose lens the calibration must find.
#include "CalibrationDriver.h"
#include "CalibrationRig.h"
#include "FOVCalibrator.h"
#include "ImageAnalysis.h"
#include "PTZCamera.h"
#include "PTZControl.h"
#include "PTZLimits.h"
#include "SimulatedHead.h"
#include "TrackingVideoCapture.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// A chessboard of 10 x 7 squares (9 x 6 inner corners) seen by a pinhole
// camera of focal length 800 pixels at 640 x 480, turned by the given
// angles (degrees) about x and y and 14 squares away.
cv::Mat chessboardView(double aboutX, double aboutY)
{
    const int square = 40;
    // A white margin one square wide runs round the squares, as a chessboard finder needs light
    // around the outer dark ones: 12 x 9 squares of 40 pixels make a board of 480 x 360.
    cv::Mat board(7 * square + 2 * square, 10 * square + 2 * square, CV_8U, cv::Scalar(255));
    for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 10; ++column) {
            if ((row + column) % 2 == 0)
                board(cv::Rect((column + 1) * square, (row + 1) * square, square, square)).setTo(0);
        }
    }
    // A lens without distortion, centred on the picture when pixel centres have whole coordinates:
    // (640 - 1) / 2 = 319.5. lensTermsFromChessboard compares its result with these very numbers.
    const cv::Matx33d k(800, 0, 319.5, 0, 800, 239.5, 0, 0, 1);
    cv::Matx33d rotation;
    cv::Rodrigues(cv::Vec3d(aboutX * CV_PI / 180, aboutY * CV_PI / 180, 0), rotation);
    // Board pixels to board units (squares) centred on the board, then the
    // camera: the plane's homography K [r1 r2 t].
    const cv::Matx33d toUnits(1.0 / square, 0, -6.0, 0, 1.0 / square, -4.5, 0, 0, 1);
    // Points of the board have z = 0, so the third column of the rotation drops out and the
    // translation takes its place. Seen straight on, a square is 800 / 14, about 57 pixels wide,
    // so the 10 x 7 squares cover about 571 x 400 and fit the picture.
    const cv::Matx33d plane(rotation(0, 0), rotation(0, 1), 0, rotation(1, 0), rotation(1, 1), 0,
                            rotation(2, 0), rotation(2, 1), 14);
    const cv::Matx33d h = k * plane * toUnits;
    cv::Mat view;
    // h leads from the board to the view; without WARP_INVERSE_MAP warpPerspective inverts it
    // itself. What lies outside the board becomes mid grey.
    cv::warpPerspective(board, view, cv::Mat(h), cv::Size(640, 480), cv::INTER_AREA, cv::BORDER_CONSTANT,
                        cv::Scalar(128));
    return view;
}

// A head that moves in fixed steps per report towards what it was last
// asked for, stops at its limits and at stopCameraMovementRequested, and
// reports each change to the calibrator. No pictures.
class ScriptedHead : public QObject
{
public:
    // Axis 0 is pan, 1 is tilt and 2 is zoom in all the arrays. The calibrator is held as a plain
    // pointer that the timer goes on using, so it must outlive the head: the tests declare it
    // first.
    ScriptedHead(FOVCalibrator *calibrator, double panLow, double panHigh, double tiltLow, double tiltHigh,
                 double zoomLow, double zoomHigh)
        : m_calibrator(calibrator)
        , m_low{ panLow, tiltLow, zoomLow }
        , m_high{ panHigh, tiltHigh, zoomHigh }
    {
        // A request only sets a goal. The pose changes later, in report(), so the calibrator is
        // never called back from within its own signal.
        connect(calibrator, &FOVCalibrator::panPositionRequested, this, [this](qreal a) { aim(0, a); });
        connect(calibrator, &FOVCalibrator::tiltPositionRequested, this, [this](qreal a) { aim(1, a); });
        connect(calibrator, &FOVCalibrator::zoomPositionRequested, this, [this](qreal z) { aim(2, z); });
        // The pose stays where the last report left it: there is no run-out, and no report follows
        // until a new target is set.
        connect(calibrator, &FOVCalibrator::stopCameraMovementRequested, this, [this] {
            m_moving[0] = m_moving[1] = m_moving[2] = false;
        });
        // Connections to function pointers and lambdas need no Q_OBJECT, so this class does
        // without moc. The timer gives 50 reports a second.
        connect(&m_timer, &QTimer::timeout, this, &ScriptedHead::report);
        m_timer.start(20);
    }
    bool moving() const { return m_moving[0] || m_moving[1] || m_moving[2]; }
    double at(int axis) const { return m_pose[axis]; }

private:
    // A new target replaces the old one even in mid-move; the next report then steps from the
    // present pose towards it.
    void aim(int axis, double target)
    {
        m_target[axis] = target;
        m_moving[axis] = true;
    }
    void report()
    {
        // The largest change per report for pan, tilt and zoom. Pan from 0 to -150 takes 30
        // reports, or 600 ms; zoom from 500 to 9000 takes 13, the last of them only 100 long.
        const double steps[3] = { 5.0, 3.0, 700.0 };
        for (int axis = 0; axis < 3; ++axis) {
            if (!m_moving[axis])
                continue;
            // A target beyond the travel is cut to the limit without any notice. With pan ending
            // at 160, a target of 1000 leaves the head at 160, and that stopping short is what a
            // limit search has to detect.
            const double goal = std::max(m_low[axis], std::min(m_high[axis], m_target[axis]));
            const double before = m_pose[axis];
            const double delta = std::max(-steps[axis], std::min(steps[axis], goal - before));
            m_pose[axis] = before + delta;
            // The last step is exactly what remains, so with whole-number limits the pose meets
            // the goal and this comparison can end the move.
            if (m_pose[axis] == goal)
                m_moving[axis] = false;
            // A head asked to go where it already stands sends nothing. The calibrator must get on
            // without an answer in that case.
            if (m_pose[axis] == before)
                continue;
            if (axis == 0)
                m_calibrator->setFreeDPanAngle(m_pose[axis]);
            else if (axis == 1)
                m_calibrator->setFreeDTiltAngle(m_pose[axis]);
            else
                m_calibrator->setFreeDZoom(m_pose[axis]);
        }
    }

    FOVCalibrator *m_calibrator;
    double m_low[3], m_high[3];
    // Zoom starts at 500, inside the travel of both tests that use this head. The calibrator
    // doesn't hear of this pose until an axis moves.
    double m_pose[3] = { 0, 0, 500 };
    double m_target[3] = { 0, 0, 0 };
    bool m_moving[3] = { false, false, false };
    QTimer m_timer;
};

QVariantList tableOf(const QVector<QPointF> &points)
{
    QVariantList table;
    // The outer QVariant keeps each point as a list of its own. A bare QVariantList would be
    // appended element by element, and the table would become a flat row of numbers.
    for (const QPointF &p : points)
        table.append(QVariant(QVariantList{ p.x(), p.y() }));
    return table;
}

} // namespace

class TestFOVCalibrator : public QObject
{
    Q_OBJECT

private slots:
    void limitSearch();
    void limitsWhileNothingRuns();
    void knownRangesStartAtOnce();
    void refusedStarts_data();
    void refusedStarts();
    void reportsThatAreNotNumbers();
    void captureRefusesNonPictures_data();
    void captureRefusesNonPictures();

    void panSpeed_data();
    void panSpeed();
    void zoomSpeed_data();
    void zoomSpeed();
    void speedReports_data();
    void speedReports();
    void nearestPointReplaced();
    void lensTermsFromChessboard();

    void closedLoop_data();
    void closedLoop();
    void stopHaltsTheHead_data();
    void stopHaltsTheHead();
};

// The limits are where each axis stopped short of a target beyond its
// travel; the calibrator returns to where the head stood, then reports.
void TestFOVCalibrator::limitSearch()
{
    FOVCalibrator calibrator;
    // Three report intervals of the scripted head, so the normal 20 ms gap between two reports is
    // well within it.
    calibrator.setSettleTime(60);
    // The two ends of an axis differ in size and the axes differ from each other, so a mix-up of
    // ends, signs or axes cannot pass the comparisons below.
    ScriptedHead head(&calibrator, -150, 160, -20, 25, 100, 9000);
    calibrator.setFreeDPanAngle(30);
    calibrator.setFreeDTiltAngle(-5);
    // A spy records only what is emitted after it was made, so all three must stand before the
    // search starts.
    QSignalSpy limits(&calibrator, &FOVCalibrator::cameraLimitsFound);
    QSignalSpy progress(&calibrator, &FOVCalibrator::calibrationProgressChanged);
    QSignalSpy status(&calibrator, &FOVCalibrator::calibrationStatusRequested);

    calibrator.flushProgress();
    calibrator.findCameraLimits();
    QVERIFY(calibrator.isRunning());
    QVERIFY(limits.wait(20000));
    const QVariantMap found = limits.first().first().toMap();
    QCOMPARE(found.value("minPan").toDouble(), -150.0);
    QCOMPARE(found.value("maxPan").toDouble(), 160.0);
    QCOMPARE(found.value("minTilt").toDouble(), -20.0);
    QCOMPARE(found.value("maxTilt").toDouble(), 25.0);
    QCOMPARE(found.value("minZoom").toDouble(), 100.0);
    QCOMPARE(found.value("maxZoom").toDouble(), 9000.0);
    // Back where it started: the scripted head started at pan 0, tilt 0
    // and was told 30 and -5.
    QCOMPARE(head.at(0), 30.0);
    QCOMPARE(head.at(1), -5.0);
    QVERIFY(!head.moving());
    // Progress grows within the limit stage and never passes its share.
    QVERIFY(progress.count() >= 3);
    QStringList values;
    for (const QList<QVariant> &p : progress)
        values << p.first().toString();
    // Equal neighbours are allowed; only a step back fails, and then the whole series is printed.
    for (int i = 1; i < progress.count(); ++i)
        QVERIFY2(progress.at(i).first().toDouble() >= progress.at(i - 1).first().toDouble(), qPrintable(values.join(' ')));
    // The limit search accounts for 0.15 of the whole progress, and its last report must reach
    // that share.
    QCOMPARE(progress.last().first().toDouble(), 0.15);
    QStringList texts;
    for (const QList<QVariant> &s : status)
        texts << s.first().toString();
    QVERIFY2(texts.contains("Searching the zoom limits"), qPrintable(texts.join(" | ")));
    // Still running: the answer to the limits decides what comes next.
    QVERIFY(calibrator.isRunning());
    // The test gives the answer that CalibrationDriver gives in limitsWhileNothingRuns; without it
    // the run would stay open.
    calibrator.onCalibrationCompleted();
    QVERIFY(!calibrator.isRunning());
}

void TestFOVCalibrator::limitsWhileNothingRuns()
{
    FOVCalibrator calibrator;
    calibrator.setSettleTime(40);
    // A short travel keeps the search quick: from 0 either pan end is two reports away, and zoom
    // gets from any place to either end in one.
    ScriptedHead head(&calibrator, -10, 10, -10, 10, 0, 700);
    calibrator.setFreeDPanAngle(1);
    calibrator.setFreeDTiltAngle(1);
    // No PTZControl is passed: the scripted head obeys the calibrator's signals directly, and the
    // driver is here only to answer the limits.
    CalibrationDriver driver(&calibrator, new TrackingVideoCapture(&calibrator), nullptr);
    QSignalSpy limits(&calibrator, &FOVCalibrator::cameraLimitsFound);
    QSignalSpy completed(&calibrator, &FOVCalibrator::calibrationCompleted);
    // The driver has not started: limits found now are answered with
    // onCalibrationCompleted, which ends the calibrator's run quietly.
    calibrator.findCameraLimits();
    QVERIFY(limits.wait(20000));
    QVERIFY(!calibrator.isRunning());
    QCOMPARE(completed.count(), 0);
}

void TestFOVCalibrator::knownRangesStartAtOnce()
{
    FOVCalibrator calibrator;
    calibrator.setSettleTime(40);
    calibrator.setFreeDPanAngle(3);
    calibrator.setFreeDTiltAngle(1);
    // The head is said to stand at the narrow end of the table, so going to the widest zoom, 100,
    // is a real move.
    calibrator.setFreeDZoom(800);
    QSignalSpy pan(&calibrator, &FOVCalibrator::panPositionRequested);
    QSignalSpy zoom(&calibrator, &FOVCalibrator::zoomPositionRequested);
    QSignalSpy points(&calibrator, &FOVCalibrator::pointsCountChanged);
    // After the table come the zoom, pan and tilt ranges. As these are usable, the run can go
    // straight to the table.
    calibrator.startAlgorithm(tableOf(CalibrationDriver::defaultTable(100, 800)), QVector2D(100, 800),
                              QVector2D(-90, 90), QVector2D(-20, 20));
    // The run is under way but no zoom has been asked for yet: wait() below counts only signals
    // that arrive after it is called, so a request made inside startAlgorithm would make it time
    // out.
    QVERIFY(calibrator.isRunning());
    QCOMPARE(calibrator.pointsCount(), 8);
    // First the widest zoom of the table; no limit search (no target beyond
    // the head's travel).
    QVERIFY(zoom.wait(2000));
    QCOMPARE(zoom.first().first().toDouble(), 100.0);
    // Zoom comes before any pan. No head is connected here, so the request stays unanswered and
    // the run is ended by hand.
    QCOMPARE(pan.count(), 0);
    calibrator.stopAlgorithm();
    QVERIFY(!calibrator.isRunning());
}

void TestFOVCalibrator::refusedStarts_data()
{
    QTest::addColumn<QVariant>("table");
    QTest::addColumn<QVector2D>("panRange");
    QTest::addColumn<QString>("reason");
    // A good table for the rows whose pan range is at fault, so that one thing is wrong in each
    // row and the reason is certain.
    const QVariant table = tableOf(CalibrationDriver::defaultTable());
    QTest::newRow("empty table") << QVariant(QVariantList()) << QVector2D(-90, 90)
                                 << "the zoom table has no points";
    // The list isn't empty, but its entries are plain numbers; none can be read as a pair, so it
    // counts as a table without points.
    QTest::newRow("points that are not pairs") << QVariant(QVariantList{ 1, 2, 3 }) << QVector2D(-90, 90)
                                               << "the zoom table has no points";
    // A range half a degree wide is treated like an unknown one, with the same reason as NaN.
    QTest::newRow("narrow pan range") << table << QVector2D(0, 0.5)
                                      << "the head's pan and tilt ranges are not known";
    QTest::newRow("pan range not a number") << table << QVector2D(qQNaN(), 10)
                                            << "the head's pan and tilt ranges are not known";
}

void TestFOVCalibrator::refusedStarts()
{
    QFETCH(QVariant, table);
    QFETCH(QVector2D, panRange);
    QFETCH(QString, reason);
    FOVCalibrator calibrator;
    QSignalSpy failed(&calibrator, &FOVCalibrator::calibrationFailed);
    QSignalSpy stop(&calibrator, &FOVCalibrator::stopCameraMovementRequested);
    // The expected warning is a check as well: Qt Test fails a test whose ignored message never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("FOVCalibrator: calibration failed: " + reason));
    // The refusal happens within this call. No event loop runs before the counts are compared, so
    // a failure that came later would be missed.
    calibrator.startAlgorithm(table, QVector2D(0, 16384), panRange, QVector2D(-20, 20));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), reason);
    // Even a start that is refused asks the head to stand still.
    QVERIFY(stop.count() >= 1);
    QVERIFY(!calibrator.isRunning());
    QCOMPARE(calibrator.status(), "Calibration failed: " + reason);
}

void TestFOVCalibrator::reportsThatAreNotNumbers()
{
    FOVCalibrator calibrator;
    calibrator.setSettleTime(40);
    // With the tilt known, the pan is the only angle missing, which fixes the reason expected
    // below.
    calibrator.setFreeDTiltAngle(0);
    QSignalSpy failed(&calibrator, &FOVCalibrator::calibrationFailed);
    // Expected twice, once for NaN and once for infinity.
    QTest::ignoreMessage(QtWarningMsg, "FOVCalibrator: ignored a pan report that is not a number");
    QTest::ignoreMessage(QtWarningMsg, "FOVCalibrator: ignored a pan report that is not a number");
    calibrator.setFreeDPanAngle(qQNaN());
    calibrator.setFreeDPanAngle(qInf());
    // Nothing was taken as a pan: a start has to find the pan first, and
    // with no head answering it gives up with a reason.
    QTest::ignoreMessage(QtWarningMsg, "FOVCalibrator: calibration failed: no pan reports from the head");
    calibrator.startAlgorithm(tableOf(CalibrationDriver::defaultTable()), QVector2D(0, 16384),
                              QVector2D(-90, 90), QVector2D(-20, 20));
    // Unlike the refusals above, this failure needs the event loop: the calibrator first gives the
    // head time to report.
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.first().first().toString(), QString("no pan reports from the head"));
}

void TestFOVCalibrator::captureRefusesNonPictures_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("warning");
    // The warning names the type that was passed. An empty QVariant has none, hence "nothing".
    QTest::newRow("nothing") << QVariant() << "nothing";
    QTest::newRow("text") << QVariant("picture.png") << "QString";
    // Holding a QImage is not enough: a null one and one of 8 x 8 pixels are both refused, under
    // the name of their type.
    QTest::newRow("null image") << QVariant::fromValue(QImage()) << "QImage";
    QTest::newRow("tiny image") << QVariant::fromValue(QImage(8, 8, QImage::Format_Grayscale8)) << "QImage";
}

void TestFOVCalibrator::captureRefusesNonPictures()
{
    QFETCH(QVariant, value);
    QFETCH(QString, warning);
    TrackingVideoCapture capture;
    QImage good(64, 48, QImage::Format_RGB32);
    good.fill(Qt::gray);
    // An accepted picture comes first, so the checks below can show that a refused one leaves the
    // count and the resolution alone.
    capture.updateImage(QVariant::fromValue(good));
    QCOMPARE(capture.imageCount(), 1);
    QSignalSpy updated(&capture, &TrackingVideoCapture::imageUpdated);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QString("TrackingVideoCapture: updateImage got no picture (%1); ignored").arg(warning)));
    capture.updateImage(value);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(capture.imageCount(), 1);
    QCOMPARE(capture.resolution(), QSize(64, 48));
}

// The driver's speed rules, as the module's calibration component has them;
// a zoom range without width or a zoom outside it stays within the speeds.
void TestFOVCalibrator::panSpeed_data()
{
    QTest::addColumn<QPointF>("zoomRange");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("pan");       // where the head is
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("given");     // NaN: no speed given
    QTest::addColumn<double>("velocity");
    // Without a given speed, the speed falls in a straight line from 0.3 at the wide end to 0.01
    // at the narrow end: half-way, 0.3 - 0.5 * 0.29 = 0.155.
    const QPointF range(0, 16384);
    QTest::newRow("widest") << range << 0.0 << 0.0 << 10.0 << qQNaN() << 0.3;
    QTest::newRow("middle") << range << 8192.0 << 0.0 << 10.0 << qQNaN() << 0.155;
    QTest::newRow("narrowest") << range << 16384.0 << 0.0 << 10.0 << qQNaN() << 0.01;
    QTest::newRow("backwards") << range << 16384.0 << 0.0 << -10.0 << qQNaN() << -0.01;
    // Of a given speed only the size counts, at most 1. The sign comes from where the target lies:
    // -0.4 becomes 0.4 for a target ahead and stays -0.4 for one behind.
    QTest::newRow("given 2.5 capped") << range << 0.0 << 0.0 << 10.0 << 2.5 << 1.0;
    QTest::newRow("given -0.4 towards the target") << range << 0.0 << 0.0 << 10.0 << -0.4 << 0.4;
    QTest::newRow("given -0.4, target behind") << range << 0.0 << 5.0 << 1.0 << -0.4 << -0.4;
    // A zoom outside the range counts as its nearer end. Carried on in a straight line, 30000
    // would give a negative speed and drive the head away from its target.
    QTest::newRow("zoom beyond the narrow end") << range << 30000.0 << 0.0 << 10.0 << qQNaN() << 0.01;
    QTest::newRow("zoom below the wide end") << range << -5000.0 << 0.0 << 10.0 << qQNaN() << 0.3;
    // The share of the range would be a division by zero here; the wide end's speed is expected,
    // as for a zoom that is NaN.
    QTest::newRow("range without width") << QPointF(4000, 4000) << 4000.0 << 0.0 << 10.0 << qQNaN() << 0.3;
    QTest::newRow("zoom not a number") << range << qQNaN() << 0.0 << 10.0 << qQNaN() << 0.3;
}

void TestFOVCalibrator::panSpeed()
{
    QFETCH(QPointF, zoomRange);
    QFETCH(double, zoom);
    QFETCH(double, pan);
    QFETCH(double, target);
    QFETCH(double, given);
    QFETCH(double, velocity);
    FOVCalibrator calibrator;
    PTZControl control;
    CalibrationDriver driver(&calibrator, new TrackingVideoCapture(&calibrator), &control);
    driver.record.zoomRange = zoomRange;
    driver.ptzZ = zoom;
    driver.ptzPan = pan;
    // Tilt gets the same position, target and given speed as pan, so each row tests both axes
    // against one expected value.
    driver.ptzTilt = pan;
    driver.setPan(target, given);
    QVERIFY(std::abs(control.panVelocity() - velocity) < 1e-9);
    QCOMPARE(driver.targetPanVelocity, control.panVelocity());
    driver.setTilt(target, given);
    QVERIFY(std::abs(control.tiltVelocity() - velocity) < 1e-9);
    driver.stopPan();
    driver.stopTilt();
    QCOMPARE(control.panVelocity(), 0.0);
    QCOMPARE(control.tiltVelocity(), 0.0);
    // Stopping also clears the target; NaN stands for having none.
    QVERIFY(std::isnan(driver.targetPan));
}

void TestFOVCalibrator::zoomSpeed_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("velocity");
    // These speeds are 0.04 times the root of the distance, but at least 0.05. Distance 1 gives
    // 0.04, raised to 0.05; 100 gives 0.4; 16384 gives 0.04 * 128 = 5.12, so zoom isn't held to 1
    // as pan and tilt are.
    QTest::newRow("distance 1: the floor") << 1000.0 << 1001.0 << 0.05;
    QTest::newRow("distance 100") << 1000.0 << 1100.0 << 0.4;
    QTest::newRow("distance 100 down") << 1000.0 << 900.0 << -0.4;
    QTest::newRow("distance 16384") << 0.0 << 16384.0 << 5.12;
    QTest::newRow("target not a number: stops") << 1000.0 << qQNaN() << 0.0;
}

void TestFOVCalibrator::zoomSpeed()
{
    QFETCH(double, zoom);
    QFETCH(double, target);
    QFETCH(double, velocity);
    FOVCalibrator calibrator;
    PTZControl control;
    // A zoom already in motion, so that the 0 in the row with a NaN target shows a real stop and
    // not an untouched control.
    control.setZoomVelocity(0.7);
    CalibrationDriver driver(&calibrator, new TrackingVideoCapture(&calibrator), &control);
    driver.ptzZ = zoom;
    driver.setZoom(target);
    QVERIFY2(std::abs(control.zoomVelocity() - velocity) < 1e-9, qPrintable(QString::number(control.zoomVelocity())));
}

void TestFOVCalibrator::speedReports_data()
{
    QTest::addColumn<bool>("precision"); // else the minimum speed
    QTest::addColumn<double>("panValue");
    QTest::addColumn<double>("tiltValue");
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<bool>("warns");
    // The base speed is 0.1 divided by the reported step, at most 1: 0.1 / 0.05 = 2 is cut to 1,
    // and 0.1 / 0.5 gives 0.2.
    QTest::newRow("precision 0.05 and 0.5") << true << 0.05 << 0.5 << 1.0 << 0.2 << false;
    // A report is taken or refused as a pair: the tilt value 0.5 is good, yet both axes keep their
    // starting 0.3 because the pan value isn't.
    QTest::newRow("precision 0") << true << 0.0 << 0.5 << 0.3 << 0.3 << true;
    QTest::newRow("precision negative") << true << -0.1 << 0.5 << 0.3 << 0.3 << true;
    QTest::newRow("precision not a number") << true << qQNaN() << 0.5 << 0.3 << 0.3 << true;
    // A minimum speed is used as reported but not below 0.005, so 0.001 is raised and 0.02 passes
    // unchanged.
    QTest::newRow("minimum 0.001 and 0.02") << false << 0.001 << 0.02 << 0.005 << 0.02 << false;
    QTest::newRow("minimum infinite") << false << qInf() << 0.02 << 0.01 << 0.01 << true;
    QTest::newRow("minimum 0") << false << 0.02 << 0.0 << 0.01 << 0.01 << true;
}

void TestFOVCalibrator::speedReports()
{
    QFETCH(bool, precision);
    QFETCH(double, panValue);
    QFETCH(double, tiltValue);
    QFETCH(double, pan);
    QFETCH(double, tilt);
    QFETCH(bool, warns);
    FOVCalibrator calibrator;
    CalibrationDriver driver(&calibrator, new TrackingVideoCapture(&calibrator), nullptr);
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CalibrationDriver: ignored a "));
    if (precision) {
        // The test emits the calibrator's signal itself, so the driver's answer is tested without
        // running a calibration.
        emit calibrator.rotationPrecisionFound(panValue, tiltValue);
        QVERIFY(std::abs(driver.basePanVelocity - pan) < 1e-12);
        QVERIFY(std::abs(driver.baseTiltVelocity - tilt) < 1e-12);
    } else {
        emit calibrator.minRotationVelocityFound(panValue, tiltValue);
        QVERIFY(std::abs(driver.minPanVelocity - pan) < 1e-12);
        QVERIFY(std::abs(driver.minTiltVelocity - tilt) < 1e-12);
    }
}

void TestFOVCalibrator::nearestPointReplaced()
{
    FOVCalibrator calibrator;
    CalibrationDriver driver(&calibrator, new TrackingVideoCapture(&calibrator), nullptr);
    // The default table's points lie 16384 / 7, about 2341, apart, so 5000 is nearest to index 2
    // at about 4681. The last six arguments are the lens terms, with k2 second among them.
    emit calibrator.zoomPointCalibrated(5000, 23.1, 0, 0, 0, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6);
    const QVector<QPointF> table = driver.table();
    QCOMPARE(table.size(), 8);
    QCOMPARE(table.at(2), QPointF(5000, 23.1));
    QCOMPARE(table.at(1).y(), 34.3);
    QCOMPARE(table.at(3).y(), 16.3);
    // The record holds only measured points, while the table still has all eight, seven of them
    // defaults.
    QCOMPARE(driver.record.fov, QVector<QPointF>{ QPointF(5000, 23.1) });
    QCOMPARE(driver.record.intrinsics.first().toMap().value("k2").toDouble(), 0.2);
}

// Where a chessboard is seen in at least three views, the lens terms are
// OpenCV's camera calibration of them; a picture without one gives none.
void TestFOVCalibrator::lensTermsFromChessboard()
{
    const cv::Size inner(9, 6);
    std::vector<std::vector<cv::Point2f>> views;
    // The views must differ in their slant: pictures of a flat board that are all parallel to the
    // sensor cannot settle the focal length.
    const double angles[][2] = { { 0, 0 }, { 25, 0 }, { 0, 30 }, { -20, -20 } };
    for (const auto &angle : angles) {
        std::vector<cv::Point2f> corners;
        QVERIFY(ImageAnalysis::findChessboard(chessboardView(angle[0], angle[1]), inner, &corners));
        QCOMPARE(int(corners.size()), 54);
        views.push_back(corners);
    }
    // Two views are one too few and must be refused, even though both chessboards were found.
    const ImageAnalysis::LensTerms two = ImageAnalysis::calibrateLens({ views[0], views[1] }, inner, cv::Size(640, 480));
    QVERIFY(!two.ok);
    const ImageAnalysis::LensTerms lens = ImageAnalysis::calibrateLens(views, inner, cv::Size(640, 480));
    QVERIFY(lens.ok);
    QCOMPARE(lens.views, 4);
    // The allowance is 2 % of the true focal length of 800.
    QVERIFY2(std::abs(lens.fx - 800) < 16 && std::abs(lens.fy - 800) < 16,
             qPrintable(QString("fx %1 fy %2").arg(lens.fx).arg(lens.fy)));
    QVERIFY2(std::abs(lens.cx - 319.5) < 10 && std::abs(lens.cy - 239.5) < 10,
             qPrintable(QString("cx %1 cy %2").arg(lens.cx).arg(lens.cy)));
    // The pictures were drawn without distortion, so k1 must stay near 0, and the corners must fit
    // to within half a pixel.
    QVERIFY2(std::abs(lens.k1) < 0.1 && lens.rms < 0.5, qPrintable(QString("k1 %1 rms %2").arg(lens.k1).arg(lens.rms)));

    std::vector<cv::Point2f> none;
    QVERIFY(!ImageAnalysis::findChessboard(cv::Mat(480, 640, CV_8U, cv::Scalar(128)), inner, &none));
}

void TestFOVCalibrator::closedLoop_data()
{
    QTest::addColumn<bool>("distorted");
    QTest::newRow("pinhole lens") << false;
    QTest::newRow("lens with barrel distortion") << true;
}

// The whole calibration with the simulated head over loopback UDP, limit
// search included: every measured point is the simulated lens's field of
// view within 0.5 %, its distortion moves the picture's points to within
// 0.35 pixels of where the lens does (a pixel for a lens without a bend),
// and every speed asked of the head is a speed.
void TestFOVCalibrator::closedLoop()
{
    QFETCH(bool, distorted);
    CalibrationRig rig;
    QVERIFY2(rig.isListening(), qPrintable(rig.errorString()));
    SimulatedHead *head = rig.head();
    head->setLensDistortion(distorted);
    head->setDeadBand(0.03);
    head->setPan(25);
    head->setTilt(-1);
    head->setZoom(3000);
    CalibrationDriver *driver = rig.driver();
    FOVCalibrator *calibrator = rig.calibrator();

    QSignalSpy points(calibrator, &FOVCalibrator::zoomPointCalibrated);
    QSignalSpy completed(driver, &CalibrationDriver::completed);
    QSignalSpy failed(driver, &CalibrationDriver::failed);
    QSignalSpy panSpeeds(calibrator, &FOVCalibrator::panVelocityRequested);
    QSignalSpy tiltSpeeds(calibrator, &FOVCalibrator::tiltVelocityRequested);
    QSignalSpy resolution(calibrator, &FOVCalibrator::videoResolutionChanged);
    QTRY_VERIFY(rig.tracker()->reportCount() > 0);

    driver->start();
    QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty() || !failed.isEmpty(), 150000);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    QCOMPARE(calibrator->progress(), 1.0);
    QCOMPARE(calibrator->status(), QString("Calibration completed"));
    QVERIFY(!head->ptzControl()->isMoving());

    // The head's travel, to within one report's step at the search speed.
    QVERIFY(std::abs(driver->record.panRange.x() - -170) < 1e-3);
    QVERIFY(std::abs(driver->record.panRange.y() - 170) < 1e-3);
    QVERIFY(std::abs(driver->record.tiltRange.x() - -30) < 1e-3);
    QVERIFY(std::abs(driver->record.tiltRange.y() - 30) < 1e-3);
    QCOMPARE(driver->record.zoomRange, QPointF(0, 16384));
    QCOMPARE(head->ptzControl()->limits()->maxPanAngle(), driver->record.panRange.y());
    QCOMPARE(driver->record.resolution, QPointF(640, 360));
    QCOMPARE(resolution.count(), 1);
    // Slowest speed: the first tried above the dead band of 0.03. Precision:
    // 100 and 60 degrees a second at 50 reports a second give 2 and 1.2
    // degrees per report, so the base speeds 0.05 and 0.0833.
    QCOMPARE(driver->minPanVelocity, 0.04);
    QCOMPARE(driver->minTiltVelocity, 0.04);
    QVERIFY2(std::abs(driver->basePanVelocity - 0.05) < 0.005, qPrintable(QString::number(driver->basePanVelocity)));
    QVERIFY2(std::abs(driver->baseTiltVelocity - 0.0833) < 0.008, qPrintable(QString::number(driver->baseTiltVelocity)));

    QCOMPARE(points.count(), 8);
    const QVector<QPointF> table = driver->table();
    QCOMPARE(table.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const double zoom = points.at(i).at(0).toInt();
        const double fov = points.at(i).at(1).toDouble();
        const double truth = head->fieldOfView(zoom);
        QVERIFY2(std::abs(fov - truth) / truth < 0.005,
                 qPrintable(QString("zoom %1: measured %2, lens %3").arg(zoom).arg(fov).arg(truth)));
        // Measured near the table's point, which it replaced.
        QVERIFY2(std::abs(zoom - 16384.0 * i / 7) < 50, qPrintable(QString::number(zoom)));
        QCOMPARE(table.at(i), QPointF(zoom, fov));
        // No chessboard in the scene: the terms come from the features'
        // paths in the measuring pan. What counts is where they move the
        // picture's points: k1 and k2 trade against each other (a fit with
        // k2 10 % low and k1 a little high bends the picture alike), so the
        // fitted lens is held to the simulated one by the displacement it
        // gives every radius out to the picture's corner.
        double k1 = 0, k2 = 0;
        head->lensTerms(zoom, &k1, &k2);
        const double focal = points.at(i).at(2).toDouble();
        const double trueFocal = 180.0 / std::tan(truth * M_PI / 360.0);
        const double f1 = points.at(i).at(6).toDouble(), f2 = points.at(i).at(7).toDouble();
        auto displacement = [](double radius, double f, double a, double b) {
            const double r = radius / f;
            return radius * (a * r * r + b * r * r * r * r);
        };
        double largest = 0, error = 0;
        for (double radius = 0; radius <= std::hypot(320.0, 180.0); radius += 1.0) {
            const double lens = displacement(radius, trueFocal, k1, k2);
            largest = std::max(largest, std::abs(lens));
            error = std::max(error, std::abs(displacement(radius, focal, f1, f2) - lens));
        }
        const QString terms = QString("zoom %1: k1 %2 (lens %3), k2 %4 (lens %5), displacement off by %6 px of %7")
                                  .arg(zoom).arg(f1).arg(k1).arg(f2).arg(k2).arg(error, 0, 'f', 3)
                                  .arg(largest, 0, 'f', 2);
        qInfo().noquote() << terms << "rms" << points.at(i).at(11).toDouble();
        if (distorted) {
            // Within 0.35 pixels of the 640 x 360 picture at every radius,
            // under 2 % of the 19.8 pixels the lens moves the corner by
            // (0.01 to 0.19 seen; k2 10 % off with k1 right is 0.54).
            QVERIFY2(error <= 0.35, qPrintable(terms));
            QVERIFY2((f1 < 0) == (k1 < 0) && (f2 < 0) == (k2 < 0), qPrintable(terms));
        } else {
            // A lens without a bend gives the fit nothing to hold its terms
            // by out at the corners, where the pan's features do not reach
            // at the widest zoom: up to 0.41 pixels of bend there seen, and
            // held to a pixel (the terms alone were held to a bend of about
            // 3 pixels at the corner before).
            QVERIFY2(error <= 1.0, qPrintable(terms));
        }
        QCOMPARE(points.at(i).at(8).toDouble(), 0.0);  // p1
        QCOMPARE(points.at(i).at(9).toDouble(), 0.0);  // p2
        QVERIFY(points.at(i).at(11).toDouble() < 0.5); // rms, pixels
    }
    for (const QSignalSpy *spy : { &panSpeeds, &tiltSpeeds }) {
        QVERIFY(spy->count() > 0);
        for (const QList<QVariant> &args : *spy) {
            const double v = args.first().toDouble();
            QVERIFY2(std::isfinite(v) && v > 0 && v <= 1.0, qPrintable(QString::number(v)));
        }
    }
}

void TestFOVCalibrator::stopHaltsTheHead_data()
{
    QTest::addColumn<bool>("byDriver"); // else the calibrator's stopAlgorithm
    QTest::newRow("driver stop") << true;
    QTest::newRow("calibrator stop") << false;
}

// Stopped while it runs to a limit, the head stands still from the next
// report on: every velocity is 0 at once, and the reports that follow all
// carry the pose it had when stopped.
void TestFOVCalibrator::stopHaltsTheHead()
{
    QFETCH(bool, byDriver);
    CalibrationRig rig;
    QVERIFY2(rig.isListening(), qPrintable(rig.errorString()));
    SimulatedHead *head = rig.head();
    PTZControl *control = head->ptzControl();
    QTRY_VERIFY(rig.tracker()->reportCount() > 0);
    rig.driver()->start();
    // Full speed and a pan already past -10 show that the head is truly on its way to the limit
    // when it is stopped.
    QTRY_VERIFY(std::abs(control->panVelocity()) == 1.0 && head->pan() < -10);

    if (byDriver)
        rig.driver()->stop();
    else
        rig.calibrator()->stopAlgorithm();
    // Compared without a return to the event loop, so the velocities must have been set to 0
    // within the stop call itself.
    QCOMPARE(control->panVelocity(), 0.0);
    QCOMPARE(control->tiltVelocity(), 0.0);
    QCOMPARE(control->zoomVelocity(), 0.0);
    const double stoppedAt = head->pan();
    const int reports = head->reportCount();
    // Five more reports give a head that still crept the time to show it.
    QTRY_VERIFY(head->reportCount() >= reports + 5);
    QCOMPARE(head->pan(), stoppedAt);
    // The tracker's angle arrives in steps of 1/32768 degree, so the true one is rounded likewise.
    // The last packet may still be on its way, hence the retry.
    QTRY_COMPARE(rig.tracker()->panPosition(), std::round(stoppedAt * 32768) / 32768);
    QVERIFY(!rig.calibrator()->isRunning());
}

// No window system is needed: QImage works with a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestFOVCalibrator)
#include "tst_fovcalibrator.moc"
