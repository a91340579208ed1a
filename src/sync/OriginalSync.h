#pragma once
// Original files of clips kept on the sync target, and the storage-mode
// setting every subsystem asks.
#include <QFuture>
#include <QString>
#include <QUuid>

namespace kovi {
class Defaults;
}

namespace kovi::sync {

// "storageMode" is exactly "optimize". Any thread.
bool isOptimizingStorage(const Defaults& defaults);

namespace OriginalSync {

enum class Role { image, video, document };

} // namespace OriginalSync
} // namespace kovi::sync
