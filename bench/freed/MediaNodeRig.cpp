/*
 * Loads a small QML document with a scene, an input and a media node, and runs the event loop in
 * the constructor until the scene is ready. The other methods then reach the node through its
 * properties and two JavaScript functions looked up once. After a failed construction the object
 * pointers may be null, so error() has to be checked before anything else is called.
 */
#include "MediaNodeRig.h"

#include "HostServices.h"
#include "PTZCamera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QUdpSocket>

static const char *const Document = R"(
import QtQuick 2.11
import Scene3D 1.0
import HostInputs 1.0
import Kinoset 1.0

Item {
    property int port: 0
    property int delay: 0
    property url sceneSource
    readonly property Scene __kinosetScene: scene
    readonly property bool ready: scene.status === Scene.Ready
    readonly property bool failed: scene.status === Scene.Error
    property alias media: media
    property alias input: input

    Scene {
        id: scene
        source: sceneSource
        // As the studio's scene answers it.
        function findNode(name) { return scene.nodes.find(name) }
    }
    Input { id: input; ptzControl.enabled: true }
    InputUserData {
        id: userData
        input: input
        trackerSettings.enabled: true
        trackerSettings.port: port
        trackerSettings.delay: delay
    }
    MediaNode { id: media; nodeName: "Rig"; userData: ready ? userData : null }
}
)";

MediaNodeRig::MediaNodeRig(int delayMs, const QString &scenePath)
{
    m_engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&m_engine);
    QQmlComponent component(&m_engine);
    component.setData(Document, QUrl(QStringLiteral("file:///bench/MediaNodeRig.qml")));
    QUdpSocket probe;
    // Port 0 lets the system pick a free port; the probe is closed again so that the tracker can
    // bind that number.
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    const int port = probe.localPort();
    probe.close();
    m_port = port;
    // Values set between beginCreate() and completeCreate() are in place before the document's
    // completion handlers run.
    m_root = component.beginCreate(m_engine.rootContext());
    if (!m_root) {
        m_error = component.errorString();
        return;
    }
    m_root->setProperty("port", port);
    m_root->setProperty("delay", delayMs);
    m_root->setProperty("sceneSource", QUrl::fromLocalFile(scenePath));
    component.completeCreate();
    QElapsedTimer waiting;
    waiting.start();
    // Loading needs a running event loop. The wait ends on ready, on failure or after 30 s, and
    // the last two share one error text.
    while (!m_root->property("ready").toBool() && !m_root->property("failed").toBool() && waiting.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!m_root->property("ready").toBool()) {
        m_error = QStringLiteral("the scene %1 did not load").arg(scenePath);
        return;
    }
    m_media = m_root->property("media").value<QObject *>();
    QObject *input = m_root->property("input").value<QObject *>();
    m_visualContent = input ? input->property("visualContent").value<QObject *>() : nullptr;
    m_tracker = m_media ? qobject_cast<PTZCamera *>(m_media->property("_tracker").value<QObject *>()) : nullptr;
    if (!m_media || !m_visualContent || !m_tracker || !m_media->property("trackerEnabled").toBool()
        || !m_media->property("node").value<QObject *>()) {
        m_error = QStringLiteral("the media node does not track");
        return;
    }
    m_mediaValue = m_engine.newQObject(m_media);
    // newQObject() can leave an object to the engine's garbage collector. CppOwnership keeps the
    // node with the document, whose deletion frees it.
    QQmlEngine::setObjectOwnership(m_media, QQmlEngine::CppOwnership);
    m_pushFn = m_mediaValue.property(QStringLiteral("ptzPush"));
    m_pullFn = m_mediaValue.property(QStringLiteral("ptzPull"));
}

MediaNodeRig::~MediaNodeRig()
{
    // Runs before the members are destroyed, so the document goes while its engine still exists.
    // The QJSValue members are declared after m_engine and so are released before it too.
    delete m_root;
}

void MediaNodeRig::frame()
{
    // The time has to differ on each call, as it is the property's change that makes the node
    // pull.
    m_frameTime += 20;
    m_visualContent->setProperty("frameTime", m_frameTime);
}

void MediaNodeRig::push()
{
    // Passes the node as the function's this object; the tracker and its signal are bypassed.
    m_pushFn.callWithInstance(m_mediaValue);
}

void MediaNodeRig::pull()
{
    m_pullFn.callWithInstance(m_mediaValue);
}

void MediaNodeRig::setActive(bool on)
{
    m_media->setProperty("activeFreed", on);
}

void MediaNodeRig::setPeriod(int ms)
{
    m_media->setProperty("ptzPeriod", ms);
}

qint64 MediaNodeRig::cntPush() const
{
    return m_media->property("cntPush").toLongLong();
}

qint64 MediaNodeRig::cntPull() const
{
    return m_media->property("cntPull").toLongLong();
}

int MediaNodeRig::queueLength() const
{
    // Reads ptzFifo afresh on each call, so the length stays right even if the node puts a new
    // array in its place.
    return m_mediaValue.property(QStringLiteral("ptzFifo")).property(QStringLiteral("length")).toInt();
}

int MediaNodeRig::count() const
{
    return m_media->property("ptzCount").toInt();
}
