#ifndef KINOSET_CALIBRATIONRIG_H
#define KINOSET_CALIBRATIONRIG_H

#include <QObject>

class CalibrationDriver;
class DelayMeasurement;
class FOVCalibrator;
class PTZCamera;
class SimulatedHead;
class TrackingVideoCapture;

// The whole closed loop in one object, for the tests, the benchmark and the
// demo: a simulated head sends FreeD reports over loopback UDP to a tracker
// (PTZCamera), whose pose a driver passes to a calibrator; the calibrator's
// requests drive the head's control, and its picture requests are answered
// with the first of the head's frames that shows its present pose.
class CalibrationRig : public QObject
{
    Q_OBJECT

public:
    explicit CalibrationRig(QObject *parent = nullptr);

    // One delay measurement in a rig of its own: the head's pictures lag
    // its reports by `delay` ms at `frameRate`, with `jitter` ms on its
    // reports. Runs an event loop until the measurement ends; returns the
    // measured delay in ms, or NaN with `error` set.
    static double measureHeadDelay(double delay, double frameRate, double jitter, double *confidence,
                                   QString *error);

    // False (with errorString) when the tracker could not listen.
    bool isListening() const;
    QString errorString() const;

    SimulatedHead *head() const { return m_head; }
    PTZCamera *tracker() const { return m_tracker; }
    TrackingVideoCapture *capture() const { return m_capture; }
    FOVCalibrator *calibrator() const { return m_calibrator; }
    CalibrationDriver *driver() const { return m_driver; }
    // Measures the head's video delay: given every pan report and every
    // frame, its pans drive the head.
    DelayMeasurement *delayMeasurement() const { return m_delay; }

private:
    void answerPicture();

    SimulatedHead *m_head;
    PTZCamera *m_tracker;
    TrackingVideoCapture *m_capture;
    FOVCalibrator *m_calibrator;
    CalibrationDriver *m_driver;
    DelayMeasurement *m_delay;
    bool m_pictureWanted = false;
};

#endif // KINOSET_CALIBRATIONRIG_H
