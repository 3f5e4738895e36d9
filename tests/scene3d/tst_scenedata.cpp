// The C++ side of loaded scenes that views build on: matrices, meshes,
// materials and the change signal.

#include "Camera.h"
#include "Material.h"
#include "Model.h"
#include "Node.h"
#include "NodeList.h"
#include "Scene.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Loads small glTF files into a Scene and checks the C++ objects that come out: node lookup,
// matrices, mesh data, change signals and lifetime. Loading runs on after setSource() returns, so
// a test waits until the status leaves Loading before it touches a node. Every test has its own
// Scene on the stack, so edits made in one cannot reach another. Pointers taken from a scene hold
// only until it loads its next source.
class tst_SceneData : public QObject
{
    Q_OBJECT

private:
    static QString fixture(const char *name)
    {
        return QStringLiteral(KINOSET_FIXTURES_DIR "/") + QLatin1String(name);
    }

    // The spy exists before setSource(), so a change sent during that call is recorded too, and a
    // load that ends within the call skips the loop. The 5 seconds apply to each status change,
    // not to the whole load. A timeout and a failed load both give false.
    static bool load(Scene *scene, const char *name)
    {
        QSignalSpy status(scene, &Scene::statusChanged);
        scene->setSource(QUrl::fromLocalFile(fixture(name)));
        while (scene->status() == Scene::Loading) {
            if (!status.wait(5000))
                return false;
        }
        return scene->status() == Scene::Ready;
    }

private slots:
    void findGivesTheFirstOfANameDepthFirst()
    {
        // Three nodes called "Twin": a top-level node (x 1) with a child
        // (x 2), then another top-level node (x 3).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("twins.gltf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 2]}],
            "nodes": [{"name": "Twin", "translation": [1, 0, 0], "children": [1]},
                      {"name": "Twin", "translation": [2, 0, 0]},
                      {"name": "Twin", "translation": [3, 0, 0]}]})");
        // Closing flushes QFile's buffer, so the scene finds the whole text on disk.
        file.close();
        Scene scene;
        QSignalSpy status(&scene, &Scene::statusChanged);
        scene.setSource(QUrl::fromLocalFile(path));
        while (scene.status() == Scene::Loading)
            QVERIFY(status.wait(5000));
        QCOMPARE(scene.status(), Scene::Ready);
        QCOMPARE(scene.nodes()->count(), 3);
        Node *twin = scene.nodes()->find(QStringLiteral("Twin"));
        QVERIFY(twin);
        // The x value tells the three apart: 2 would mean the child was found, 3 the later
        // top-level node.
        QCOMPARE(twin->position(), QVector3D(1, 0, 0));
        QCOMPARE(twin, scene.nodes()->at(0));
    }

    void matricesFollowTheTree()
    {
        Scene scene;
        QVERIFY(load(&scene, "animated.gltf"));
        Node *door = scene.nodes()->find("Door");
        Node *handle = scene.nodes()->find("Handle");
        QVERIFY(door && handle);
        door->setPosition(QVector3D(1, 2, 3));
        door->setRotation(QQuaternion::fromEulerAngles(0, 90, 0));
        door->setScale(QVector3D(2, 2, 2));
        // The order matters: a point goes through Handle's own matrix first, then through Door's.
        const QMatrix4x4 expected = door->worldMatrix() * handle->localMatrix();
        QVERIFY(qFuzzyCompare(handle->worldMatrix(), expected));
        // Handle's (2, 0, 0), scaled by 2 and turned right by 90 degrees.
        const QVector3D world = handle->worldPosition();
        // By numbers: (2, 0, 0) doubled is (4, 0, 0), the turn about y makes it (0, 0, -4), and
        // Door's position (1, 2, 3) moves it to (1, 2, -1).
        QVERIFY(qAbs(world.x() - 1) < 1e-4f);
        QVERIFY(qAbs(world.z() - (3 - 4)) < 1e-4f);
        QCOMPARE(handle->worldMatrix().map(QVector3D()), handle->worldPosition());
    }

    void meshesAreInNodeSpace()
    {
        Scene scene;
        QVERIFY(load(&scene, "animated.gltf"));
        const Model *handle = scene.nodes()->find("Handle")->model();
        QVERIFY(handle);
        QCOMPARE(handle->meshes().size(), 2);
        const Mesh &mesh = handle->meshes().first();
        QCOMPARE(mesh.positions.size(), 3);
        QCOMPARE(mesh.indices.size(), 3);
        QCOMPARE(mesh.normals.size(), 3);
        QCOMPARE(mesh.positions.at(1), QVector3D(1, 0, 0));
        // Generated normals face the file's viewer (+z there, -z here).
        QVERIFY(mesh.normals.at(0).z() < -0.99f);
        QCOMPARE(mesh.material, handle->materials().first());
        QCOMPARE(mesh.material->name(), QStringLiteral("!Metal"));
        QVERIFY(scene.materials().contains(mesh.material));
        // materialIndex counts in the scene's material list, not in the model's own; both lists
        // hold the same object.
        QCOMPARE(scene.materials().at(mesh.materialIndex), mesh.material);
        QCOMPARE(scene.topLevelNodes().size(), 2);
        QCOMPARE(scene.nodes()->nodes().size(), 4);
    }

    void changesAreAnnounced()
    {
        Scene scene;
        QVERIFY(load(&scene, "animated.gltf"));
        // Created after the load, so signals sent while loading are not counted. The checks ask
        // for at least one signal, as a single edit may send several.
        QSignalSpy changed(&scene, &Scene::changed);
        Node *panel = scene.nodes()->find("Panel");
        panel->setPosition(QVector3D(0, 1, 0));
        QVERIFY(changed.count() > 0);
        changed.clear();
        panel->model()->material()->setOpacity(0.5);
        QVERIFY(changed.count() > 0);
        changed.clear();
        scene.nodes()->find("Door")->setEnabled(false);
        QVERIFY(changed.count() > 0);
        // Panel's own flag was not touched: the state comes down from Door, which is above it.
        QVERIFY(!panel->isEnabledInTree());
        QVERIFY(!panel->isShown());
        changed.clear();
        scene.defaultCamera()->setFov(30);
        QVERIFY(changed.count() > 0);
    }

    void releasedWithTheScene()
    {
        Scene scene;
        QVERIFY(load(&scene, "animated.gltf"));
        // A QPointer turns null when its object is destroyed, so it can be tested after the second
        // load, where a plain pointer would dangle.
        QPointer<Node> door = scene.nodes()->find("Door");
        QPointer<Material> wood = door->childNodes().first()->model()->material();
        QVERIFY(load(&scene, "single-root.gltf"));
        QVERIFY(door.isNull());
        QVERIFY(wood.isNull());
    }
};

QTEST_MAIN(tst_SceneData)
#include "tst_scenedata.moc"
