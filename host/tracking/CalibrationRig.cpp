#include "CalibrationRig.h"

#include "CalibrationDriver.h"
#include "DelayMeasurement.h"
#include "FOVCalibrator.h"
#include "PTZControl.h"
#include "PTZCamera.h"
#include "PTZConnection.h"
#include "SimulatedHead.h"
#include "TrackingVideoCapture.h"

#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>
#include <limits>
#include <QVariant>

namespace {

// A UDP port of 127.0.0.1 that is free now.
quint16 freePort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.localPort();
}

} // namespace

CalibrationRig::CalibrationRig(QObject *parent)
    : QObject(parent)
    , m_head(new SimulatedHead(this))
    , m_tracker(new PTZCamera(this))
    , m_capture(new TrackingVideoCapture(this))
    , m_calibrator(new FOVCalibrator(this))
    , m_driver(new CalibrationDriver(m_calibrator, m_capture, m_head->ptzControl(), this))
    , m_delay(new DelayMeasurement(this))
{
    const quint16 port = freePort();
    m_tracker->connection()->setAddress(QStringLiteral("127.0.0.1:%1").arg(port));
    m_head->setAddress(QStringLiteral("127.0.0.1:%1").arg(port));
    m_driver->follow(m_tracker);
    // A picture request is answered with the first of the head's frames
    // that shows where it stands. The head renders on a worker thread, so
    // on a loaded machine its latest frame can still show where it was when
    // the calibrator finds it at rest; a camera's video does not lag its
    // reports by more than a few frames.
    connect(m_capture, &TrackingVideoCapture::updateImageRequested, this, [this] {
        m_pictureWanted = true;
        answerPicture();
    });
    connect(m_head, &SimulatedHead::frameChanged, this, &CalibrationRig::answerPicture);
    // The delay measurement sees every report and every frame as they come,
    // the frames with their moment on the video's clock: a busy GUI thread
    // takes them late and in bursts, and their arrival alone would misplace
    // them.
    connect(m_tracker, &PTZCamera::ptzUpdated, m_delay, [this] { m_delay->addPanReport(m_tracker->panPosition()); });
    connect(m_head, &SimulatedHead::frameChanged, m_delay, [this] {
        if (m_delay->isRunning())
            m_delay->addFrame(QVariant::fromValue(m_head->image()), m_head->videoTime());
    });
    connect(m_delay, &DelayMeasurement::panVelocityRequested, m_head->ptzControl(), &PTZControl::setPanVelocity);
}

void CalibrationRig::answerPicture()
{
    if (!m_pictureWanted || !m_head->showsPresentPose())
        return;
    m_pictureWanted = false;
    m_capture->updateImage(QVariant::fromValue(m_head->image()));
}

bool CalibrationRig::isListening() const
{
    return m_tracker->isListening();
}

QString CalibrationRig::errorString() const
{
    return m_tracker->errorString();
}

double CalibrationRig::measureHeadDelay(double delay, double frameRate, double jitter, double *confidence,
                                        QString *error)
{
    CalibrationRig rig;
    if (!rig.isListening()) {
        *error = rig.errorString();
        return std::numeric_limits<double>::quiet_NaN();
    }
    rig.head()->setFrameSize(QSize(320, 180));
    rig.head()->setFrameRate(frameRate);
    rig.head()->setVideoDelay(delay);
    rig.head()->setReportJitter(jitter);
    double result = std::numeric_limits<double>::quiet_NaN();
    QEventLoop loop;
    connect(rig.m_delay, &DelayMeasurement::measured, &loop, [&](qreal found, qreal sure) {
        result = found;
        *confidence = sure;
        loop.quit();
    });
    connect(rig.m_delay, &DelayMeasurement::failed, &loop, [&](const QString &reason) {
        *error = reason;
        loop.quit();
    });
    // The first reports arrive before the pans begin.
    QTimer::singleShot(300, rig.m_delay, &DelayMeasurement::start);
    QTimer::singleShot(30000, &loop, [&] {
        *error = QStringLiteral("no result within 30 s");
        loop.quit();
    });
    loop.exec();
    return result;
}
