#pragma once
// Where this library syncs to: the setting "syncTarget" (a "file:" or
// "https:" URL), overridden by the environment variable KOVI_SYNC_TARGET.
// Sync is possible ("sync capable") exactly when a target is configured.
#include <QUrl>
#include <optional>

namespace kovi {
class Defaults;
}

namespace kovi::sync {

std::optional<QUrl> configuredSyncTarget(const Defaults& defaults);

// Whether mirroring should run: "iCloudSyncEnabled" is on and a target is configured.
bool isSyncActive(const Defaults& defaults);

} // namespace kovi::sync
