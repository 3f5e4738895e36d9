/*
 * Loads a scene file in the background and publishes the result. setSource() calls startLoad(),
 * which shares a SceneLoadJob with a worker; loadFinished() takes the content out of the job,
 * install() swaps it in and setStatus() reports the outcome. The job's mutex and abandoned flag
 * settle which thread deletes content that is no longer wanted. The view settings are plain values
 * whose setters ignore an unchanged value and otherwise emit changed(), so that views draw again.
 */
#include "Scene.h"

#include "Camera.h"
#include "Material.h"
#include "Node.h"
#include "NodeList.h"
#include "SceneContent.h"
#include "SceneLoader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QtConcurrent>

// Shared between a scene and the worker that loads its file. A scene that
// drops a load (new source, destroyed) marks it abandoned; the worker then
// deletes what it built instead of handing it over.
struct SceneLoadJob
{
    // Guards abandoned, content and error, which both threads touch; targetThread is set before
    // the worker starts and needs no lock.
    QMutex mutex;
    bool abandoned = false;
    QThread *targetThread = nullptr;
    SceneContent *content = nullptr;
    QString error;
};

namespace {

int nodeCount(QQmlListProperty<Node> *list)
{
    return static_cast<Scene *>(list->object)->topLevelNodes().size();
}

Node *nodeAt(QQmlListProperty<Node> *list, int index)
{
    const auto nodes = static_cast<Scene *>(list->object)->topLevelNodes();
    return index >= 0 && index < nodes.size() ? nodes.at(index) : nullptr;
}

void dataAppend(QQmlListProperty<QObject> *list, QObject *object)
{
    static_cast<QList<QObject *> *>(list->data)->append(object);
}

int dataCount(QQmlListProperty<QObject> *list)
{
    return static_cast<QList<QObject *> *>(list->data)->size();
}

QObject *dataAt(QQmlListProperty<QObject> *list, int index)
{
    return static_cast<QList<QObject *> *>(list->data)->value(index);
}

void dataClear(QQmlListProperty<QObject> *list)
{
    static_cast<QList<QObject *> *>(list->data)->clear();
}

} // namespace

Scene::Scene(QObject *parent)
    : QObject(parent)
    , m_nodes(new NodeList(this))
{
}

// The worker may still be running; it holds its own share of the job and doesn't reach back into
// the scene.
Scene::~Scene()
{
    abandonJob();
}

// A plain models/a.obj comes back as it is, while qrc:/a.obj matches no case and gives an empty
// string, which startLoad() turns into an error.
QString Scene::localPath(const QUrl &source)
{
    if (source.isLocalFile())
        return source.toLocalFile();
    if (source.scheme().isEmpty())
        return source.path();
    // A Windows drive letter parses as a scheme.
    if (source.scheme().size() == 1)
        return source.toString();
    return QString();
}

void Scene::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
    startLoad();
}

void Scene::startLoad()
{
    abandonJob();
    if (m_source.isEmpty()) {
        // With no load to wait for, the previous scene goes at once.
        install(nullptr);
        setStatus(Null, QString());
        return;
    }
    const QString path = localPath(m_source);
    if (path.isEmpty()) {
        install(nullptr);
        setStatus(Error, QStringLiteral("Can't load scene '%1': only local files can be loaded")
                             .arg(m_source.toString()));
        return;
    }
    setStatus(Loading, QStringLiteral("Loading '%1'").arg(path));
    auto job = std::make_shared<SceneLoadJob>();
    job->targetThread = thread();
    m_job = job;
    m_watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so that a load that ends quickly can't finish unnoticed.
    connect(m_watcher, &QFutureWatcher<void>::finished, this, &Scene::loadFinished);
    m_watcher->setFuture(QtConcurrent::run([job, path] {
        QString error;
        SceneContent *content = SceneLoader::load(path, &error);
        QMutexLocker lock(&job->mutex);
        // Checked under the lock, so content has one owner at a time: either the worker sees the
        // mark and deletes it, or it is stored and loadFinished() or abandonJob() takes it.
        if (job->abandoned) {
            delete content;
            return;
        }
        // An object can only be pushed to another thread from the one it lives in, so the worker
        // has to do this before handing the content over.
        if (content)
            content->moveToThread(job->targetThread);
        job->content = content;
        job->error = error;
    }));
}

void Scene::loadFinished()
{
    // A finished() from a watcher that has since been replaced must not consume the current job.
    if (!m_job || sender() != m_watcher)
        return;
    SceneContent *content = nullptr;
    QString error;
    {
        QMutexLocker lock(&m_job->mutex);
        content = m_job->content;
        error = m_job->error;
        m_job->content = nullptr;
    }
    m_job.reset();
    m_watcher->deleteLater();
    m_watcher = nullptr;
    install(content);
    if (content) {
        QString message = QStringLiteral("Loaded '%1': %2 nodes, %3 tracks")
                              .arg(localPath(m_source)).arg(content->allNodes.size()).arg(content->trackCount);
        if (!content->notes.isEmpty())
            message += QStringLiteral("; ") + content->notes.join(QStringLiteral("; "));
        setStatus(Ready, message);
    } else {
        qWarning().noquote() << error;
        setStatus(Error, error);
    }
}

