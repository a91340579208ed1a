#pragma once
// The library store's calls into subsystems built above it (image caches,
// analysis progress, cloud originals, smart collections, collection icons,
// sync). Each open library has its own hooks, attached to its store (the
// persistence controller owns them); each subsystem installs its functions at
// start-up. Until a subsystem is installed its hook does nothing.
#include "platform/Result.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/objectstore/PersistentStore.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace kovi::store {

class Clip;

struct StoreHooks final : os::StoreExtensions {
    // ImageStore.evict: drops a clip's decoded images from the caches.
    std::function<void(const os::ObjectID&)> evictImages;
    // IngestProgress.discard: forgets a clip's analysis progress.
    std::function<void(const os::ObjectID&)> discardProgress;
    // OriginalSync.clipsDeleted: forgets and deletes the clip's cloud originals.
    std::function<void(const std::optional<QUuid>&)> originalsDeleted;
    // OriginalSync.forgetEvictedBytes: drops bookkeeping of evicted originals.
    std::function<void(const QList<std::optional<QString>>&)> forgetEvictedBytes;
    // SmartCollections.autoAdd: files a clip into matching smart collections.
    std::function<void(const os::ObjectID&, os::Context&)> smartAutoAdd;
    // SmartCollections.refillAll: refills every smart collection.
    std::function<void(os::Context&)> smartRefillAll;
    // CollectionIcon.defaultIconName: the icon of a default collection title.
    std::function<std::optional<QString>(const QString&)> defaultIconName;
    // isSyncActive: whether the store should be mirrored.
    std::function<bool()> isSyncActive;
    // Called with every loaded store, before mirroring starts or not: keeps
    // the store's change history (for sync) while mirroring is off.
    std::function<void(os::PersistentStore&)> trackHistory;
    // Starts mirroring the loaded store; an error makes the store load local-only.
    std::function<Status(os::PersistentStore&)> startMirroring;
    // CloudSyncEvents.install: observes the mirroring of the store.
    std::function<void(os::PersistentStore&)> installSyncEvents;
};

// The hooks attached to a store; nothing when it was opened without hooks.
StoreHooks* attachedHooks(const os::PersistentStore& store);
// The hooks of the context's store; without any, a set where every hook does nothing.
const StoreHooks& hooksOf(const os::Context& context);

// Runs fn on the GUI thread after the current call returns (a main-thread task).
void runOnMainThreadLater(std::function<void()> fn);

} // namespace kovi::store
