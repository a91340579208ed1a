#pragma once
// What launch starts of sync and media upkeep.

namespace kovi::app {

class SyncStartRole {
public:
    virtual ~SyncStartRole() = default;

    virtual void startNetworkPolicy() = 0;
    virtual void startSyncImportProcessor() = 0;
    // Fills in missing previews and card thumbnails and runs the one-shot
    // thumbnail migrations, off the start-up path.
    virtual void scheduleMediaBackfill() = 0;
};

} // namespace kovi::app
