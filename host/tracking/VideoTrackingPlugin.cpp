#include "VideoTrackingPlugin.h"

#include "DelayMeasurement.h"
#include "FOVCalibrator.h"
#include "SimulatedHead.h"
#include "SimulatedHeadView.h"
#include "TrackingVideoCapture.h"

#include <QtQml>

void VideoTrackingPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<TrackingVideoCapture>(uri, 1, 0, "TrackingVideoCapture");
    qmlRegisterType<FOVCalibrator>(uri, 1, 0, "FOVCalibrator");
    // Beyond the host's interface: the video delay's measurement, and a
    // camera head for tests and demos.
    qmlRegisterType<DelayMeasurement>(uri, 1, 0, "DelayMeasurement");
    qmlRegisterType<SimulatedHead>(uri, 1, 0, "SimulatedHead");
    qmlRegisterType<SimulatedHeadView>(uri, 1, 0, "SimulatedHeadView");
}
