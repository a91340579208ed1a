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

// Codes of the domain "OriginalSync".
enum class OriginalSyncError {
    failed = 1, // the download could not be made or put in place
    damaged = 2,
    missingRecord = 11, // the target holds no record of the original
    notAvailable = 35,
};
constexpr const char* errorDomain(OriginalSyncError) { return "OriginalSync"; }

namespace OriginalSync {

enum class Role { image, video, document };

} // namespace OriginalSync
} // namespace kovi::sync
