#pragma once
// The Data tab's view of sync in the running application: capable when a
// sync target is configured, the state the store loaded with, and the sweep
// of the sync import processor when storage leaves "optimize". The cloud
// figures and the eviction come from the originals service when one is set.
#include "settings/SettingsServices.h"

#include <functional>

namespace kovi {
class Defaults;
}

namespace kovi::app {

class PendingServices;

class SettingsLibrarySync final : public settings::LibrarySync {
public:
    SettingsLibrarySync(PendingServices& services, Defaults& defaults);

    // Filled by the originals service; empty: only the thumbnails' bytes are
    // counted and nothing is evicted.
    std::function<settings::CloudSnapshot(qint64 thumbBytes)> cloudStatus;
    std::function<void()> evict;

    bool capable() override;
    bool activeAtLaunch() override;
    bool attemptFailed() override;
    settings::CloudSnapshot computeCloudStatus(qint64 thumbBytes) override;
    void evictIfOptimizing() override;
    void scheduleSweep() override;

private:
    PendingServices& m_services;
    Defaults& m_defaults;
};

} // namespace kovi::app
