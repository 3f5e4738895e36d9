#ifndef KINOSET_FILEOPERATIONS_H
#define KINOSET_FILEOPERATIONS_H

#include <QByteArray>
#include <QString>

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

// Replaces the file at path with bytes: writes a temporary file beside it
// and renames it over the old one, so that readers see either the old or the
// new content, never a part. Missing parent directories are created.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error);

// Copies source to target, replacing a file already at target in the same
// all-or-nothing way as writeFile(). The target's directory must exist.
bool copyFile(const QString &source, const QString &target, QString *error);

// Removes the file, or the directory with everything in it. A missing path
// is no error (returns false with an empty *error); the root of a file
// system is never removed.
bool removePath(const QString &path, QString *error);

} // namespace FileOperations

#endif // KINOSET_FILEOPERATIONS_H
