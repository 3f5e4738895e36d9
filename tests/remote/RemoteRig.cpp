#include "RemoteRig.h"

#include "HostServices.h"

#include <QDir>
#include <QFile>
#include <QJSValue>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

RemoteRig::RemoteRig()
{
    initAppResources();
}

RemoteRig::~RemoteRig()
{
    m_remote.reset();
    delete m_setView;
    m_window.reset();
}

bool RemoteRig::start(const RemoteServer::Config &config, QString *error, const QVariantList &inputRoutes,
                      const QVariantList &trackRoutes, const QString &scene)
{
    // A copy of the example set, so that nothing another run writes beside
    // the scene meets this one.
    const QString source = QStringLiteral(KINOSET_SOURCE_DIR "/examples/studio/");
    for (const QString &name : {QStringLiteral("studio.gltf"), QStringLiteral("studio.bin"), QStringLiteral("testcard.png")}) {
        if (!scene.isEmpty())
            break;
        if (!QFile::copy(source + name, m_dir.filePath(name))) {
            *error = QStringLiteral("cannot copy %1 into %2").arg(name, m_dir.path());
            return false;
        }
    }
    m_engine.addImportPath(QStringLiteral(KINOSET_QML_DIR));
    HostServices::install(&m_engine);
    m_window.reset(new QQuickWindow);
    m_window->resize(640, 360);
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/app/qml/SetView.qml")));
    QObject *object = component.beginCreate(m_engine.rootContext());
    if (!object) {
        *error = component.errorString();
        return false;
    }
    m_setView = object;
    object->setProperty("sceneSource", QUrl::fromLocalFile(scene.isEmpty() ? m_dir.filePath(QStringLiteral("studio.gltf"))
                                                                         : scene));
    object->setProperty("settings", QVariantMap());
    auto *item = qobject_cast<QQuickItem *>(object);
    item->setParentItem(m_window->contentItem());
    item->setSize(QSizeF(640, 360));
    // What the program would print for the operator.
    connect(object, SIGNAL(note(QString)), this, SLOT(report(QString)));
    connect(object, SIGNAL(failed(QString)), this, SLOT(report(QString)));
    component.completeCreate();
    // After the completion, which gives these their defaults; the scene
    // loads later.
    object->setProperty("inputRoutes", inputRoutes);
    object->setProperty("trackRoutes", trackRoutes);
    m_window->show();
    if (!QTest::qWaitFor([this] { return m_setView->property("loaded").toBool(); }, 180000)) {
        *error = QStringLiteral("the set did not load");
        return false;
    }
    item->forceActiveFocus();
    m_config = config;
    m_remote.reset(new RemoteControl(config));
    if (!m_remote->start(studio(), m_setView->property("inputs").value<QObject *>(), error))
        return false;
    // The icons are rendered after the load; the tests want them.
    return settle(120000);
}

void RemoteRig::report(const QString &message)
{
    qInfo("set view: %s", qPrintable(message));
}

bool RemoteRig::restartRemote(QString *error)
{
    RemoteServer::Config config = m_config;
    config.port = m_remote->port();
    config.oscPort = m_remote->oscPort();
    m_remote.reset();
    m_remote.reset(new RemoteControl(config));
    return m_remote->start(studio(), m_setView->property("inputs").value<QObject *>(), error);
}

QObject *RemoteRig::studio() const
{
    return m_setView ? m_setView->property("studio").value<QObject *>() : nullptr;
}

QObject *RemoteRig::group(const QString &name) const
{
    QObject *kinoset = studio();
    if (name.isEmpty() || !kinoset)
        return kinoset;
    const QVariant groups = kinoset->property("stateGroups");
    return groups.value<QJSValue>().property(name).toQObject();
}

QString RemoteRig::stateOf(const QString &name) const
{
    QObject *object = group(name);
    return object ? object->property("state").toString() : QString();
}

bool RemoteRig::settle(int timeoutMs) const
{
    return QTest::qWaitFor([this] {
        return !m_setView->property("transitionRunning").toBool() && studio()->property("iconsTotal").toInt() == 0;
    }, timeoutMs);
}

QJsonObject HttpReply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpReply httpRequest(quint16 port, const QByteArray &method, const QByteArray &target, const QByteArray &body,
                      const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs)
{
    HttpReply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs))
        return reply;
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    bool typed = false;
    for (const auto &header : headers) {
        request += header.first + ": " + header.second + "\r\n";
        typed = typed || header.first.toLower() == "content-type";
    }
    if (!body.isEmpty() && !typed)
        request += "Content-Type: application/json\r\n";
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "Connection: close\r\n\r\n" + body;
    socket.write(request);
    QByteArray data;
    (void)QTest::qWaitFor([&] {
        data += socket.readAll();
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return socket.state() != QAbstractSocket::ConnectedState;
        const int at = data.toLower().indexOf("content-length:");
        const int length = at < 0 ? 0 : data.mid(at + 15, data.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        return data.size() >= end + 4 + length;
    }, timeoutMs);
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = data.left(end).split('\n');
    reply.status = lines.first().split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    reply.body = data.mid(end + 4);
    return reply;
}

QByteArray rawExchange(quint16 port, const QByteArray &bytes, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs))
        return QByteArray();
    socket.write(bytes);
    QByteArray data;
    (void)QTest::qWaitFor([&] {
        data += socket.readAll();
        return socket.state() != QAbstractSocket::ConnectedState;
    }, timeoutMs);
    return data + socket.readAll();
}
