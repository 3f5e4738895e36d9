#ifndef KINOSET_MIXER_H
#define KINOSET_MIXER_H

#include <QObject>
#include <QVariant>

// The project side of the application: which project file is open.
class SaveOpenManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString projectUrl READ projectUrl WRITE setProjectUrl NOTIFY projectUrlChanged FINAL)

public:
    explicit SaveOpenManager(QObject *parent = nullptr);

    QString projectUrl() const;
    void setProjectUrl(const QString &url);

    // The directory of the file at url, ending with a separator, in the form
    // it was given ("file:///a/b.json" gives "file:///a/", "/a/b.json" "/a/").
    Q_INVOKABLE QString getFileDir(const QString &url) const;

signals:
    void projectUrlChanged();

private:
    QString m_projectUrl;
};

// The host's application object `mixer`. `outputSize` is a variant so that
// it can be absent (undefined), as on a host without an output.
class Mixer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant outputSize READ outputSize WRITE setOutputSize NOTIFY outputSizeChanged FINAL)
    Q_PROPERTY(SaveOpenManager *saveOpenManager READ saveOpenManager CONSTANT FINAL)

public:
    explicit Mixer(QObject *parent = nullptr);

    QVariant outputSize() const;
    void setOutputSize(const QVariant &size);

    SaveOpenManager *saveOpenManager() const;

signals:
    void outputSizeChanged();

private:
    QVariant m_outputSize;
    SaveOpenManager *m_saveOpenManager;
};

#endif // KINOSET_MIXER_H
