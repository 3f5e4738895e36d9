#ifndef KINOSET_FILEOPERATIONS_H
#define KINOSET_FILEOPERATIONS_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// File helpers of the Serialization module. They take local paths (see
// localPath()) and are safe to call from any thread; failures come back as
// false with a reason in *error, never as an exception or a crash.
namespace FileOperations {

// The local path that a text names: a local file URL ("file:///..."), a
// resource URL ("qrc:/...") or a plain path. In a file URL "?" and "#" are
// kept as part of the name, since callers build these texts by appending
// file names to a URL. The result has no trailing separator; an empty text
// gives an empty path.
QString localPath(const QString &text);

// True when the text ends with a path separator ("/" or "\").
bool endsWithSeparator(const QString &text);

// The text without a trailing refresh suffix, "?" followed by digits.
QString withoutRefreshSuffix(const QString &text);

// The most that readFile() takes from a file by default: far more than any
// control or calibration file holds, little enough that a file named by
// mistake (a disk image, a video) cannot eat the memory.
constexpr qint64 MaxReadSize = 64 * 1024 * 1024;

enum class ReadResult { Ok, Missing, Failed };

// Opens path for reading when it is a regular file (or a link to one);
// a FIFO, a device, a socket or a directory is refused without blocking.
// Resource paths (":/...") are opened as they are.
ReadResult openRegularFile(QFile &file, const QString &path, QString *error);

// Reads the whole regular file at path into *bytes; Failed (with a reason)
// when it is not a regular file, cannot be read or holds more than maxBytes.
ReadResult readFile(const QString &path, QByteArray *bytes, QString *error,
                    qint64 maxBytes = MaxReadSize);

// Replaces the file at path with bytes: writes a temporary file beside it,
// flushes it and makes sure every byte reached the disk (a full disk shows
// only then), and renames it over the old one, so that readers see either
// the old or the new content, never a part. A symbolic link at path is
// replaced by the regular file, never written through. On failure the old
// file stays as it was. Missing parent directories are created.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error);

// Copies source (a regular file) to target, replacing a file already at
// target in the same all-or-nothing way as writeFile(). A link to something
// other than a regular file (a device, a FIFO) is copied as the link. The
// target's directory must exist.
bool copyFile(const QString &source, const QString &target, QString *error);

// Removes the file, or the directory with everything in it. A missing path
// is no error (returns false with an empty *error); the root of a file
// system is never removed.
bool removePath(const QString &path, QString *error);

// Keeps a cache directory (one folder per entry) within bounds: a folder
// untouched (by it or a file in it) for longer than maxAgeSeconds goes, and
// while the folders hold more than maxBytes in all the longest untouched
// go first. Folders touched within the last keepSeconds stay whatever the
// bounds (a program may be using them now). Returns the folders removed.
QStringList pruneCache(const QString &directory, qint64 maxBytes, qint64 maxAgeSeconds, qint64 keepSeconds);

} // namespace FileOperations

#endif // KINOSET_FILEOPERATIONS_H
