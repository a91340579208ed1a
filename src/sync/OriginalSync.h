#pragma once
// Original files of clips kept on the sync target, and the two sync settings
// every subsystem asks.
#include <QFuture>
#include <QString>
#include <QUuid>

namespace kovi {
class Defaults;
}

namespace kovi::sync {

// "iCloudSyncEnabled" is on and a sync target is configured. Any thread.
bool isICloudSyncActive(const Defaults& defaults);
// "storageMode" is exactly "optimize". Any thread.
bool isOptimizingStorage(const Defaults& defaults);

namespace OriginalSync {

enum class Role { image, video, document };

// Uploads the file as the clip's original of that role.
QFuture<void> upload(Role role, const QUuid& clipID, const QString& path, const QString& fileName,
                     bool allowsCellular, bool checkRemoteFirst, bool evictAfterUpload);

} // namespace OriginalSync
} // namespace kovi::sync
