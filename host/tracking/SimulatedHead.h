#ifndef KINOSET_SIMULATEDHEAD_H
#define KINOSET_SIMULATEDHEAD_H

#include "TestSceneRenderer.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QVariantMap>
#include <QVector2D>

#include <deque>
#include <map>
#include <memory>

class PTZControl;
class QUdpSocket;

// A pan-tilt-zoom camera head that exists only in software: it follows the
// velocities of its ptzControl (within its own travel and the control's
// limits), sends FreeD D1 reports of its pose 50 times a second over UDP,
// and renders what its camera sees of a textured test scene through a lens
// whose field of view follows a known zoom curve (fieldOfView). See
// README.md.
class SimulatedHead : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PTZControl *ptzControl READ ptzControl CONSTANT FINAL)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged FINAL)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(qreal pan READ pan WRITE setPan NOTIFY poseChanged FINAL)
    Q_PROPERTY(qreal tilt READ tilt WRITE setTilt NOTIFY poseChanged FINAL)
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY poseChanged FINAL)
    Q_PROPERTY(QVector2D panRange READ panRange WRITE setPanRange NOTIFY rangesChanged FINAL)
    Q_PROPERTY(QVector2D tiltRange READ tiltRange WRITE setTiltRange NOTIFY rangesChanged FINAL)
    Q_PROPERTY(QVector2D zoomRange READ zoomRange WRITE setZoomRange NOTIFY rangesChanged FINAL)
    Q_PROPERTY(qreal panSpeed READ panSpeed WRITE setPanSpeed NOTIFY speedsChanged FINAL)
    Q_PROPERTY(qreal tiltSpeed READ tiltSpeed WRITE setTiltSpeed NOTIFY speedsChanged FINAL)
    Q_PROPERTY(qreal zoomSpeed READ zoomSpeed WRITE setZoomSpeed NOTIFY speedsChanged FINAL)
    Q_PROPERTY(qreal maxZoomRate READ maxZoomRate WRITE setMaxZoomRate NOTIFY speedsChanged FINAL)
    Q_PROPERTY(qreal deadBand READ deadBand WRITE setDeadBand NOTIFY speedsChanged FINAL)
    Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged FINAL)
    Q_PROPERTY(qreal frameRate READ frameRate WRITE setFrameRate NOTIFY frameRateChanged FINAL)
    Q_PROPERTY(qreal videoDelay READ videoDelay WRITE setVideoDelay NOTIFY delayChanged FINAL)
    Q_PROPERTY(qreal reportJitter READ reportJitter WRITE setReportJitter NOTIFY delayChanged FINAL)
    Q_PROPERTY(bool lensDistortion READ lensDistortion WRITE setLensDistortion NOTIFY lensDistortionChanged FINAL)
    Q_PROPERTY(QImage image READ image NOTIFY frameChanged FINAL)
    Q_PROPERTY(int frameTime READ frameTime NOTIFY frameChanged FINAL)
    Q_PROPERTY(int reportCount READ reportCount NOTIFY reportCountChanged FINAL)

public:
    explicit SimulatedHead(QObject *parent = nullptr);
    ~SimulatedHead() override;

    PTZControl *ptzControl() const { return m_control; }
    // Where the reports go: "host:port" or ":port" (127.0.0.1); IP literals
    // only. Empty sends nothing.
    QString address() const { return m_address; }
    void setAddress(const QString &address);
    // The head moves, reports and renders while running.
    bool isRunning() const { return m_running; }
    void setRunning(bool running);

    // The true pose (the reports carry it rounded to the wire's units).
    qreal pan() const { return m_pan; }
    void setPan(qreal pan);
    qreal tilt() const { return m_tilt; }
    void setTilt(qreal tilt);
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);
    // The head's own travel: degrees, and zoom units.
    QVector2D panRange() const { return m_panRange; }
    void setPanRange(const QVector2D &range);
    QVector2D tiltRange() const { return m_tiltRange; }
    void setTiltRange(const QVector2D &range);
    QVector2D zoomRange() const { return m_zoomRange; }
    void setZoomRange(const QVector2D &range);
    // Degrees per second at the speed 1.0; zoom units per second per unit of
    // zoomVelocity, and the fastest the zoom goes; the speed below which an
    // axis does not move at all (a real motor's dead band).
    qreal panSpeed() const { return m_panSpeed; }
    void setPanSpeed(qreal speed);
    qreal tiltSpeed() const { return m_tiltSpeed; }
    void setTiltSpeed(qreal speed);
    qreal zoomSpeed() const { return m_zoomSpeed; }
    void setZoomSpeed(qreal speed);
    qreal maxZoomRate() const { return m_maxZoomRate; }
    void setMaxZoomRate(qreal rate);
    qreal deadBand() const { return m_deadBand; }
    void setDeadBand(qreal band);
    QSize frameSize() const { return m_frameSize; }
    void setFrameSize(const QSize &size);
    qreal frameRate() const { return m_frameRate; }
    void setFrameRate(qreal rate);
    // How much later than the reports the picture shows a pose, in ms
    // (0 to 1000): whole frames, and the rest as a share of the frames that
    // hold the picture before them (a delay of half a frame holds every
    // other frame), so that on average the picture lags by exactly this.
    qreal videoDelay() const { return m_videoDelay; }
    void setVideoDelay(qreal ms);
    // Each report carries the pose of a moment up to this many ms (0 to 20)
    // before or after its regular one, at random, as a head's report clock
    // wanders.
    qreal reportJitter() const { return m_reportJitter; }
    void setReportJitter(qreal ms);
    // Whether the lens distorts (lensTerms); off by default.
    bool lensDistortion() const { return m_lensDistortion; }
    void setLensDistortion(bool on);
    // Its radial distortion at a zoom, as OpenCV's camera model has it (k1,
    // k2 in units of the focal length; p1 = p2 = 0): a barrel that bends a
    // line at the picture's corner by the same share of the picture at
    // every zoom (k1 = -0.12, k2 = 0.04 at the widest: 5.4 % of the
    // corner's distance at 16:9), so k1 grows with 1 / tan^2(fov / 2) and
    // k2 with its square. Zero while lensDistortion is off.
    Q_INVOKABLE QVariantMap lensTerms(qreal zoom) const;
    void lensTerms(double zoom, double *k1, double *k2) const;

    // While videoDelay or reportJitter is set, both the reports and the
    // pictures show the head as it was this long ago (ms), so that each
    // picture is rendered before it is due and comes out on its frame's
    // time, whatever the delay.
    static constexpr double TimedLatency = 100.0;

    // The latest picture (Grayscale8) and its number.
    QImage image() const { return m_image; }
    int frameTime() const { return m_frameTime; }
    // The latest picture's moment on the video's own clock (ms, as a
    // capture card stamps its frames): its frame's slot while the video is
    // timed, whenever it reaches a receiver; -1 otherwise.
    double videoTime() const;
    int reportCount() const { return m_reportCount; }
    // Whether the latest picture shows the present pose: false while the
    // head moves, and after it stops until the picture of where it stopped
    // has been rendered (which takes longer on a loaded machine).
    Q_INVOKABLE bool showsPresentPose() const;

    // The lens: the vertical field of view in degrees at a zoom value.
    // tan(fov / 2) = tan(20 deg) / 20^(t^1.3), t the zoom's place in
    // zoomRange from 0 (wide) to 1 (narrow): a 20 times zoom from 40 to
    // about 2.07 degrees.
    Q_INVOKABLE qreal fieldOfView(qreal zoom) const;
    // The picture at the present pose, rendered now on the calling thread.
    Q_INVOKABLE QImage renderNow() const;
    // The picture, as OffscreenItem.grabToImageGrayscale gives one.
    Q_INVOKABLE QVariant grabToImageGrayscale() const { return QVariant::fromValue(m_image); }

