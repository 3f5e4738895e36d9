#ifndef KINOSET_VIDEOTRACKINGPLUGIN_H
#define KINOSET_VIDEOTRACKINGPLUGIN_H

#include <QQmlExtensionPlugin>

// "VideoTracking 1.0": the calibrator's picture source, the field-of-view
// calibrator and, beyond the host's interface, a simulated camera head.
class VideoTrackingPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // KINOSET_VIDEOTRACKINGPLUGIN_H
