/*
 * Decides when sync rounds run and keeps them on one background thread. Local saves, changes in a
 * watched folder, the poll timer and syncNow lead to queueRound, which lets at most one round
 * wait; a poll may instead take a small look at the target first. startRecording must succeed
 * before the worker is made, because it supplies the machine id and the clock's starting value.
 * The worker's callbacks post their follow-up work to the engine's thread, where the timers and
 * the folder watcher live. The destructor undoes this in order, cutting off new work before it
 * waits for the running round.
 */
#include "SyncEngine.h"

#include "ChangeCapture.h"
#include "SyncLayout.h"
#include "platform/Clock.h"
#include "platform/objectstore/Connection.h"
#include "platform/objectstore/ObjectID.h"
#include "platform/ThreadHandOff.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipOperations.h"
#include "store/SyncError.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace kovi::sync {

// Passes "a save recorded changes" from any saving thread to the engine, for
// as long as the engine lives.
struct SyncEngine::SaveNotifier {
    // Guards engine. The destructor clears it under this lock, so a saving thread either posts
    // before the engine goes or finds null and does nothing.
    QMutex mutex;
    SyncEngine* engine = nullptr;

    // Posts instead of calling, because scheduleRound works with timer state that belongs to the
    // engine's thread, while a save may come from any thread.
    void notify()
    {
        QMutexLocker lock(&mutex);
        if (!engine)
            return;
        SyncEngine* target = engine;
        QMetaObject::invokeMethod(
            target, [target] { target->scheduleRound(target->m_options.exportDelayMilliseconds); }, Qt::QueuedConnection);
    }
};

namespace {

const QString kDeviceKey = QStringLiteral("device");

// The engine's tables, this library's machine id (made once) and the latest clock value recorded.
Status prepareStore(os::PersistentStore& store, QString* device, qint64* latestClock)
{
    auto db = store.openConnection();
    if (!db)
        return db.error();
    os::Connection& c = *db.value();
    if (Status s = SyncSchema::createTables(c); !s)
        return s;
    SyncKeys keys(c);
    // The id is returned only once it is stored. If storing fails, the whole start fails, as a
    // machine that took a new id at each launch would look like a new one each time.
    if (auto known = keys.meta(kDeviceKey)) {
        *device = *known;
    } else {
        *device = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (Status s = keys.setMeta(kDeviceKey, *device); !s)
            return s;
    }
    // MAX over an empty table still gives one row, holding NULL; that case becomes 0.
    os::Statement st = c.prepare(QByteArrayLiteral("SELECT MAX(clock) FROM SyncRecord"));
    *latestClock = st.step() && !st.isNull(0) ? st.int64(0) : 0;
    st.reset();
    return {};
}

} // namespace

