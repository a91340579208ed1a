#pragma once
// The blocking half of the sync engine, run on the engine's own thread one
// round at a time: setting up the target, applying other machines' logs,
// sending this machine's changes, keeping the state file, snapshots and
// pruning. It reports events and store changes through callbacks.
#include "ChangeLog.h"
#include "SyncEvent.h"
#include "SyncSchema.h"
#include "platform/synctarget/SyncTarget.h"

#include <QJsonObject>
#include <atomic>
#include <functional>
#include <memory>

namespace kovi {
class Clock;
}
namespace kovi::os {
class Connection;
class PersistentStore;
} // namespace kovi::os

namespace kovi::sync {

class HybridClock;

struct SyncWorkerSettings {
    qint64 maxLogBytes = 8 << 20;
    // A new snapshot once this many of this machine's logs are not in one,
    // and the latest is at least this old (each is a copy of the library).
    int logsPerSnapshot = 100;
    qint64 snapshotIntervalMs = 24ll * 3600 * 1000;
};

class SyncWorker {
public:
    struct Callbacks {
        std::function<void(const SyncEvent&)> event;
        // After store rows changed from other machines' logs (on the worker thread).
        std::function<void(const os::ChangeSet&)> applied;
    };

    SyncWorker(os::PersistentStore& store, platform::SyncTarget& target, const SyncSchema& schema, HybridClock& clock,
               const Clock& wallClock, QString device, SyncWorkerSettings settings, Callbacks callbacks,
               const std::atomic_bool& stopping);
    ~SyncWorker();

    // One round: set up (once), import, export, then upkeep.
    void runRound();

private:
    struct Snapshot {
        QString base; // "<clock>-<device>"
        QMap<QString, qint64> positions;
    };

    Status ensureConnection();
    Status setUp();
    Status checkFormat();
    Status forgetOtherTarget();
    void removeStaleTemporaries();
    Status importChanges(bool* imported);
    Status importDevice(const QString& device, os::ChangeSet& changes, const std::function<void()>& started);
    Status applyLog(const QByteArray& changeset, const QString& positionKey, qint64 sequence, os::ChangeSet& changes);
    Status exportChanges(bool* sent);
    Status writeState();
    Status pruneOwnLogs();
    Status snapshotIfDue();
    Status makeSnapshot();
    Status bootstrapFromSnapshot(const Snapshot& snapshot);
    // The first of the snapshots that can be read and applied.
    Status bootstrapFromFirstReadable(const QList<Snapshot>& candidates);
    // The snapshots that look sound, newest first.
    Result<QList<Snapshot>> snapshots();
    Result<std::optional<Snapshot>> latestSnapshot();
    // The clock a snapshot's name "<clock>-<device>" begins with.
    static std::optional<qint64> snapshotClock(const QString& base);
    Result<QByteArray> readLog(const QString& device, qint64 sequence);
    qint64 maxLogFileBytes() const;
    Result<QList<qint64>> logSequences(const QString& device);
    QMap<QString, qint64> positions();
    qint64 exportedSequence();
    // Runs steps in a write transaction of the worker's connection.
    Status inTransaction(const std::function<Status()>& steps);
    void report(SyncEvent& event, const Status& status);
    SyncEvent begin(SyncEvent::Type type);

    os::PersistentStore& m_store;
    platform::SyncTarget& m_target;
    const SyncSchema& m_schema;
    HybridClock& m_clock;
    const Clock& m_wallClock;
    const QString m_device;
    const SyncWorkerSettings m_settings;
    Callbacks m_callbacks;
    const std::atomic_bool& m_stopping;

    std::unique_ptr<os::Connection> m_db;
    std::unique_ptr<ChangeLog> m_log;
    bool m_setUp = false;
    QJsonObject m_lastState;
    qint64 m_lastUpkeepMs = 0;
};

} // namespace kovi::sync
