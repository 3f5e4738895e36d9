#include "CalibrationRig.h"

#include "CalibrationDriver.h"
#include "FOVCalibrator.h"
#include "PTZCamera.h"
#include "PTZConnection.h"
#include "SimulatedHead.h"
#include "TrackingVideoCapture.h"

#include <QUdpSocket>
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
