// The video delay measured in the closed loop: the simulated head's
// pictures lag its FreeD reports (over loopback UDP) by a known delay, and
// the measurement pans the head and finds it.
#include "CalibrationRig.h"
#include "DelayAnalysis.h"
#include "DelayMeasurement.h"
#include "PTZCamera.h"
#include "PTZControl.h"
#include "SimulatedHead.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

class TestDelayMeasurement : public QObject
{
    Q_OBJECT

private slots:
    void analysis_data();
    void analysis();
    void closedLoop_data();
    void closedLoop();
    void stillHeadFails();
};

// The fit alone, on a made-up pan: a triangle of pan angles reported every
// 20 ms (a report only when the pan changed, as a tracker gives them), and
// positions of the picture that follow it a known time later.
void TestDelayMeasurement::analysis_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<double>("framePeriod");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("heldUp");
    QTest::newRow("none, 50 Hz") << 0.0 << 20.0 << 30.0 << 0.0;
    QTest::newRow("37.3 ms, 59.94 Hz") << 37.3 << 1000.0 / 59.94 << -12.0 << 0.0;
    QTest::newRow("160 ms, 50 Hz, picture moving the other way") << 160.0 << 20.0 << -30.0 << 0.0;
    QTest::newRow("-15 ms: reports later than the video") << -15.0 << 20.0 << 8.0 << 0.0;
    // The receiver held up during a pan: the reports of that time are all
    // taken at its end, and so are the frames.
    QTest::newRow("80 ms, 50 Hz, held up 150 ms during a pan") << 80.0 << 20.0 << 30.0 << 150.0;
}

void TestDelayMeasurement::analysis()
{
    QFETCH(double, delay);
    QFETCH(double, framePeriod);
    QFETCH(double, scale);
    QFETCH(double, heldUp);
    const double heldFrom = 1400;
    auto taken = [heldUp, heldFrom](double t) {
        return t >= heldFrom && t < heldFrom + heldUp ? heldFrom + heldUp : t;
    };
    // Still for 300 ms, out for 600, back for 1200, out again, back; still.
    auto pan = [](double t) {
        const double knots[][2] = { { 0, 0 }, { 300, 0 }, { 900, 6 }, { 2100, -6 }, { 3300, 6 }, { 3900, 0 }, { 6000, 0 } };
        for (int i = 1; i < 7; ++i) {
            if (t <= knots[i][0]) {
                const double w = (t - knots[i - 1][0]) / (knots[i][0] - knots[i - 1][0]);
                return knots[i - 1][1] + (knots[i][1] - knots[i - 1][1]) * std::max(0.0, w);
            }
        }
        return 0.0;
    };
    std::vector<DelayAnalysis::Sample> reports;
    double last = 1e9;
    for (double t = 0; t <= 4500; t += 20) {
        if (pan(t) != last)
            reports.push_back({ taken(t), pan(t) });
        last = pan(t);
    }
    std::vector<DelayAnalysis::Sample> positions;
    std::vector<double> due, arrivals;
    for (double t = 0; t <= 4500; t += framePeriod) {
        positions.push_back({ t, 500 + scale * pan(t - delay) });
        due.push_back(t);
        arrivals.push_back(taken(t));
    }
    const auto busy = DelayAnalysis::heldUp(due, arrivals, 12.0);
    QCOMPARE(busy.size(), size_t(heldUp > 0 ? 1 : 0));
    const DelayAnalysis::Estimate estimate = DelayAnalysis::estimate(reports, positions, -40.0, 400.0, busy);
    QVERIFY2(estimate.ok, qPrintable(estimate.error));
    QVERIFY2(std::abs(estimate.delay - delay) < 0.1, qPrintable(QString::number(estimate.delay)));
    QVERIFY(estimate.confidence > 0.99);
    QVERIFY(std::abs(estimate.pixelsPerDegree - scale) < 0.01 * std::abs(scale));
}

