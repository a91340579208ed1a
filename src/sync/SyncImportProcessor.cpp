/*
 * Triggers meet in one timer. When it fires, the settings are read on this object's thread, a pool
 * thread builds a plan from them, and a queued call brings the plan back to be handed to the
 * applier. m_sweepScheduled covers the wait but neither the scan nor the apply, so a new sweep can
 * be requested while one is under way. Files the applier brings in are a trigger too, so a sweep
 * that materializes files leads to another.
 */
#include "SyncImportProcessor.h"

#include "NetworkPolicy.h"
#include "OriginalSync.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SleepWatcher.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/Persistence.h"

#include <QElapsedTimer>

namespace kovi::sync {

namespace {
QSet<QString> stringSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }
} // namespace

SyncImportProcessor::SyncImportProcessor(Services services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_applier(m_services.store->mainContext(), *m_services.defaults, *m_services.originals, m_services.apply)
{
    // The gate reopens before a scan begins, so a scan longer than the quiet period can still be
    // running when the next starts; with two threads they overlap, and a third waits in the pool.
    m_scanPool.setMaxThreadCount(2);
    connect(&m_applier, &SweepApplier::filesMaterialized, this, [this] {
        emit syncFilesMaterialized();
        scheduleSweep();
    });
}

SyncImportProcessor::~SyncImportProcessor()
{
    // The timer's callback sets the id back to 0, so a nonzero id means a sweep is still waiting.
    if (m_sweepTimer)
        m_services.clock->cancel(m_sweepTimer);
    // A plan already posted but not yet delivered is dropped together with this object.
    m_scanPool.waitForDone();
}

void SyncImportProcessor::start()
{
    // A second call would connect the triggers twice.
    if (std::exchange(m_started, true))
        return;
    if (m_services.checkEnvironment)
        m_services.checkEnvironment();
    if (m_services.scheduleMediaBackfill)
        m_services.scheduleMediaBackfill();
    if (m_services.sleep)
        connect(m_services.sleep, &SleepWatcher::didWake, this, &SyncImportProcessor::wokeOrNetworkChanged);
    if (m_services.network)
        connect(m_services.network, &NetworkPolicy::networkPolicyChanged, this,
                &SyncImportProcessor::wokeOrNetworkChanged);
    // The eviction runs once the start has returned.
    m_services.clock->singleShot(0, this, [this] {
        if (m_services.evictIfOptimizing)
            m_services.evictIfOptimizing();
    });
    scheduleSweep();
}

void SyncImportProcessor::remoteChangesArrived() { scheduleSweep(); }

void SyncImportProcessor::wokeOrNetworkChanged()
{
    if (m_services.scheduleMediaBackfill)
        m_services.scheduleMediaBackfill();
    scheduleSweep();
}

void SyncImportProcessor::scheduleSweep()
{
    // Triggers at 0, 1 and 2.9 seconds give one sweep at 3 seconds; one at 3.1 seconds starts a
    // new wait that ends at 6.1.
    if (m_sweepScheduled)
        return;
    m_sweepScheduled = true;
    m_sweepTimer = m_services.clock->singleShot(kQuietPeriodMs, this, [this] {
        m_sweepTimer = 0;
        // Cleared before the scan, so a trigger during the sweep schedules the next one.
        m_sweepScheduled = false;
        runSweep();
    });
}

// Gathers the settings before the scan leaves this thread, so the worker reads a copy and touches
// neither the defaults nor the main context.
SweepScanInput SyncImportProcessor::scanInput() const
{
    const Defaults& defaults = *m_services.defaults;
    SweepScanInput input;
    input.storageRoot = store::storageRootOf(m_services.store->mainContext());
    input.optimizing = isOptimizingStorage(defaults);
    input.pending = stringSet(defaults.stringList(SettingsKey::RetagPendingClipIDs));
    input.uploadedImageIDs = stringSet(defaults.stringList(SettingsKey::UploadedImageIDs));
    input.fallbackTaggers = m_services.fallbackTaggers;
    return input;
}

void SyncImportProcessor::runSweep()
{
    emit sweepStarted();
    const SweepScanInput input = scanInput();
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // The destructor waits for the pool, so the worker may post to this.
    m_services.store->performBackgroundTask(m_scanPool, [this, input, timer](os::Context& context) {
        const SweepPlan plan = buildSweepPlan(context, input);
        // The elapsed time is read when the plan is delivered, so the logged scan time includes
        // waiting for a pool thread and for the event loop.
        QMetaObject::invokeMethod(this, [this, plan, timer] { applySweep(plan, double(timer->nsecsElapsed()) / 1e6); },
                                  Qt::QueuedConnection);
    });
}

void SyncImportProcessor::applySweep(const SweepPlan& plan, double scanMs)
{
    // Shared with the callback because the applier may finish after this function has returned.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_applier.apply(plan, [this, scanMs, timer] {
        KOVI_LOG_INFO("sync").noquote() << QStringLiteral("sweep: scan %1 ms off-main, apply %2 ms on main")
                                               .arg(scanMs, 0, 'f', 1)
                                               .arg(double(timer->nsecsElapsed()) / 1e6, 0, 'f', 1);
        emit sweepFinished();
    });
}

} // namespace kovi::sync
