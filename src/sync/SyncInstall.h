#pragma once
// Puts sync into the store's hooks: with "iCloudSyncEnabled" on and a sync
// target configured the store mirrors through a SyncEngine, which the
// caller's slot then owns (and must release before the store goes); with
// sync off, in a library that has a target configured or has synced, the
// slot's engine only records the store's saves.
#include "SyncEngine.h"
#include "platform/Result.h"

#include <QUrl>

#include <memory>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi
namespace kovi::store {
struct StoreHooks;
}
namespace kovi::platform {
class SyncTarget;
}

namespace kovi::sync {

// A new connection to the target named by the settings ("syncTarget", or
// KOVI_SYNC_TARGET); an error when none is configured or it cannot be made.
Result<std::unique_ptr<platform::SyncTarget>> makeConfiguredSyncTarget(const Defaults& defaults);

// How the engine learns of other machines' logs for a target at this
// address: a folder's watcher, or a WebDAV server's small change file.
SyncEngine::Options syncEngineOptions(const QUrl& address);

void installSyncHooks(store::StoreHooks& hooks, Defaults& defaults, Clock& clock, std::unique_ptr<SyncEngine>& slot);

} // namespace kovi::sync
