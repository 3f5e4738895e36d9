#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QUrl>
#include <QVector>
#include <memory>

class Camera;
class Material;
class Node;
class NodeList;
class SceneContent;
struct SceneLoadJob;

// A scene file, loaded with assimp on a worker thread. While a file loads
// the previous scene stays; when it is done (or fails) the previous scene
// is released.
class Scene : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged FINAL)
    Q_PROPERTY(QString categories READ categories WRITE setCategories NOTIFY categoriesChanged FINAL)
    Q_PROPERTY(QString render READ render WRITE setRender NOTIFY renderChanged FINAL)
    Q_PROPERTY(qreal distance READ distance NOTIFY distanceChanged FINAL)
    Q_PROPERTY(bool stereo READ stereo WRITE setStereo NOTIFY stereoChanged FINAL)
    Q_PROPERTY(StereoMode stereoMode READ stereoMode WRITE setStereoMode NOTIFY stereoModeChanged FINAL)
    Q_PROPERTY(qreal stereoBase READ stereoBase WRITE setStereoBase NOTIFY stereoBaseChanged FINAL)
    Q_PROPERTY(qreal stereoDepth READ stereoDepth WRITE setStereoDepth NOTIFY stereoDepthChanged FINAL)
    Q_PROPERTY(Camera *defaultCamera READ defaultCamera NOTIFY defaultCameraChanged FINAL)
    Q_PROPERTY(QQmlListProperty<Node> children READ childrenList NOTIFY childrenChanged FINAL)
    Q_PROPERTY(NodeList *nodes READ nodes CONSTANT FINAL)
    Q_PROPERTY(QQmlListProperty<QObject> data READ data FINAL)
    Q_CLASSINFO("DefaultProperty", "data")

public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)
    enum StereoMode { SideBySide, TopBottom, Anaglyph };
    Q_ENUM(StereoMode)

    explicit Scene(QObject *parent = nullptr);
    ~Scene() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    Status status() const { return m_status; }
    QString message() const { return m_message; }

    QString categories() const { return m_categories; }
    void setCategories(const QString &categories);
    // Whether nodes of this category are drawn: uncategorised nodes always
    // are; with categories empty every category is, otherwise the listed ones.
    bool showsCategory(const QString &category) const;
    QString render() const { return m_render; }
    void setRender(const QString &render);
    qreal distance() const;

    bool stereo() const { return m_stereo; }
    void setStereo(bool stereo);
    StereoMode stereoMode() const { return m_stereoMode; }
    void setStereoMode(StereoMode mode);
    qreal stereoBase() const { return m_stereoBase; }
    void setStereoBase(qreal base);
    qreal stereoDepth() const { return m_stereoDepth; }
    void setStereoDepth(qreal depth);

    Camera *defaultCamera() const;
    QQmlListProperty<Node> childrenList();
    // Top-level nodes and all nodes (depth first) of the loaded scene.
    QVector<Node *> topLevelNodes() const;
    NodeList *nodes() const { return m_nodes; }
    // Every material of the loaded scene, in file order.
    QVector<Material *> materials() const;
    QQmlListProperty<QObject> data();

    // The file path that source names (plain paths and file URLs).
    static QString localPath(const QUrl &source);

signals:
    void sourceChanged();
    void statusChanged();
    void messageChanged();
    void categoriesChanged();
    void renderChanged();
    void distanceChanged();
    void stereoChanged();
    void stereoModeChanged();
    void stereoBaseChanged();
    void stereoDepthChanged();
    void defaultCameraChanged();
    void childrenChanged();
    // Something visible changed: a node moved, a material or texture
    // changed, a new scene was installed. Views re-render on it.
    void changed();

private:
    void startLoad();
    void loadFinished();
    void install(SceneContent *content);
    void setStatus(Status status, const QString &message);
    void abandonJob();

    QUrl m_source;
    Status m_status = Null;
    QString m_message;
    QString m_categories;
    QStringList m_categoryList;
    QString m_render;
    bool m_stereo = false;
    StereoMode m_stereoMode = SideBySide;
    qreal m_stereoBase = 0.065;
    qreal m_stereoDepth = 0;
    NodeList *m_nodes;
    SceneContent *m_content = nullptr;
    std::shared_ptr<SceneLoadJob> m_job;
    QFutureWatcher<void> *m_watcher = nullptr;
    QList<QObject *> m_data;
};
