#pragma once
// Original files of clips kept in the cloud. Until cloud sync exists, sync is
// never active and uploads do nothing.
#include <QFuture>
#include <QString>
#include <QUuid>

namespace kovi::sync {

// Whether "iCloudSyncEnabled" is on and this build can sync.
bool isICloudSyncActive();

namespace OriginalSync {

enum class Role { image, video, document };

// Uploads the file as the clip's original of that role.
QFuture<void> upload(Role role, const QUuid& clipID, const QString& path, const QString& fileName,
                     bool allowsCellular, bool checkRemoteFirst, bool evictAfterUpload);

} // namespace OriginalSync
} // namespace kovi::sync
