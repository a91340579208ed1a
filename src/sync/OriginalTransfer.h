#pragma once
// What exports, repairs, the analysis and the media backfill need of the
// transport of original files: whether sync is on, downloads of missing
// originals and uploads. TargetOriginalTransfer carries them over the sync
// target; without a configured target UnavailableOriginalTransfer reports
// "not capable", downloads fail and uploads do nothing.
#include "OriginalSync.h"
#include "platform/Result.h"

#include <QFuture>
#include <QString>
#include <QUuid>
#include <optional>

namespace kovi::sync {

struct UploadRequest {
    OriginalSync::Role role = OriginalSync::Role::image;
    QUuid clipID;
    QString path;
    QString fileName;
    bool checkRemoteFirst = false;
    bool allowsCellular = true;
    bool evictAfterUpload = false;
};

class OriginalTransfer {
public:
    virtual ~OriginalTransfer() = default;
    // A transport exists in this build.
    virtual bool capable() const = 0;
    // Sync is switched on and can run.
    virtual bool syncActive() const = 0;
    // Storage mode "optimize": originals already in the cloud may be evicted.
    virtual bool optimizingStorage() const = 0;
    // Places the clip's original of that role under fileName in the storage
    // root and returns its path. Blocking; any thread.
    virtual Result<QString> download(OriginalSync::Role role, const QUuid& clipID, const QString& fileName) = 0;
    // Starts an upload; the future ends when it has ended.
    virtual QFuture<void> upload(const UploadRequest& request) = 0;
    // The clip's image file, fetched first when only the target has it; the
    // future ends off the GUI thread. Without a transport: the
    // asset-not-available error (35).
    virtual QFuture<Result<QString>> ensureLocalImage(const std::optional<QUuid>& clipID,
                                                      const std::optional<QString>& fileName);
    // With storage optimized: removes local originals the target holds
    // intact; the future gives how many. Without a transport: none.
    virtual QFuture<int> evictIfOptimizing();
};

class UnavailableOriginalTransfer final : public OriginalTransfer {
public:
    bool capable() const override { return false; }
    bool syncActive() const override { return false; }
    bool optimizingStorage() const override { return false; }
    Result<QString> download(OriginalSync::Role role, const QUuid& clipID, const QString& fileName) override;
    QFuture<void> upload(const UploadRequest& request) override;
};

} // namespace kovi::sync
