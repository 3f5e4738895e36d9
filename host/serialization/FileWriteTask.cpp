/*
 * Writes the stored bytes, then calls the callback on success and failure alike, so the callback
 * must not be empty.
 */
#include "FileWriteTask.h"

#include "FileOperations.h"

FileWriteTask::FileWriteTask(const QString &path, const QByteArray &bytes, Done done)
    : m_path(path)
    , m_bytes(bytes)
    , m_done(std::move(done))
{
}

void FileWriteTask::run()
{
    QString error;
    const bool ok = FileOperations::writeFile(m_path, m_bytes, &error);
    m_done(ok, error);
}
