#ifndef KINOSET_FILEWRITETASK_H
#define KINOSET_FILEWRITETASK_H

#include <QByteArray>
#include <QRunnable>
#include <QString>

#include <functional>

// One background file write: runs FileOperations::writeFile() on a worker
// thread and hands the outcome (success, reason of a failure) to `done`,
// still on that worker thread.
class FileWriteTask : public QRunnable
{
public:
    using Done = std::function<void(bool ok, const QString &error)>;

    FileWriteTask(const QString &path, const QByteArray &bytes, Done done);

    void run() override;

private:
    QString m_path;
    QByteArray m_bytes;
    Done m_done;
};

#endif // KINOSET_FILEWRITETASK_H
