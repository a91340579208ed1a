#pragma once
// Owns sync's side of the store in the running application: the hooks that
// make the sync engine when the store opens (syncing, or only recording saves
// while a target is configured but sync is off), the engine itself, the
// record of its events, and the network path and policy sync follows.
#include <memory>

namespace kovi {
class Clock;
class Defaults;
class NetworkPathMonitor;
} // namespace kovi
namespace kovi::store {
struct StoreHooks;
}
namespace kovi::sync {
class CloudSyncEvents;
class NetworkPolicy;
class SyncEngine;
} // namespace kovi::sync

namespace kovi::app {

class SyncEngineHost {
public:
    SyncEngineHost(Defaults& defaults, Clock& clock);
    // Stops the engine and takes the hooks out of the store.
    ~SyncEngineHost();

    // Puts sync into the store's hooks; before the store opens.
    void installStoreHooks(store::StoreHooks& hooks);
    // After the store opened: the engine it made reports to the record.
    void storeOpened();
    // Stops the engine: saves made from here on are no longer recorded.
    void stopEngine();

    // Syncing when the store mirrors ("iCloudSyncEnabled" on and a target
    // configured), only recording saves when a target is configured but sync
    // is off (isSyncing() false), none otherwise.
    sync::SyncEngine* engine() const { return m_engine.get(); }
    // The record of the engine's events (last success or error, importing).
    sync::CloudSyncEvents& events() const { return *m_events; }
    NetworkPathMonitor& pathMonitor() const { return *m_pathMonitor; }
    sync::NetworkPolicy& networkPolicy() const { return *m_networkPolicy; }

private:
    Defaults& m_defaults;
    Clock& m_clock;
    store::StoreHooks* m_hooks = nullptr;
    std::unique_ptr<sync::CloudSyncEvents> m_events;
    std::unique_ptr<NetworkPathMonitor> m_pathMonitor;
    std::unique_ptr<sync::NetworkPolicy> m_networkPolicy;
    std::unique_ptr<sync::SyncEngine> m_engine;
};

} // namespace kovi::app
