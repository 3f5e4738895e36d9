// A whole calibration in the closed loop: a simulated head with a known
// lens, FreeD reports over loopback UDP, the tracker, the calibrator and
// the driver. Prints the wall time, the error of every point against the
// simulated lens, and the time the calibrator spends on the GUI thread per
// step. See README.md.
#include "CalibrationDriver.h"
#include "CalibrationRig.h"
#include "FOVCalibrator.h"
#include "SimulatedHead.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CalibrationRig rig;
    if (!rig.isListening()) {
        std::fprintf(stderr, "tracker not listening: %s\n", qPrintable(rig.errorString()));
        return 1;
    }
    SimulatedHead *head = rig.head();
    FOVCalibrator *calibrator = rig.calibrator();
    CalibrationDriver *driver = rig.driver();
    head->setPan(12.0);
    head->setTilt(2.0);

    QElapsedTimer wall;
    double largest = 0.0;
    int points = 0;
    int exitCode = 0;
    QObject::connect(driver, &CalibrationDriver::pointCalibrated, [&](int zoom, double fov) {
        const double truth = head->fieldOfView(zoom);
        const double error = std::abs(fov - truth) / truth * 100.0;
        largest = std::max(largest, error);
        ++points;
        std::printf("  zoom %6d  measured %8.4f deg  lens %8.4f deg  error %.3f %%\n", zoom, fov, truth, error);
        std::fflush(stdout);
    });
    QObject::connect(calibrator, &FOVCalibrator::calibrationStatusRequested, [&](const QString &status) {
        std::printf("[%6.1f s] %s\n", wall.elapsed() / 1000.0, qPrintable(status));
        std::fflush(stdout);
    });
    QObject::connect(driver, &CalibrationDriver::failed, [&](const QString &) {
        exitCode = 1;
        app.quit();
    });
    QObject::connect(driver, &CalibrationDriver::completed, &app, &QCoreApplication::quit);

    // Let the first reports arrive, then calibrate with the limit search.
    QTimer::singleShot(200, [&] {
        calibrator->resetStepStatistics();
        wall.start();
        driver->start();
    });
    app.exec();
    const FOVCalibrator::StepStatistics &stats = calibrator->stepStatistics();
    std::printf("\ncalibration of %d points: %.1f s wall time, largest error %.3f %% of the field of view\n",
                points, wall.elapsed() / 1000.0, largest);
    std::printf("GUI thread per calibrator step: %d steps, mean %.1f us, 99th percentile %.1f us, longest %.3f ms"
                " (target: every step under 4.167 ms, a quarter of a 60 Hz frame)\n",
                stats.count, stats.count ? stats.totalNs / 1000.0 / stats.count : 0.0,
                stats.percentileNs(0.99) / 1000.0, stats.longestNs / 1e6);
    if (exitCode != 0)
        return exitCode;

    // The video delay over the table of delays and frame rates, 2 ms of
    // jitter on the reports.
    std::printf("\nvideo delay, measured in the closed loop (2 ms of report jitter):\n");
    double largestDelayError = 0.0;
    for (double rate : { 50.0, 59.94 }) {
        for (double delay : { 0.0, 20.0, 40.0, 80.0, 160.0 }) {
            double confidence = 0.0;
            QString error;
            const double found = CalibrationRig::measureHeadDelay(delay, rate, 2.0, &confidence, &error);
            if (!std::isfinite(found)) {
                std::printf("  %6.2f Hz %5.0f ms: failed: %s\n", rate, delay, qPrintable(error));
                exitCode = 1;
                continue;
            }
            largestDelayError = std::max(largestDelayError, std::abs(found - delay));
            std::printf("  %6.2f Hz %5.0f ms: measured %7.2f ms (confidence %.4f)\n", rate, delay, found, confidence);
            std::fflush(stdout);
        }
    }
    std::printf("largest delay error: %.2f ms (target: 2 ms)\n", largestDelayError);
    return exitCode;
}
