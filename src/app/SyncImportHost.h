#pragma once
// What launch starts of sync and media upkeep in the running application:
// the network policy, the sync import processor that applies other
// machines' changes (only while sync is active), and the media backfill.
#include "roles/SyncStartRole.h"

#include <memory>

namespace kovi {
class Clock;
class Defaults;
class Events;
class SleepWatcher;
} // namespace kovi
namespace kovi::store {
class PersistenceController;
}
namespace kovi::sync {
class SyncImportProcessor;
}

namespace kovi::analysis {
class IngestProgress;
}

namespace kovi::app {

class AnalysisHost;
class OriginalsHost;
class SyncEngineHost;

class SyncImportHost final : public SyncStartRole {
public:
    struct Parts {
        store::PersistenceController& persistence;
        Defaults& defaults;
        Clock& clock;
        Events& events;
        SyncEngineHost& sync;
        OriginalsHost& originals;
        AnalysisHost& analysis;
        analysis::IngestProgress& progress;
    };
    explicit SyncImportHost(const Parts& parts);
    ~SyncImportHost() override;

    // The processor, once started.
    sync::SyncImportProcessor* processor() const { return m_processor.get(); }

    void startNetworkPolicy() override;
    void startSyncImportProcessor() override;
    void scheduleMediaBackfill() override;

private:
    Parts m_parts;
    std::unique_ptr<SleepWatcher> m_sleepWatcher;
    std::unique_ptr<sync::SyncImportProcessor> m_processor; // uses the sleep watcher
};

} // namespace kovi::app