signals:
    void addressChanged();
    void runningChanged();
    void poseChanged();
    void rangesChanged();
    void speedsChanged();
    void frameSizeChanged();
    void frameRateChanged();
    void delayChanged();
    void lensDistortionChanged();
    void frameChanged();
    void reportCountChanged();
    // After each report is sent.
    void reported();

private:
    void step();
    void sendReport();
    void renderFrame();
    double clampAxis(double value, double low, double high) const;
    double effective(double velocity) const;
    bool isTimed() const { return m_videoDelay > 0 || m_reportJitter > 0; }
    struct Sample
    {
        double time, pan, tilt, zoom;
    };
    void recordPose();
    Sample poseAt(double time) const;
    double frameTimeOf(qint64 frame) const;
    double contentTimeOf(qint64 frame) const;
    void startTimedVideo();
    void timedFrame();
    void renderAhead();

    PTZControl *m_control = nullptr;
    QUdpSocket *m_socket = nullptr;
    QString m_address;
    QHostAddress m_host;
    quint16 m_port = 0;
    bool m_running = true;

    double m_pan = 0, m_tilt = 0, m_zoom = 0;
    QVector2D m_panRange = QVector2D(-170, 170);
    QVector2D m_tiltRange = QVector2D(-30, 30);
    QVector2D m_zoomRange = QVector2D(0, 16384);
    double m_panSpeed = 100, m_tiltSpeed = 60, m_zoomSpeed = 5000, m_maxZoomRate = 10000;
    double m_deadBand = 0.02;
    QSize m_frameSize = QSize(640, 360);
    double m_frameRate = 25;
    double m_videoDelay = 0;
    double m_reportJitter = 0;
    bool m_lensDistortion = false;

    QTimer m_stepTimer;
    QTimer m_frameTimer;
    QElapsedTimer m_clock;
    qint64 m_lastStep = 0;
    int m_reportCount = 0;

    std::shared_ptr<const TestSceneRenderer> m_renderer;
    QFutureWatcher<QImage> m_render;
    struct RenderedPose
    {
        double pan, tilt, fov;
        QSize size;
        double k1, k2;
        bool operator==(const RenderedPose &o) const
        {
            return pan == o.pan && tilt == o.tilt && fov == o.fov && size == o.size && k1 == o.k1 && k2 == o.k2;
        }
    };
    RenderedPose poseFor(double pan, double tilt, double zoom) const;
    RenderedPose m_rendered = { 0, 0, -1, QSize(), 0, 0 };
    RenderedPose m_rendering = { 0, 0, -1, QSize(), 0, 0 };
    QImage m_image;
    int m_frameTime = 0;

    // The timed video (videoDelay or reportJitter set): the poses of the
    // last seconds, frames due on a regular clock from m_videoStart, and
    // pictures rendered ahead of their frames.
    std::deque<Sample> m_history;
    QTimer m_timedTimer;
    double m_videoStart = 0;
    qint64 m_nextFrame = 0;     // the next frame to come out
    qint64 m_nextRender = 0;    // the next frame to render
    qint64 m_renderingFrame = -1;
    std::map<qint64, std::pair<QImage, RenderedPose>> m_ahead;
    quint32 m_jitterSeed = 12345;
};

#endif // KINOSET_SIMULATEDHEAD_H
