#pragma once
// Reacts to what sync brings into the library. Remote changes, waking from
// sleep and network changes turn into one sweep after a quiet period of
// 3 seconds measured from the first trigger (later triggers inside the wait
// are absorbed): a scan on a worker thread, then the repairs on the GUI
// thread. Waking and network changes also (re)start the media backfill.
// Made and started by the application only while sync is active; lives until
// the application ends.
#include "SweepApplier.h"
#include "SweepScan.h"

#include <QObject>
#include <QThreadPool>
#include <functional>

namespace kovi {
class Clock;
class Defaults;
class SleepWatcher;
} // namespace kovi
namespace kovi::os {
class PersistentStore;
}

namespace kovi::sync {

class NetworkPolicy;
class OriginalTransfer;

class SyncImportProcessor : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kQuietPeriodMs = 3000;

    struct Services {
        os::PersistentStore* store = nullptr;
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        OriginalTransfer* originals = nullptr;
        // Triggers; each may be null.
        NetworkPolicy* network = nullptr;
        SleepWatcher* sleep = nullptr;
        // Clears upload markers made against another target; run at start
        // before the first backfill. May be empty.
        std::function<void()> checkEnvironment;
        // The media backfill (a trigger during a run becomes one rerun).
        std::function<void()> scheduleMediaBackfill;
        // Removes originals already on the target when storage is optimized.
        std::function<void()> evictIfOptimizing;
        // `taggedBy` values of the taggers other than the downloaded model.
        QSet<QString> fallbackTaggers;
        SweepApplier::Hooks apply;
    };

    explicit SyncImportProcessor(Services services, QObject* parent = nullptr);
    // Waits for a scan still running.
    ~SyncImportProcessor() override;

    // Once: the environment check, a media backfill, the wake and network
    // triggers, an eviction pass and one sweep after the quiet period.
    void start();
    bool isStarted() const { return m_started; }
    // Requests a sweep after the quiet period unless one is already waiting.
    void scheduleSweep();
    bool isSweepScheduled() const { return m_sweepScheduled; }

    SweepApplier& applier() { return m_applier; }

public slots:
    // The sync engine applied changes from other machines.
    void remoteChangesArrived();

signals:
    // "vexel.syncFilesMaterialized": missing originals were downloaded.
    void syncFilesMaterialized();
    // A sweep's scan began; its apply ended.
    void sweepStarted();
    void sweepFinished();

private:
    void wokeOrNetworkChanged();
    void runSweep();
    void applySweep(const SweepPlan& plan, double scanMs);
    SweepScanInput scanInput() const;

    Services m_services;
    SweepApplier m_applier;
    bool m_started = false;
    bool m_sweepScheduled = false;
    quint64 m_sweepTimer = 0;
    QThreadPool m_scanPool;
};

} // namespace kovi::sync
