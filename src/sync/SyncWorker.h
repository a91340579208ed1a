#pragma once
// The blocking half of the sync engine, run on the engine's own thread one
// round at a time: setting up the target, applying other machines' logs,
// sending this machine's changes, keeping the state file, snapshots and
// pruning. It reports events and store changes through callbacks.
#include "ChangeLog.h"
#include "SyncEvent.h"
#include "SnapshotCheck.h"
#include "SyncSchema.h"
#include "TargetGuard.h"
#include "platform/synctarget/SyncTarget.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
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

// Makes an empty target a sync target (format.json with a new random id);
// returns the id of the target's mark, new or found. Refuses a target that
// holds other things without the mark, or another program's or a newer
// version's mark.
Result<QString> setUpSyncTarget(platform::SyncTarget& target);
// The id of the target this library's sync engine took on (noted at its first
// contact); none before.
std::optional<QString> joinedTargetId(os::Connection& db);

struct SyncWorkerSettings {
    // Rows a log is filled with before the next one starts.
    qint64 maxLogBytes = 8 << 20;
    // The most a log file may hold, written or read (a setting for tests;
    // machines rely on the constant).
    qint64 maxLogFileBytes = layout::kMaxLogFileBytes;
    // The id in format.json of the target the person chose in Settings
    // (empty when none was noted, as for a target named by the environment).
    // A target with another id is not the chosen one; a machine that synced
    // with an earlier target at the address takes this one on instead.
    QString chosenTargetId;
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
        // After clips were deleted by other machines' logs (on the worker
        // thread, after `applied`): their files and bookkeeping are to go.
        std::function<void(const QList<store::DeletedClip>&)> clipsDeleted;
    };

    SyncWorker(os::PersistentStore& store, GuardedSyncTarget& target, const SyncSchema& schema, HybridClock& clock,
               const Clock& wallClock, QString device, SyncWorkerSettings settings, Callbacks callbacks,
               const std::atomic_bool& stopping);
    ~SyncWorker();

    // One round: set up (once), import, export, then upkeep.
    void runRound();
    // Whether the target may hold something new since the last look, found
    // with one small request where the target can tell (else always true).
    bool targetChanged();

private:
    struct Snapshot {
        QString base; // "<clock>-<device>"
        SnapshotManifest manifest;
    };

    Status ensureConnection();
    Status setUp();
    // Whether the target is the one this machine syncs with: its folder and
    // format.json are there, and the id in it is the one remembered. Only a
    // target this machine has never synced with is set up (when empty).
    Status checkTarget();
    Status forgetOtherTarget();
    // Sends everything again and reads the target from its start.
    Status resetPositions();
    void removeStaleTemporaries();
    Status importChanges(bool* imported);
    Status importDevice(const QString& device, os::ChangeSet& changes, const std::function<void()>& started);
    // Brings this library past a machine's log that is gone from the target
    // with a snapshot that holds it; fails, saying so, when none does.
    Status catchUpFromSnapshot(const QString& device, qint64 missing);
    Status applyLog(const QByteArray& changeset, const QString& positionKey, qint64 sequence, os::ChangeSet& changes);
    // Tells the callbacks what logs applied since the last call changed.
    void announce(const os::ChangeSet& changes);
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
    // This machine's newest snapshot once it was read whole (again whenever
    // its file changed); none when it has none or it cannot be read.
    Result<std::optional<Snapshot>> ownReadableSnapshot();
    // Downloads a snapshot to a private file and hands it to read once it
    // passed every check (a damaged or hostile one is skipped, with a log
    // line); held is given the logs it holds, by machine.
    Status readSnapshot(const Snapshot& snapshot, QMap<QString, qint64>* held, const std::function<Status(ChangeLog&)>& read);
    // The logs a snapshot holds, by machine: what the snapshot's own database
    // records as applied (for its author, as sent), or what its description
    // says where that is lower.
    Result<QMap<QString, qint64>> recordedPositions(os::Connection& snapshotDb, const Snapshot& snapshot);
    // The clock a snapshot's name "<clock>-<device>" begins with.
    static std::optional<qint64> snapshotClock(const QString& base);
    Result<QByteArray> readLog(const QString& device, qint64 sequence);
    Result<QList<qint64>> logSequences(const QString& device);
    // How far a machine's logs go by what the target holds: its highest log
    // there, or the "exported" of the state it writes, whichever is larger.
    Result<qint64> shownPosition(const QString& device);
    // A position of a machine's logs that another file claims (source names
    // it), checked against what the target shows: a larger one cannot be
    // true, is logged once and answered with what the target shows, which
    // bounds the claim and proves nothing. What a doubted claim counts as is
    // the least the caller can prove: what a snapshot's database records,
    // the last claim of that machine that could be true, or none.
    Result<qint64> believedPosition(const QString& device, qint64 claimed, const QString& source);
    // A claim of what a snapshot holds, bounded by what the target shows;
    // none of a machine without a folder (devices: the folders, once listed).
    Result<qint64> claimBound(const QString& device, qint64 claimed, const QString& source, std::optional<QStringList>& devices);
    // Whether what is said in the log (a doubted claim, say) is said for the first time.
    bool firstSaid(const QString& what);
    QMap<QString, qint64> positions();
    qint64 exportedSequence();
    // Runs steps in a write transaction of the worker's connection.
    Status inTransaction(const std::function<Status()>& steps);
    void report(SyncEvent& event, const Status& status);
    SyncEvent begin(SyncEvent::Type type);

    os::PersistentStore& m_store;
    GuardedSyncTarget& m_target;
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
    bool m_targetMissing = false;
    // Whether every other machine's logs (or the snapshots that hold them)
    // were applied in the last round: only then a snapshot is written.
    bool m_caughtUp = false;
    QJsonObject m_lastState;
    qint64 m_lastUpkeepMs = 0;
    QList<store::DeletedClip> m_deletedClips; // applied, not yet announced
    QString m_verifiedSnapshot;
    QMap<QString, qint64> m_verifiedHeld; // what that snapshot holds
    // The last claim in each machine's state of how far it applied this
    // machine's logs that could be true.
    QMap<QString, qint64> m_reportedPositions;
    // The machines whose logs this library has applied as far as they go.
    QSet<QString> m_confirmedPositions;
    QMap<QString, qint64> m_shownPositions; // the highest the target has shown, by machine
    QSet<QString> m_doubtedClaims;          // each doubt logged (source and machine of a claim)
    QString m_lastChangeMark; // name, size and date of the own snapshot last read whole
};

} // namespace kovi::sync
