#pragma once
// A sync target in a local folder: a plain folder, a mounted share, or one
// that a folder-sync tool keeps in step with other machines. Writes go to a
// hidden temporary name, are flushed to disk and renamed into place; the
// temporary and conflict-copy names of folder-sync tools are never listed.
// The folder is never made here: it must exist. It is opened once (again when
// another folder takes its path) and everything in it is reached relative to it
// without following symbolic links: a link planted inside the target (by
// another machine or a sync tool) is neither read through nor written
// through.
#include "SyncTarget.h"

#include <QMutex>

namespace kovi::platform {

class FolderSyncTarget final : public SyncTarget {
public:
    explicit FolderSyncTarget(QString root);
    ~FolderSyncTarget() override;

    QString describe() const override;
    Result<QList<SyncEntry>> list(const QString& folder) override;
    Result<QStringList> listFolders(const QString& folder) override;
    Result<std::optional<SyncEntry>> stat(const QString& path) override;
    Result<QByteArray> read(const QString& path) override;
    Status readToFile(const QString& path, const QString& localPath) override;
    Status write(const QString& path, const QByteArray& data) override;
    Status writeFromFile(const QString& path, const QString& localPath) override;
    Result<bool> create(const QString& path, const QByteArray& data) override;
    Status remove(const QString& path) override;
    Result<int> removeStaleTemporaries(const QString& folder, const QDateTime& olderThan) override;

private:
    class Fd;
    struct Place;
    // The target's folder, opened once (again when another folder took its
    // path); an error when no folder is at its path.
    Result<int> rootFd();
    // The folder holding a target path's last component, walked from the
    // root without following links (folders inside the root made when
    // create is set).
    Result<Place> place(const QString& path, bool create);
    // A target folder (the root for ""), or none when it does not exist.
    Result<std::optional<Fd>> openFolder(const QString& folder);
    // Writes through a temporary file in the destination's folder, fsyncs and renames.
    // Writes under a temporary name and moves it into place; without replace
    // an existing file stays and the answer is false.
    Result<bool> writeWith(const QString& path, const std::function<bool(int fd)>& fill, bool replace);

    QString m_root;
    QMutex m_rootMutex;
    int m_rootFd = -1;
};

} // namespace kovi::platform
