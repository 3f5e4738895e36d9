// kinoset-lens-calibration: calibrates the simulated camera head's lens in
// the closed loop (FreeD over loopback UDP, the tracker, the calibrator)
// and prints the zoom table it measured, in the calibration file's form,
// beside the simulated lens's own values.
//
//   kinoset-lens-calibration [--save FILE] [--known-ranges]
//   kinoset-lens-calibration --measure-delay [--head-delay MS] [--frame-rate HZ]
//
// --save FILE       also writes the table to FILE (the calibration file)
// --known-ranges    skips the limit search (the head's travel is given)
// --measure-delay   measures how long the head's video lags its reports
//                   instead (the head pans back and forth for 4 s); the
//                   head's own delay is --head-delay (default 80 ms), its
//                   frame rate --frame-rate (default 50), with 2 ms of
//                   jitter on its reports
#include "CalibrationDriver.h"
#include "CalibrationRig.h"
#include "FOVCalibrator.h"
#include "SimulatedHead.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

QString tableText(const QVector<QPointF> &table)
{
    QString text = QStringLiteral("{\n  \"fov\": [");
    for (int i = 0; i < table.size(); ++i) {
        text += QStringLiteral("\n    [%1,%2]").arg(table.at(i).x(), 0, 'f', 3).arg(table.at(i).y(), 0, 'f', 3);
        if (i + 1 < table.size())
            text += QLatin1Char(',');
    }
    text += QStringLiteral("\n  ]\n}");
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Calibrates the simulated camera head's lens and prints the zoom table.");
    parser.addHelpOption();
    const QCommandLineOption save("save", "Write the table to <file>.", "file");
    const QCommandLineOption known("known-ranges", "Skip the limit search.");
    const QCommandLineOption measureDelay("measure-delay", "Measure the video delay instead.");
    const QCommandLineOption headDelay("head-delay", "The simulated head's video delay (ms, default 80).", "ms", "80");
    const QCommandLineOption frameRate("frame-rate", "The simulated head's frame rate (default 50).", "hz", "50");
    parser.addOption(save);
    parser.addOption(known);
    parser.addOption(measureDelay);
    parser.addOption(headDelay);
    parser.addOption(frameRate);
    parser.process(app);

    if (parser.isSet(measureDelay)) {
        bool delayOk = false, rateOk = false;
        const double delay = parser.value(headDelay).toDouble(&delayOk);
        const double rate = parser.value(frameRate).toDouble(&rateOk);
        if (!delayOk || delay < 0 || delay > 1000 || !rateOk || rate < 1 || rate > 100) {
            std::fprintf(stderr, "kinoset-lens-calibration: --head-delay takes 0 to 1000 ms, --frame-rate 1 to 100 Hz\n");
            return 2;
        }
        double confidence = 0.0;
        QString error;
        const double found = CalibrationRig::measureHeadDelay(delay, rate, 2.0, &confidence, &error);
        if (!std::isfinite(found)) {
            std::fprintf(stderr, "kinoset-lens-calibration: delay measurement failed: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("Measured delay %.1f ms (confidence %.4f); the head's own is %.1f ms\n", found, confidence, delay);
        return 0;
    }

    CalibrationRig rig;
    if (!rig.isListening()) {
        std::fprintf(stderr, "kinoset-lens-calibration: %s\n", qPrintable(rig.errorString()));
        return 1;
    }
    SimulatedHead *head = rig.head();
    CalibrationDriver *driver = rig.driver();
    if (parser.isSet(known)) {
        driver->record.panRange = QPointF(head->panRange().x(), head->panRange().y());
        driver->record.tiltRange = QPointF(head->tiltRange().x(), head->tiltRange().y());
    }
    QObject::connect(rig.calibrator(), &FOVCalibrator::calibrationStatusRequested, [&](const QString &status) {
        std::printf("%3.0f %%  %s\n", rig.calibrator()->progress() * 100, qPrintable(status));
        std::fflush(stdout);
    });
    int exitCode = 0;
    QObject::connect(driver, &CalibrationDriver::failed, [&](const QString &) {
        exitCode = 1;
        app.quit();
    });
    QObject::connect(driver, &CalibrationDriver::completed, &app, &QCoreApplication::quit);
    QTimer::singleShot(200, driver, &CalibrationDriver::start);
    app.exec();
    if (exitCode != 0)
        return exitCode;

    const QVector<QPointF> table = driver->table();
    std::printf("\n%s\n\n     zoom   measured       lens\n", qPrintable(tableText(table)));
    for (const QPointF &point : table)
        std::printf("%9.0f %10.3f %10.3f\n", point.x(), point.y(), head->fieldOfView(point.x()));
    if (parser.isSet(save)) {
        QSaveFile file(parser.value(save));
        if (!file.open(QIODevice::WriteOnly) || file.write(tableText(table).toUtf8()) < 0 || !file.commit()) {
            std::fprintf(stderr, "kinoset-lens-calibration: can't write %s: %s\n", qPrintable(parser.value(save)),
                         qPrintable(file.errorString()));
            return 1;
        }
        std::printf("written to %s\n", qPrintable(parser.value(save)));
    }
    return 0;
}