// A missing target stays null: recording can then still be started, while start refuses.
SyncEngine::SyncEngine(os::PersistentStore& store, std::unique_ptr<platform::SyncTarget> target, Clock& clock, Options options)
    : m_store(store),
      m_target(target ? std::make_unique<GuardedSyncTarget>(std::move(target), GuardedSyncTarget::JoinedId{}, &clock) : nullptr), m_clock(clock), m_options(std::move(options)), m_schema(store.model()),
      m_hybridClock(std::make_shared<HybridClock>(clock))
{
    // One thread that never expires, so rounds and looks at the target run one after another,
    // always on the same thread.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

// The order matters. The stop flag, which the worker also holds, goes up first so that a running
// round can see it; then the observer, the notifier and the timers are cut off so that nothing
// queues more work. clear() drops tasks not yet begun, and the wait lets the running one finish
// while the worker and the target still exist.
SyncEngine::~SyncEngine()
{
    m_stopping = true;
    if (m_capture)
        m_store.setSaveObserver(nullptr);
    if (m_notifier) {
        QMutexLocker lock(&m_notifier->mutex);
        m_notifier->engine = nullptr;
    }
    if (m_roundTimer)
        m_clock.cancel(m_roundTimer);
    if (m_pollTimer)
        m_clock.cancel(m_pollTimer);
    m_pool.clear();
    m_pool.waitForDone();
}

// Can be called again without effect, since m_capture marks it as done. The clock is told the
// highest recorded value before the capture that uses it is installed.
Status SyncEngine::startRecording()
{
    if (m_capture)
        return {};
    qint64 latestClock = 0;
    if (Status s = prepareStore(m_store, &m_device, &latestClock); !s)
        return s;
    m_hybridClock->observe(latestClock);

    m_notifier = std::make_shared<SaveNotifier>();
    m_notifier->engine = this;
    // The capture shares ownership of the notifier and does not hold the engine itself, so a save
    // still in progress when the engine goes reaches a notifier whose engine is null.
    m_capture = std::make_shared<ChangeCapture>(m_schema, m_hybridClock, m_device, [notifier = m_notifier] { notifier->notify(); });
    m_store.setSaveObserver(m_capture);
    return {};
}

Status SyncEngine::start()
{
    if (!m_target)
        return Error{store::SyncError::unavailable, QStringLiteral("No sync target is configured.")};
    if (Status s = startRecording(); !s)
        return s;

    SyncWorker::Callbacks callbacks;
    callbacks.event = [this](SyncEvent event) {
        // A round can go well while the server refuses the password or takes no writes: that is what stays said.
        if (event.endDate && event.succeeded)
            if (const auto problem = m_target->standingProblem()) {
                // Changed before the event is posted, so the listeners and the watch handling
                // below both see the round as failed.
                event.succeeded = false;
                event.error = problem->description();
            }
        platform::postHandedOff(this, [this, event] {
            // The target found (again) or lost: the watches follow it.
            if (event.type == SyncEvent::Type::setup && event.endDate)
                watchFolders(event.succeeded);
            emit syncEvent(event);
        });
    };
    callbacks.applied = [this](const os::ChangeSet& changes) {
        // Contexts that merge (the main one) refresh from this as from another context's save.
        m_store.announceSave(changes, nullptr);
        platform::postHandedOff(this, [this] {
            noteActivity();
            emit remoteChangesApplied();
        });
    };
    callbacks.clipsDeleted = [this](const QList<store::DeletedClip>& deleted) {
        // As for a deletion made here: the files go (unless another clip
        // names them), and the caches and originals bookkeeping are told.
        platform::postHandedOff(this, [this, deleted] { store::clipsDeleted(deleted, m_store.mainContext()); });
    };
    // Must exist before queueRound is called below, which does nothing without a worker.
    m_worker = std::make_unique<SyncWorker>(m_store, *m_target, m_schema, *m_hybridClock, m_clock, m_device, m_options.worker,
                                            std::move(callbacks), m_stopping);
    watchFolders();
    // The round queued at the end of this method counts as the first full one, so the time to the
    // next is measured from here.
    m_lastActivityMs = m_lastFullRoundMs = m_clock.now().toMSecsSinceEpoch();
    m_pollPause = m_options.changePollMilliseconds > 0 ? m_options.changePollMilliseconds : m_options.pollMilliseconds;
    schedulePoll();
    queueRound();
    return {};
}

// Gives none before recording has started, for an object not yet saved, and when the connection
// cannot be opened. The connection is opened on first use and then kept for later look-ups.
std::optional<QString> SyncEngine::recordName(const os::ObjectID& id)
{
    if (!m_capture || id.isTemporary() || !id.entity())
        return std::nullopt;
    if (!m_namesDb) {
        auto db = m_store.openConnection();
        if (!db)
            return std::nullopt;
        m_namesDb = std::move(db.value());
    }
    return SyncKeys(*m_namesDb).keyOf(id.entityName(), id.rowId());
}

QFuture<void> SyncEngine::syncNow()
{
    if (m_target)
        m_target->retryNow();
    return queueRound();
}

// Lets one round wait behind a running one. Three calls made during a round add a single further
// round, and all three get its future. Before start, or while stopping, the future is an empty
// one.
QFuture<void> SyncEngine::queueRound()
{
    if (m_stopping || !m_worker)
        return {};
    bool idle = false;
    if (!m_roundQueued.compare_exchange_strong(idle, true))
        return m_queuedRound;
    m_queuedRound = QtConcurrent::run(&m_pool, platform::HandedOffCall([this] {
        // Cleared before the round begins, not after: a request that comes while it runs then
        // queues another, which picks up what this one may already have passed.
        m_roundQueued = false;
        m_worker->runRound();
    }));
    return m_queuedRound;
}

// A timer already running is left alone, so steady saves cannot keep pushing the round back. With
// a delay of 100 ms and calls at 0 and 60 ms, one round is queued at 100 ms.
void SyncEngine::scheduleRound(qint64 delay)
{
    noteActivity();
    if (m_roundTimer || m_stopping || !m_worker)
        return;
    m_roundTimer = m_clock.singleShot(delay, this, [this] {
        m_roundTimer = 0;
        queueRound();
    });
}

// A single shot that is set again after each poll, so a pause that poll() has just lengthened
// applies to the very next wait.
void SyncEngine::schedulePoll()
{
    m_pollTimer = m_clock.singleShot(m_pollPause, this, [this] {
        m_pollTimer = 0;
        poll();
        schedulePoll();
    });
}

// Queues a full round when one is due or change polling is off; otherwise it only looks at the
// target. After a quiet spell the pause doubles up to the full interval: with 10 s and 60 s, say,
// it goes 20, 40, 60.
void SyncEngine::poll()
{
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    if (m_options.changePollMilliseconds <= 0 || now - m_lastFullRoundMs >= m_options.pollMilliseconds) {
        m_lastFullRoundMs = now;
        queueRound();
        return;
    }
    if (now - m_lastActivityMs >= m_options.idleAfterMilliseconds)
        m_pollPause = std::min(m_pollPause * 2, m_options.pollMilliseconds);
    // One small request on the engine's thread; a round only when it saw a change.
    bool idle = false;
    // A waiting round will read the target anyway, and one waiting look is enough. The round is
    // tested first, so m_lookQueued is not set for a look that is never queued.
    if (m_roundQueued || !m_lookQueued.compare_exchange_strong(idle, true))
        return;
    (void)QtConcurrent::run(&m_pool, platform::HandedOffCall([this] {
        m_lookQueued = false;
        // Already on the pool's thread, so the round runs here directly instead of being queued.
        if (!m_stopping && m_worker->targetChanged())
            m_worker->runRound();
    }));
}

// Brings the pause back to its short value and restarts the timer, which may still be waiting out
// a long one. With the pause already short the timer is left alone, or frequent activity would
// keep putting the poll off.
void SyncEngine::noteActivity()
{
    m_lastActivityMs = m_clock.now().toMSecsSinceEpoch();
    if (m_options.changePollMilliseconds <= 0 || m_pollPause == m_options.changePollMilliseconds)
        return;
    m_pollPause = m_options.changePollMilliseconds;
    if (m_pollTimer && !m_stopping) {
        m_clock.cancel(m_pollTimer);
        schedulePoll();
    }
}

// The target's root and device folders, and every other machine's log
// folder; while the root is gone, the nearest folder above it, which tells
// when it is back. A target found again is watched afresh: a share mounted
// over its empty mount point is not the folder watched before.
void SyncEngine::watchFolders(bool afresh)
{
    if (m_options.watchedFolder.isEmpty())
        return;
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            // The watches are renewed first, so that the folders of a machine that has just
            // appeared are covered before the round; the short delay gathers a burst of changes
            // into one round.
            watchFolders();
            scheduleRound(100);
        });
    }
    if (afresh && !m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    const QDir root(m_options.watchedFolder);
    QStringList folders;
    if (QFileInfo(root.path()).isDir()) {
        folders << root.path() << root.filePath(layout::kDevices);
        const QStringList devices = QDir(root.filePath(layout::kDevices)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& device : devices)
            if (device != m_device)
                folders << root.filePath(layout::deviceFolder(device)) << root.filePath(layout::logFolder(device));
    } else {
        QString above = QFileInfo(root.path()).path();
        // Climbs until a folder exists or the path is its own parent, as "/" is. For /mnt/a/b with
        // only /mnt present, it tries /mnt/a and stops at /mnt.
        while (!QFileInfo(above).isDir() && QFileInfo(above).path() != above)
            above = QFileInfo(above).path();
        folders << above;
    }
    const QStringList watched = m_watcher->directories();
    // Only the differences are applied: with A and B watched and B and C wanted, A is removed, C
    // is added and B's watch is not disturbed. A wanted folder that does not exist yet is skipped
    // and tried again on a later call.
    for (const QString& folder : watched)
        if (!folders.contains(folder))
            m_watcher->removePath(folder);
    for (const QString& folder : std::as_const(folders))
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_watcher->addPath(folder);
}

} // namespace kovi::sync
