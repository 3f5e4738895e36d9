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
#include <QEventLoop>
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
    std::fflush(stdout);

    // A head whose lens distorts, calibrated with known ranges: at the
    // widest point, how far the set's grid points land from the simulated
    // camera's picture at 1920 x 1080 when drawn through the measured terms
    // (the warp) and through the measured field of view alone.
    CalibrationRig lensRig;
    SimulatedHead *lensHead = lensRig.head();
    lensHead->setLensDistortion(true);
    lensHead->setPan(12.0);
    lensRig.driver()->record.panRange = QPointF(lensHead->panRange().x(), lensHead->panRange().y());
    lensRig.driver()->record.tiltRange = QPointF(lensHead->tiltRange().x(), lensHead->tiltRange().y());
    QList<QVariant> widest;
    QEventLoop loop;
    QObject::connect(lensRig.calibrator(), &FOVCalibrator::zoomPointCalibrated, &loop,
                     [&](int zoom, qreal fov, qreal, qreal, qreal, qreal, qreal k1, qreal k2, qreal p1, qreal p2) {
                         if (widest.isEmpty() || zoom < widest.at(0).toInt())
                             widest = { zoom, fov, k1, k2, p1, p2 };
                     });
    QObject::connect(lensRig.driver(), &CalibrationDriver::completed, &loop, &QEventLoop::quit);
    QObject::connect(lensRig.driver(), &CalibrationDriver::failed, &loop, [&](const QString &reason) {
        std::printf("lens calibration failed: %s\n", qPrintable(reason));
        exitCode = 1;
        loop.quit();
    });
    QTimer::singleShot(200, lensRig.driver(), &CalibrationDriver::start);
    loop.exec();
    if (widest.isEmpty())
        return 1;
    const double zoom = widest.at(0).toDouble();
    double trueK1 = 0, trueK2 = 0;
    lensHead->lensTerms(zoom, &trueK1, &trueK2);
    const double deg = 3.14159265358979323846 / 180.0;
    const double trueF = 540.0 / std::tan(lensHead->fieldOfView(zoom) * deg / 2);
    const double f = 540.0 / std::tan(widest.at(1).toDouble() * deg / 2);
    const double k1 = widest.at(2).toDouble(), k2 = widest.at(3).toDouble();
    const double p1 = widest.at(4).toDouble(), p2 = widest.at(5).toDouble();
    // OpenCV's model: where a lens with these terms draws the ray (x, y, 1).
    auto draw = [](double x, double y, double focal, double a1, double a2, double t1, double t2) {
        const double r2 = x * x + y * y, radial = 1 + a1 * r2 + a2 * r2 * r2;
        return QPointF(focal * (x * radial + 2 * t1 * x * y + t2 * (r2 + 2 * x * x)),
                       focal * (y * radial + t1 * (r2 + 2 * y * y) + 2 * t2 * x * y));
    };
    double withWarp = 0, withoutWarp = 0;
    for (int row = 0; row <= 1080; row += 60) {
        for (int column = 0; column <= 1920; column += 60) {
            // The ray the simulated camera shows at this pixel.
            const QPointF pixel(column - 959.5, row - 539.5);
            double x = pixel.x() / trueF, y = pixel.y() / trueF;
            for (int i = 0; i < 50; ++i) {
                const double r2 = x * x + y * y, radial = 1 + trueK1 * r2 + trueK2 * r2 * r2;
                x = pixel.x() / trueF / radial;
                y = pixel.y() / trueF / radial;
            }
            const QPointF warped = draw(x, y, f, k1, k2, p1, p2);
            const QPointF pinhole = draw(x, y, f, 0, 0, 0, 0);
            withWarp = std::max(withWarp, std::hypot(warped.x() - pixel.x(), warped.y() - pixel.y()));
            withoutWarp = std::max(withoutWarp, std::hypot(pinhole.x() - pixel.x(), pinhole.y() - pixel.y()));
        }
    }
    std::printf("\nlens with distortion, widest point (zoom %.0f): measured k1 %.4f k2 %.4f (lens %.4f %.4f)\n", zoom,
                k1, k2, trueK1, trueK2);
    std::printf("largest grid error with the warp: %.3f px (target: 0.5 px at 1920x1080)\n", withWarp);
    std::printf("largest grid error without the warp: %.3f px\n", withoutWarp);
    return exitCode;
}
