#pragma once
// The Data tab's view of sync: capable when a sync target is configured
// (also one chosen in the Data tab since the start), the
// cloud figures from the uploaded lists and the clips, and eviction when the
// storage mode becomes "optimize". Whether sync started and the sweep come
// from the sync engine through the functions in Parts.
#include "settings/SettingsServices.h"

#include <QString>
#include <functional>

namespace kovi {
class Defaults;
}
namespace kovi::os {
class PersistentStore;
}
namespace kovi::sync {
class OriginalTransfer;
}

namespace kovi::app {

class SettingsLibrarySync final : public settings::LibrarySync {
public:
    struct Parts {
        // Sync was on at launch but did not start. Empty: never.
        std::function<bool()> attemptFailed;
        // Schedules a sweep that downloads missing originals. Empty: nothing.
        std::function<void()> scheduleSweep;
    };

    // Whether sync runs is read once: turning it on or off takes a restart.
    SettingsLibrarySync(sync::OriginalTransfer& originals, os::PersistentStore& store, Defaults& defaults,
                        QString storageRoot, Parts parts = {});

    bool capable() override;
    bool activeAtLaunch() override { return m_activeAtLaunch; }
    bool attemptFailed() override;
    settings::CloudSnapshot computeCloudStatus(qint64 thumbBytes) override;
    void evictIfOptimizing() override;
    void scheduleSweep() override;

private:
    sync::OriginalTransfer& m_originals;
    os::PersistentStore& m_store;
    Defaults& m_defaults;
    const QString m_root;
    Parts m_parts;
    const bool m_activeAtLaunch;
};

} // namespace kovi::app
