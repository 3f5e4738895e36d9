#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class Camera;
class Material;
class Node;
class Texture;

// Everything one loaded file produced. All objects are its children, so a
// scene is released by deleting its content. Built on the loader's thread
// and then moved to the scene's thread.
class SceneContent : public QObject
{
    Q_OBJECT

public:
    explicit SceneContent(QObject *parent = nullptr) : QObject(parent) {}

    QVector<Node *> topLevelNodes;
    QVector<Node *> allNodes;      // depth first
    QHash<QString, Node *> nodesByName; // the first node of each name, depth first
    QVector<Material *> materials; // file order
    Camera *defaultCamera = nullptr;
    qreal distance = 0;
    int trackCount = 0;
    // What the loader left out or couldn't find, for the scene's message.
    QStringList notes;
};
