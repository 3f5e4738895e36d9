#ifndef KINOSET_DELAYMEASUREMENT_H
#define KINOSET_DELAYMEASUREMENT_H

#include "DelayAnalysis.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <opencv2/core.hpp>

#include <vector>

// Measures how long a camera's video lags its FreeD reports. It is given
// every pan report (addPanReport) and every video frame (addFrame) as they
// arrive, stamps them with its own clock, and pans the head back and forth
// itself through panVelocityRequested (or, with drive false, takes the
// operator's own pans for `duration` ms); then it fits the pictures' motion
// to the reported pan (DelayAnalysis) on a worker thread. See README.md.
class DelayMeasurement : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(bool drive READ drive WRITE setDrive NOTIFY settingsChanged FINAL)
    Q_PROPERTY(qreal panVelocity READ panVelocity WRITE setPanVelocity NOTIFY settingsChanged FINAL)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY settingsChanged FINAL)
    Q_PROPERTY(qreal delay READ delay NOTIFY measured FINAL)
    Q_PROPERTY(qreal confidence READ confidence NOTIFY measured FINAL)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(qreal progress READ progress NOTIFY statusChanged FINAL)

public:
    explicit DelayMeasurement(QObject *parent = nullptr);
    ~DelayMeasurement() override;

    bool isRunning() const { return m_running; }
    // Whether the measurement pans the head itself (default) or waits for
    // the operator's pans.
    bool drive() const { return m_drive; }
    void setDrive(bool drive);
    // The speed of its pans (0 to 1, default 0.2).
    qreal panVelocity() const { return m_panVelocity; }
    void setPanVelocity(qreal velocity);
    // How long it follows the operator's pans (ms, default 6000).
    int duration() const { return m_duration; }
    void setDuration(int ms);
    // The last result: ms the video lags the reports, and how sure (0 to 1).
    qreal delay() const { return m_delay; }
    qreal confidence() const { return m_confidence; }
    QString status() const { return m_status; }
    qreal progress() const { return m_progress; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Every pan report, in the tracker's degrees, and every video frame (a
    // QImage, as OffscreenItem.grabToImageGrayscale gives it), as they come.
    // frameTime: the frame's time on the video's own clock (ms, a media
    // node's frameTime), when there is one; the frames are then placed on
    // that clock instead of on the moments they arrived.
    Q_INVOKABLE void addPanReport(qreal pan);
    Q_INVOKABLE void addFrame(const QVariant &image, qreal frameTime = -1);

signals:
    void runningChanged();
    void settingsChanged();
    void statusChanged();
    void panVelocityRequested(qreal velocity);
    // The measurement came out: delay in ms, confidence 0 to 1.
    void measured(qreal delay, qreal confidence);
    // It gave up; the head has been stopped.
    void failed(const QString &reason);

private:
    double now() const { return m_clock.nsecsElapsed() / 1e6; }
    void nextSegment();
    void analyse();
    void finish(const DelayAnalysis::Estimate &estimate);
    void setStatus(const QString &status, double progress);

    bool m_running = false;
    bool m_drive = true;
    double m_panVelocity = 0.2;
    int m_duration = 6000;
    double m_delay = 0;
    double m_confidence = 0;
    QString m_status;
    double m_progress = 0;

    QElapsedTimer m_clock;
    QTimer m_segmentTimer;
    int m_segment = 0;
    int m_generation = 0;
    bool m_collecting = false;
    std::vector<DelayAnalysis::Sample> m_reports;
    std::vector<double> m_frameTimes;
    std::vector<double> m_videoTimes; // the video's clock; empty without one
    std::vector<cv::Mat> m_frames;
};

#endif // KINOSET_DELAYMEASUREMENT_H
