#pragma once
// Storage that a person's machines share for sync: a folder (local, mounted,
// or kept in step by a folder-sync tool) or a WebDAV server. Paths are
// relative, '/'-separated and never contain "." or ".." components.
// Implementations are used from worker threads only; every call may block on
// the network. Writes are atomic: a reader sees the old file or the whole new
// one, never a part.
#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::platform {

// Codes of the domain "SyncTarget".
enum class SyncTargetError {
    unsupported = 1, // an address or an operation no target takes
    passwordInAddress,
};
constexpr const char* errorDomain(SyncTargetError) { return "SyncTarget"; }

struct SyncEntry {
    QString name; // the file's name within the listed folder
    qint64 size = 0;
    QDateTime modified;
};

class SyncTarget {
public:
    // The most read() takes into memory; larger files go through readToFile.
    static constexpr qint64 kMaxReadBytes = 64ll << 20;

    virtual ~SyncTarget() = default;

    // The target's address without credentials, for logs and settings.
    virtual QString describe() const = 0;

    // The files directly in a folder, sorted by name. Temporary names and the
    // conflict copies folder-sync tools leave behind are not listed. A folder
    // that does not exist lists as empty.
    virtual Result<QList<SyncEntry>> list(const QString& folder) = 0;
    // The names of the folders directly in a folder, sorted; hidden names are
    // not listed. A folder that does not exist lists as empty.
    virtual Result<QStringList> listFolders(const QString& folder)
    {
        Q_UNUSED(folder);
        return Error{SyncTargetError::unsupported, QStringLiteral("This target cannot list folders.")};
    }
    // A file's size and date; none when it does not exist.
    virtual Result<std::optional<SyncEntry>> stat(const QString& path) = 0;

    // A short text that changes whenever the file is written again, found
    // with one small request; "none" while it does not exist. Nothing when
    // the target cannot tell: then only reading the file shows a change.
    virtual Result<std::optional<QString>> changeMark(const QString& path)
    {
        Q_UNUSED(path);
        return std::optional<QString>();
    }

    // Files larger than kMaxReadBytes are refused, never read whole.
    virtual Result<QByteArray> read(const QString& path) = 0;
    // Copies a file to localPath (written under a temporary name beside it
    // and renamed into place).
    virtual Status readToFile(const QString& path, const QString& localPath) = 0;

    // Creates missing parent folders.
    virtual Status write(const QString& path, const QByteArray& data) = 0;
    virtual Status writeFromFile(const QString& path, const QString& localPath) = 0;
    // Writes a file only when there is none at path: true when this call made
    // it, false when one was there already. Where the target allows it no
    // other writer can come between the check and the write; this fallback
    // for targets that cannot say checks and then writes.
    virtual Result<bool> create(const QString& path, const QByteArray& data)
    {
        auto existing = stat(path);
        if (!existing)
            return existing.error();
        if (existing.value())
            return false;
        if (Status s = write(path, data); !s)
            return s.error();
        return true;
    }

    // Removing a file that does not exist succeeds.
    virtual Status remove(const QString& path) = 0;

    // Reads the target's password again from where it is kept: true when it
    // changed since (the next request signs in with the new one).
    virtual bool reloadPassword() { return false; }

    // Removes the temporary files of writes that were cut short (a machine
    // killed during an upload) from a folder, when they were last changed
    // before olderThan: a younger one may be another machine's write in
    // progress. Returns how many went.
    virtual Result<int> removeStaleTemporaries(const QString& folder, const QDateTime& olderThan)
    {
        Q_UNUSED(folder);
        Q_UNUSED(olderThan);
        return 0;
    }
};

} // namespace kovi::platform
