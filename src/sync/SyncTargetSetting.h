#pragma once
// Where this library syncs to: the setting "syncTarget" (a "file:" or
// "https:" URL), overridden by the environment variable KOVI_SYNC_TARGET,
// which also turns sync on for the run it is set in.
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

// Whether sync is switched on: "iCloudSyncEnabled" is on, or
// KOVI_SYNC_TARGET names a target, which turns sync on for that run.
bool syncSwitchedOn(const Defaults& defaults);

// Whether mirroring should run: sync is switched on and a target is configured.
bool isSyncActive(const Defaults& defaults);

// Why sync doesn't run although it was asked for: KOVI_SYNC_TARGET is set to
// something Kovi can't sync with. Empty otherwise.
QString syncTargetProblem();

} // namespace kovi::sync
