#include "SyncInstall.h"

#include "SyncEngine.h"
#include "SyncTargetSetting.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/objectstore/Connection.h"
#include "platform/objectstore/PersistentStore.h"
#include "platform/synctarget/SyncTargetFactory.h"
#include "store/StoreHooks.h"
#include "store/SyncError.h"

#include <QFileInfo>

namespace kovi::sync {

namespace {

// A folder announces changes to its watcher; a WebDAV target is asked
// every few seconds, with one small request, whether another machine sent
// logs, and read whole now and then.
constexpr qint64 kFolderPollMilliseconds = 30000;
constexpr qint64 kServerPollMilliseconds = 60000;
constexpr qint64 kServerChangePollMilliseconds = 2000;

// Whether the library took on a sync target at some time.
bool hasSynced(os::PersistentStore& store)
{
    auto db = store.openConnection();
    return db && joinedTargetId(*db.value()).has_value();
}

} // namespace

SyncEngine::Options syncEngineOptions(const QUrl& address)
{
    SyncEngine::Options options;
    if (address.isLocalFile()) {
        options.watchedFolder = address.toLocalFile();
        options.pollMilliseconds = kFolderPollMilliseconds;
    } else {
        options.pollMilliseconds = kServerPollMilliseconds;
        options.changePollMilliseconds = kServerChangePollMilliseconds;
    }
    return options;
}

Result<std::unique_ptr<platform::SyncTarget>> makeConfiguredSyncTarget(const Defaults& defaults)
{
    const auto address = configuredSyncTarget(defaults);
    if (!address)
        return Error{store::SyncError::unavailable, QStringLiteral("No sync target is configured.")};
    platform::SyncTargetOptions targetOptions;
    targetOptions.secretsFolder = QFileInfo(Defaults::defaultFilePath()).absolutePath();
    return platform::makeSyncTarget(*address, targetOptions);
}

void installSyncHooks(store::StoreHooks& hooks, Defaults& defaults, Clock& clock, std::unique_ptr<SyncEngine>& slot)
{
    if (const QString problem = syncTargetProblem(); !problem.isEmpty())
        KOVI_LOG_WARN("sync") << "Not syncing:" << problem;
    else if (syncTargetFromEnvironment() && !defaults.boolValue(SettingsKey::SyncEnabled))
        KOVI_LOG_INFO("sync") << "KOVI_SYNC_TARGET names the sync target: sync is on for this run";
    hooks.isSyncActive = [&defaults] { return isSyncActive(defaults); };
    // With sync off, saves are still recorded where sync may come back: a
    // target is configured, or the library has synced (with a target that
    // only KOVI_SYNC_TARGET named, say). The edits made meanwhile are sent
    // once sync is on again.
    hooks.trackHistory = [&defaults, &clock, &slot](os::PersistentStore& store) {
        if (isSyncActive(defaults) || (!configuredSyncTarget(defaults) && !hasSynced(store)))
            return;
        auto recorder = std::make_unique<SyncEngine>(store, nullptr, clock, SyncEngine::Options{});
        if (Status s = recorder->startRecording(); !s) {
            KOVI_LOG_WARN("sync") << "Cannot record changes for sync:" << s.error().description();
            return;
        }
        slot = std::move(recorder);
    };
    hooks.startMirroring = [&defaults, &clock, &slot](os::PersistentStore& store) -> Status {
        const auto address = configuredSyncTarget(defaults);
        auto target = makeConfiguredSyncTarget(defaults);
        if (!target)
            return target.error();
        SyncEngine::Options options = syncEngineOptions(*address);
        // The id belongs to the target chosen in Settings, not to one the environment names.
        if (!syncTargetFromEnvironment())
            options.worker.chosenTargetId = defaults.value(SettingsKey::SyncTargetId).toString();
        auto engine = std::make_unique<SyncEngine>(store, std::move(target.value()), clock, options);
        if (Status s = engine->start(); !s)
            return s;
        KOVI_LOG_INFO("sync") << "Syncing with" << engine->target().describe();
        slot = std::move(engine);
        return {};
    };
}

} // namespace kovi::sync
