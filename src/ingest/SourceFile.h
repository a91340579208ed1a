#pragma once
// A file from outside the library, opened once without following links: the
// checks, the hash and the copy all read this one open file, so a name
// swapped for a link (or another file) between two steps changes nothing.
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <sys/stat.h>

namespace kovi::ingest {

// What identifies one version of a file: a file renamed over the name, or
// rewritten, differs in one of them.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
    static FileIdentity of(const struct stat& st);
};

class SourceFile {
public:
    // Opens a regular file read-only, refusing a symbolic link (ELOOP) and
    // anything but a regular file (EINVAL). The error's code is the errno.
    // path() is namedAs when given (a link the user chose, opened at its target).
    static Result<SourceFile> open(const QString& path, const QString& namedAs = {});
    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&& other) noexcept;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    const QString& path() const { return m_path; }
    int fd() const { return m_fd; }
    const struct stat& facts() const { return m_stat; }
    FileIdentity identity() const { return FileIdentity::of(m_stat); }

    // SHA-256 of the whole file; nothing when it can't be read.
    std::optional<QByteArray> sha256() const;
    // Up to maxBytes from the start.
    std::optional<QByteArray> readHead(qint64 maxBytes) const;
    // Whether the file holds exactly the bytes of the file at otherPath.
    bool sameContentAs(const QString& otherPath) const;

private:
    SourceFile(QString path, int fd, const struct stat& st);
    QString m_path;
    int m_fd = -1;
    struct stat m_stat {};
};

// The identity of what the path names now (links not followed); nothing
// when it is gone or unreadable.
std::optional<FileIdentity> identityAt(const QString& path);

// Whether any process (of any user) has the file at path open for writing:
// a writer still at work. Nothing when that can't be told (a file system
// without leases, a file of another owner, not a plain file).
std::optional<bool> heldOpenForWriting(const QString& path);

} // namespace kovi::ingest
