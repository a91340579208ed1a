#pragma once
// Where this library syncs to: the setting "syncTarget" (a "file:" or
// "https:" URL), overridden by the environment variable KOVI_SYNC_TARGET.
// Sync is possible ("sync capable") exactly when a target is configured.
#include <QString>
#include <QUrl>
#include <optional>

namespace kovi {
class Defaults;
}

namespace kovi::sync {

inline const QString kSyncTargetEnvironment = QStringLiteral("KOVI_SYNC_TARGET");

std::optional<QUrl> configuredSyncTarget(const Defaults& defaults);
// Whether KOVI_SYNC_TARGET names the target (the setting is then ignored).
bool syncTargetFromEnvironment();
// An address Kovi syncs with: a "file:" URL of a local path, an "https:"
// URL, or an "http:" URL of this computer; nothing for anything else.
std::optional<QUrl> parseSyncTarget(const QString& text);

// Whether mirroring should run: "iCloudSyncEnabled" is on and a target is configured.
bool isSyncActive(const Defaults& defaults);

} // namespace kovi::sync
