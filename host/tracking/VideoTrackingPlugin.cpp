#include "VideoTrackingPlugin.h"

#include "FOVCalibrator.h"
#include "SimulatedHead.h"
#include "SimulatedHeadView.h"
#include "TrackingVideoCapture.h"

#include <QtQml>

void VideoTrackingPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<TrackingVideoCapture>(uri, 1, 0, "TrackingVideoCapture");
    qmlRegisterType<FOVCalibrator>(uri, 1, 0, "FOVCalibrator");
    // Beyond the host's interface: a camera head for tests and demos.
    qmlRegisterType<SimulatedHead>(uri, 1, 0, "SimulatedHead");
    qmlRegisterType<SimulatedHeadView>(uri, 1, 0, "SimulatedHeadView");
}
