#pragma once
// Keeps this library in step with the person's other machines through a sync
// target. Every save of the store is captured as it commits; the engine
// sends what changed as change logs, applies the other machines' logs
// (announcing the rows it changed through the store, like a save of another
// context), and reports setup, import and export events. The work runs on
// the engine's own thread; the engine lives on the GUI thread and drains its
// thread when it goes, which must be before the store goes.
#include "HybridClock.h"
#include "SyncEvent.h"
#include "SyncSchema.h"
#include "SyncWorker.h"
#include "TargetGuard.h"
#include "platform/synctarget/SyncTarget.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace kovi {
class Clock;
}
namespace kovi::os {
class Connection;
class ObjectID;
class PersistentStore;
} // namespace kovi::os

namespace kovi::sync {

class ChangeCapture;

class SyncEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        // How often the target is read for other machines' logs.
        qint64 pollMilliseconds = 30000;
        // When above 0, between those reads: how often one small request
        // asks whether another machine sent logs (a round follows when one
        // did), while this library is in use; after idleAfterMilliseconds
        // without a save or a change from elsewhere the pause doubles up to
        // pollMilliseconds.
        qint64 changePollMilliseconds = 0;
        qint64 idleAfterMilliseconds = 5 * 60 * 1000;
        // From a local save to sending it.
        qint64 exportDelayMilliseconds = 300;
        // A folder whose changes announce other machines' logs (a folder target's root); empty: polling only.
        QString watchedFolder;
        SyncWorkerSettings worker;
    };

    // target may be none for an engine that only records.
    SyncEngine(os::PersistentStore& store, std::unique_ptr<platform::SyncTarget> target, Clock& clock, Options options);
    ~SyncEngine() override;

    // Prepares the store for sync (the engine's tables, this machine's id)
    // and records its saves from now on, to be sent once sync runs.
    Status startRecording();
    // Records saves (when not yet) and syncs: the target is set up by the
    // first round, which this starts. Needs a target.
    Status start();

    // The person's "Sync Now": runs a round (other machines' logs in, this
    // machine's changes out) on the engine's thread, asking a server that
    // refused the password again; the future ends with it.
    QFuture<void> syncNow();

    const QString& deviceId() const { return m_device; }
    // The name every machine knows the object by (its sync key); none for an
    // object sync has not recorded yet. GUI thread.
    std::optional<QString> recordName(const os::ObjectID& id);
    // Whether this engine syncs (start() succeeded) rather than only records.
    bool isSyncing() const { return m_worker != nullptr; }
    // Whether a round (or a look at the target) runs on the engine's thread now.
    bool isWorking() const { return m_pool.activeThreadCount() > 0; }
    // The target; only while syncing.
    platform::SyncTarget& target() const { return *m_target; }

signals:
    // Setup, import and export events, when they start and when they end.
    void syncEvent(const kovi::sync::SyncEvent& event);
    // Rows from other machines were written into the store.
    void remoteChangesApplied();

private:
    struct SaveNotifier;

    // A round on the engine's thread (one queued at most).
    QFuture<void> queueRound();
    void scheduleRound(qint64 delay);
    void schedulePoll();
    void poll();
    // A save here or a change from elsewhere: the quick polls start again.
    void noteActivity();
    void watchFolders(bool afresh = false);

    os::PersistentStore& m_store;
    std::unique_ptr<GuardedSyncTarget> m_target; // every write goes through its identity check
    Clock& m_clock;
    const Options m_options;
    SyncSchema m_schema;
    std::shared_ptr<HybridClock> m_hybridClock;
    QString m_device;
    std::shared_ptr<SaveNotifier> m_notifier;
    std::shared_ptr<ChangeCapture> m_capture;
    std::unique_ptr<SyncWorker> m_worker;
    QThreadPool m_pool;
    std::atomic_bool m_stopping{false};
    std::atomic_bool m_roundQueued{false};
    QFuture<void> m_queuedRound;
    quint64 m_roundTimer = 0;
    quint64 m_pollTimer = 0;
    qint64 m_pollPause = 0;
    qint64 m_lastActivityMs = 0;
    qint64 m_lastFullRoundMs = 0;
    std::atomic_bool m_lookQueued{false};
    QFileSystemWatcher* m_watcher = nullptr;
    std::unique_ptr<os::Connection> m_namesDb; // recordName's, on the GUI thread
};

} // namespace kovi::sync

