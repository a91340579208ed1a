#pragma once
// Captures every save of the library store for sync: a session on the
// store's tables records what the save's transaction wrote, and before it
// commits each changed row is recorded (key, hybrid clock value, deleted or
// not, still to send) in the same transaction. Runs on the saving thread.
#include "SyncSchema.h"
#include "platform/objectstore/PersistentStore.h"

#include <functional>
#include <memory>

namespace kovi::sync {

class HybridClock;

class ChangeCapture final : public os::SaveObserver {
public:
    // committed runs (on the saving thread) after a save that recorded changes committed.
    // Keeps what a save on any thread uses: a save may still run while the engine goes.
    ChangeCapture(SyncSchema schema, std::shared_ptr<HybridClock> clock, QString device, std::function<void()> committed);

    std::unique_ptr<os::SaveCapture> saveBegan(os::Connection& db) override;

    // Records the changes of a changeset of the store's tables (the row
    // session's output) in SyncRecord, through db, as this machine's.
    static Status recordChangeset(os::Connection& db, const SyncSchema& schema, const QByteArray& changeset, qint64 clock,
                                  const QString& device, bool* recorded);

private:
    const SyncSchema m_schema;
    const std::shared_ptr<HybridClock> m_clock;
    const QString m_device;
    std::function<void()> m_committed;
};

} // namespace kovi::sync
