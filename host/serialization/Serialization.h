#ifndef KINOSET_SERIALIZATION_H
#define KINOSET_SERIALIZATION_H

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QVariant>

class QJSEngine;

// The `Serialization` singleton: file and JSON services for QML documents.
// Every path may be a local file URL ("file:///...") or a plain path.
// Background writes go through one worker thread, in the order they were
// asked for, so a later write of a file always wins over an earlier one.
class Serialization : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString applicationDataDirPath READ applicationDataDirPath CONSTANT FINAL)

public:
    explicit Serialization(QJSEngine *engine, QObject *parent = nullptr);
    ~Serialization() override;

    QString applicationDataDirPath() const;

    Q_INVOKABLE bool isFileExists(const QString &path) const;
    Q_INVOKABLE bool createDirectory(const QString &path);
    Q_INVOKABLE bool copyFile(const QString &source, const QString &target);
    Q_INVOKABLE bool removeFile(const QString &path);
    Q_INVOKABLE QJSValue readFromJsonFile(const QString &path) const;
    Q_INVOKABLE QString writeToJsonString(const QJSValue &data) const;
    Q_INVOKABLE void writeToJsonFileAsync(const QString &path, const QJSValue &data,
                                          const QJSValue &callback = QJSValue());
    Q_INVOKABLE QString readTextFile(const QString &path) const;
    Q_INVOKABLE bool writeToTextFile(const QString &path, const QString &text);
    // Why the file at path cannot be read ("no such file", "not a regular
    // file", "not readable"); empty when it is a readable regular file
    // (through links). Asked without opening it, so that a FIFO or a
    // device never blocks the caller.
    Q_INVOKABLE QString readProblem(const QString &path) const;

    // Waits for the background writes under way and hands their outcomes
    // (callbacks, writeFinished) over at once: a program that ends after
    // its event loop has stopped would otherwise never learn of them.
    Q_INVOKABLE void finishWrites();

signals:
    // The outcome of each background write, on the GUI thread.
    void writeFinished(const QString &path, bool ok, const QString &error);

private:
    void finishWrite(quint64 id, const QString &path, bool ok, const QString &error);

    QJSEngine *m_engine = nullptr;
    QString m_applicationDataDirPath;
    QThreadPool m_writer;
    quint64 m_lastWriteId = 0;
    QHash<quint64, QJSValue> m_callbacks;
    // The folders of the icon cache that this run made: unsaved pictures,
    // which nothing refers to once the run ends.
    QSet<QString> m_cacheFolders;
};

#endif // KINOSET_SERIALIZATION_H
