#pragma once
// A sync target in a local folder: a plain folder, a mounted share, or one
// that a folder-sync tool keeps in step with other machines. Writes go to a
// hidden temporary name, are flushed to disk and renamed into place; the
// temporary and conflict-copy names of folder-sync tools are never listed.
#include "SyncTarget.h"

namespace kovi::platform {

class FolderSyncTarget final : public SyncTarget {
public:
    explicit FolderSyncTarget(QString root);

    QString describe() const override;
    Result<QList<SyncEntry>> list(const QString& folder) override;
    Result<QStringList> listFolders(const QString& folder) override;
    Result<std::optional<SyncEntry>> stat(const QString& path) override;
    Result<QByteArray> read(const QString& path) override;
    Status readToFile(const QString& path, const QString& localPath) override;
    Status write(const QString& path, const QByteArray& data) override;
    Status writeFromFile(const QString& path, const QString& localPath) override;
    Status remove(const QString& path) override;

private:
    // The absolute path of a target path, or an error when it is not plain.
    Result<QString> resolve(const QString& path, bool allowEmpty = false) const;
    // Writes through a temporary file in the destination's folder, fsyncs and renames.
    Status writeWith(const QString& path, const std::function<bool(int fd)>& fill);

    QString m_root;
};

} // namespace kovi::platform