void TestDelayMeasurement::closedLoop_data()
{
    QTest::addColumn<double>("delay");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("heldUp");
    for (double rate : { 50.0, 59.94 }) {
        for (double delay : { 0.0, 20.0, 40.0, 80.0, 160.0 })
            QTest::addRow("%g ms at %g Hz", delay, rate) << delay << rate << 0;
    }
    // The thread that takes the reports and the frames is held up three
    // times during the pans (as by a set loading): the reports that waited
    // in the socket and the frames taken late must not shift the delay.
    QTest::newRow("80 ms at 59.94 Hz, held up for 150 ms") << 80.0 << 59.94 << 150;
    QTest::newRow("20 ms at 50 Hz, held up for 60 ms") << 20.0 << 50.0 << 60;
}

// Within 2 ms of the head's delay, with 2 ms of jitter on its reports.
void TestDelayMeasurement::closedLoop()
{
    QFETCH(double, delay);
    QFETCH(double, rate);
    QFETCH(int, heldUp);
    CalibrationRig rig;
    QVERIFY2(rig.isListening(), qPrintable(rig.errorString()));
    SimulatedHead *head = rig.head();
    head->setFrameSize(QSize(320, 180));
    head->setFrameRate(rate);
    head->setVideoDelay(delay);
    head->setReportJitter(2.0);
    head->setPan(10.0);
    QSignalSpy reports(rig.tracker(), &PTZCamera::ptzUpdated);
    QVERIFY(reports.wait(2000));
    DelayMeasurement *measurement = rig.delayMeasurement();
    QSignalSpy measured(measurement, &DelayMeasurement::measured);
    QSignalSpy failed(measurement, &DelayMeasurement::failed);
    QSignalSpy ended(measurement, &DelayMeasurement::runningChanged);
    measurement->start();
    QVERIFY(measurement->isRunning());
    if (heldUp > 0) {
        // Before the first turn, at the second and during the third pan.
        for (int at : { 700, 1500, 2300 }) {
            QTimer::singleShot(at, measurement, [heldUp] {
                QElapsedTimer held;
                held.start();
                while (held.elapsed() < heldUp) {
                }
            });
        }
    }
    // A spy's wait runs the event loop throughout (QTRY_ and qWait sleep
    // between their looks, which would make the head's frames late).
    ended.clear();
    QVERIFY(ended.wait(20000));
    QVERIFY(!measurement->isRunning());
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    QCOMPARE(measured.count(), 1);
    const double found = measured.first().at(0).toDouble();
    qInfo("delay %g ms at %g Hz: measured %.2f ms (confidence %.4f)", delay, rate, found,
          measured.first().at(1).toDouble());
    QVERIFY2(std::abs(found - delay) <= 2.0, qPrintable(QString::number(found)));
    QVERIFY(measurement->confidence() > 0.95);
    // The head is stopped, near where it began (a pan that was held up
    // ran longer).
    QTRY_COMPARE(head->ptzControl()->panVelocity(), 0.0);
    if (heldUp == 0)
        QVERIFY(std::abs(head->pan() - 10.0) < 1.0);
}

// A head that does not turn (a control that goes nowhere) gives no delay.
void TestDelayMeasurement::stillHeadFails()
{
    CalibrationRig rig;
    QVERIFY2(rig.isListening(), qPrintable(rig.errorString()));
    SimulatedHead *head = rig.head();
    head->setFrameSize(QSize(320, 180));
    head->setReportJitter(2.0);
    head->setDeadBand(1.5); // no speed moves it
    DelayMeasurement *measurement = rig.delayMeasurement();
    QSignalSpy measured(measurement, &DelayMeasurement::measured);
    QSignalSpy failed(measurement, &DelayMeasurement::failed);
    measurement->start();
    QVERIFY(failed.wait(20000));
    QVERIFY(measured.isEmpty());
    QVERIFY2(failed.first().first().toString().contains("did not turn")
                 || failed.first().first().toString().contains("too few pan reports"),
             qPrintable(failed.first().first().toString()));
    QVERIFY(measurement->status().startsWith("Delay measurement failed: "));
}

QTEST_MAIN(TestDelayMeasurement)
#include "tst_delaymeasurement.moc"
