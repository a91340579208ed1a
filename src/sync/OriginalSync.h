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

} // namespace OriginalSync
} // namespace kovi::sync
