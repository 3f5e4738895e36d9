#ifndef KINOSET_REPLACINGFILE_H
#define KINOSET_REPLACINGFILE_H

#include <QFileDevice>
#include <QString>

#include <memory>

// Writes a file that replaces the one at a path all-or-nothing: the bytes go
// into a new file beside it, which commit() flushes, syncs to the disk and
// renames over the old one. A write error, a full disk (which QFile's
// buffering would only show when the file is closed) or a failed sync makes
// commit() fail; the new file is then removed and the old one stays as it
// was. Without a commit (an error, or the object going away) nothing at the
// path changes.
//
// A symbolic link at the path is either followed (the file it names is
// replaced, as QSaveFile does) or replaced itself by the new regular file,
// so that a link planted in a folder never leads a write elsewhere. (Off
// Unix, where the host is not built, QSaveFile does the work and links are
// followed.)
class ReplacingFile
{
public:
    enum LinkPolicy { FollowLinks, ReplaceLinks };

    explicit ReplacingFile(const QString &path, LinkPolicy links = ReplaceLinks);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the new file; its directory must exist.
    bool open();
    // Where to write: open from open() until commit() or cancel().
    QFileDevice &device() { return *m_file; }
    bool write(const QByteArray &bytes);
    // Puts the new file in place of the old one; true when every byte is on
    // the disk under the path.
    bool commit();
    void cancel();

    // The reason of the last failure.
    QString errorString() const { return m_error; }
    // The reason why a write into device() failed; empty while none did.
    // (Writers such as QImageWriter report only that they failed.)
    QString deviceErrorString() const;
    // The file that commit() replaces (the link's target when following).
    QString targetPath() const { return m_target; }

private:
    bool fail(const QString &reason);

    QString m_target;
    QString m_temporary;
    std::unique_ptr<QFileDevice> m_file;
    QString m_error;
};

#endif // KINOSET_REPLACINGFILE_H