void Scene::abandonJob()
{
    if (!m_job)
        return;
    {
        QMutexLocker lock(&m_job->mutex);
        m_job->abandoned = true;
        // Finished but not yet delivered: it lives in this thread now.
        delete m_job->content;
        m_job->content = nullptr;
    }
    m_job.reset();
    if (m_watcher) {
        // Keeps a finished() still on its way from reaching loadFinished(). The load itself isn't
        // cancelled: it runs to its end and the worker then deletes the result.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

void Scene::install(SceneContent *content)
{
    // Nothing before and nothing now, as when a first load fails, so no signals are due.
    if (!content && !m_content)
        return;
    SceneContent *old = m_content;
    // Read before m_content changes, because defaultCamera() and distance() look at the current
    // content.
    Camera *oldCamera = defaultCamera();
    const qreal oldDistance = distance();
    m_content = content;
    if (content) {
        content->setParent(this);
        // Each node's visualChanged() is followed by the scene's changed()
        // (Node::changeVisual).
        for (Node *node : qAsConst(content->allNodes))
            node->setScene(this);
        for (Material *material : qAsConst(content->materials))
            connect(material, &Material::visualChanged, this, &Scene::changed);
    }
    // The loader's map of names, when it made one, saves making it here.
    if (content && !content->nodesByName.isEmpty())
        m_nodes->setNodes(content->allNodes, content->nodesByName);
    else
        m_nodes->setNodes(content ? content->allNodes : QVector<Node *>());
    emit childrenChanged();
    if (oldCamera != defaultCamera())
        emit defaultCameraChanged();
    if (!qFuzzyCompare(oldDistance, distance()))
        emit distanceChanged();
    emit changed();
    // Deleted last, so that the old nodes and camera stay valid while handlers of the signals
    // above switch to the new ones.
    delete old;
}

void Scene::setStatus(Status status, const QString &message)
{
    // Both values are stored before either signal, so a handler of messageChanged() already reads
    // the status that goes with the message.
    const bool messageChanged = m_message != message;
    const bool statusChanged = m_status != status;
    m_message = message;
    m_status = status;
    if (messageChanged)
        emit this->messageChanged();
    if (statusChanged)
        emit this->statusChanged();
}

void Scene::setCategories(const QString &categories)
{
    if (m_categories == categories)
        return;
    m_categories = categories;
    // The list keeps trimmed, non-empty names: "walls, ,roof " gives walls and roof. A string of
    // only commas and spaces leaves it empty, and showsCategory() then lets every category
    // through.
    m_categoryList.clear();
    for (const QString &category : categories.split(QLatin1Char(','))) {
        if (!category.trimmed().isEmpty())
            m_categoryList.append(category.trimmed());
    }
    emit categoriesChanged();
    emit changed();
}

bool Scene::showsCategory(const QString &category) const
{
    return category.isEmpty() || m_categoryList.isEmpty() || m_categoryList.contains(category);
}

void Scene::setRender(const QString &render)
{
    if (m_render == render)
        return;
    m_render = render;
    emit renderChanged();
    emit changed();
}

qreal Scene::distance() const
{
    return m_content ? m_content->distance : 0;
}

void Scene::setStereo(bool stereo)
{
    if (m_stereo == stereo)
        return;
    m_stereo = stereo;
    emit stereoChanged();
    emit changed();
}

void Scene::setStereoMode(StereoMode mode)
{
    if (m_stereoMode == mode)
        return;
    m_stereoMode = mode;
    emit stereoModeChanged();
    emit changed();
}

void Scene::setStereoBase(qreal base)
{
    if (qFuzzyCompare(m_stereoBase, base))
        return;
    m_stereoBase = base;
    emit stereoBaseChanged();
    emit changed();
}

void Scene::setStereoDepth(qreal depth)
{
    // The comparison is relative, so against 0, the starting depth, only exactly 0 counts as equal
    // and even a tiny depth is a change.
    if (qFuzzyCompare(m_stereoDepth, depth))
        return;
    m_stereoDepth = depth;
    emit stereoDepthChanged();
    emit changed();
}

Camera *Scene::defaultCamera() const
{
    return m_content ? m_content->defaultCamera : nullptr;
}

// Without append and clear callbacks the list is read-only in QML; its nodes come from the loaded
// file alone.
QQmlListProperty<Node> Scene::childrenList()
{
    return QQmlListProperty<Node>(this, nullptr, &nodeCount, &nodeAt);
}

QVector<Node *> Scene::topLevelNodes() const
{
    return m_content ? m_content->topLevelNodes : QVector<Node *>();
}

QVector<Material *> Scene::materials() const
{
    return m_content ? m_content->materials : QVector<Material *>();
}

QQmlListProperty<QObject> Scene::data()
{
    // The address of m_data travels as list->data, which the data callbacks cast back to the
    // QList.
    return QQmlListProperty<QObject>(this, &m_data, &dataAppend, &dataCount, &dataAt, &dataClear);
}
