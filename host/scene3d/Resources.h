#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QJSEngine;
class QQmlEngine;
class Texture;

// Shared textures: plain white, and one texture per image file.
class Resources : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Texture *whiteTexture READ whiteTexture CONSTANT FINAL)
    // Folders outside a scene's own from which its textures and material
    // files may be read too (the project's shared texture folders); empty
    // by default. Applies to every load started after it is set.
    Q_PROPERTY(QStringList sharedTextureFolders READ sharedTextureFolders WRITE setSharedTextureFolders
                   NOTIFY sharedTextureFoldersChanged FINAL)

public:
    explicit Resources(QObject *parent = nullptr);

    static QObject *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    Texture *whiteTexture() const { return m_white; }
    // The texture of an image file (file URL, plain path or qrc). A file
    // that can't be read gives a warning and a texture that shows nothing.
    Q_INVOKABLE Texture *getTexture(const QUrl &url);

    QStringList sharedTextureFolders() const;
    void setSharedTextureFolders(const QStringList &folders);

signals:
    void sharedTextureFoldersChanged();

private:
    Texture *m_white;
    QHash<QUrl, QPointer<Texture>> m_cache;
};
