/*
 * Keeps the sets of expected and active clips, their phases and the batch total, and signals what
 * changed. A clip moves from expected to active in begin(), may change phase, and leaves through
 * finish() or discard(); the batch total falls back to 0 once both sets are empty. The methods
 * that move clips compare completedCount() before and after, so its signal goes out only when the
 * number differs.
 */
#include "IngestProgress.h"

#include "platform/objectstore/Context.h"
#include "store/StoreHooks.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QThread>

namespace kovi::analysis {

namespace {

// Runs fn on the object's thread: now when already there, else queued.
void onThreadOf(QObject* object, std::function<void()> fn)
{
    // Running at once on the object's own thread keeps a direct caller's changes in order; from
    // elsewhere the event loop runs them later.
    if (QThread::currentThread() == object->thread())
        fn();
    else
        QMetaObject::invokeMethod(object, std::move(fn), Qt::QueuedConnection);
}

} // namespace

IngestProgress::IngestProgress(QObject* parent) : AnalysisProgress(parent)
{
    connect(this, &IngestProgress::activeIDsChanged, this, &AnalysisProgress::changed);
    connect(this, &IngestProgress::phasesChanged, this, &AnalysisProgress::changed);
    connect(this, &IngestProgress::batchTotalChanged, this, &AnalysisProgress::changed);
}

bool IngestProgress::begin(const os::ObjectID& id, os::Context& context)
{
    os::Object* object = context.existingObject(id);
    if (!object || object->isDeleted())
        return false;
    const int before = completedCount();
    if (!m_active.contains(id)) {
        m_active.insert(id);
        Q_EMIT activeIDsChanged();
        // An expected clip is already in the total, so only an unannounced one raises it. After
        // expect() with 3 clips, beginning one of them leaves 3, and beginning another clip makes
        // 4.
        if (!m_expected.remove(id))
            setBatchTotal(m_batchTotal + 1);
    }
    if (completedCount() != before)
        Q_EMIT completedCountChanged();
    return true;
}

void IngestProgress::setPhase(const os::ObjectID& id, Phase phase)
{
    // The id and phase are captured by value because the caller's references may be gone when a
    // queued call runs.
    onThreadOf(this, [this, id, phase] {
        const auto it = m_phases.constFind(id);
        if (it != m_phases.constEnd() && *it == phase)
            return;
        m_phases.insert(id, phase);
        Q_EMIT phasesChanged();
    });
}

void IngestProgress::finish(const os::ObjectID& id)
{
    onThreadOf(this, [this, id] { finishNow(id); });
}

void IngestProgress::finishNow(const os::ObjectID& id)
{
    const int before = completedCount();
    if (m_phases.remove(id))
        Q_EMIT phasesChanged();
    if (m_active.remove(id))
        Q_EMIT activeIDsChanged();
    // The total is not lowered for a single finished clip, since that clip still belongs to the
    // batch; it is cleared only when nothing is active or expected.
    if (m_active.isEmpty() && m_expected.isEmpty())
        resetWhenIdle();
    if (completedCount() != before)
        Q_EMIT completedCountChanged();
}

void IngestProgress::expect(const QList<os::ObjectID>& ids)
{
    const int before = completedCount();
    int added = 0;
    for (const os::ObjectID& id : ids)
        if (!m_active.contains(id) && !m_expected.contains(id)) {
            // Inserting while looping makes an id repeated in the list count once.
            m_expected.insert(id);
            ++added;
        }
    setBatchTotal(m_batchTotal + added);
    if (completedCount() != before)
        Q_EMIT completedCountChanged();
}

void IngestProgress::forget(const QList<os::ObjectID>& ids)
{
    const int before = completedCount();
    int removed = 0;
    // Only clips still waiting are taken out of the total; one that has begun stays in the batch.
    for (const os::ObjectID& id : ids)
        removed += m_expected.remove(id) ? 1 : 0;
    setBatchTotal(std::max(0, m_batchTotal - removed));
    if (m_active.isEmpty() && m_expected.isEmpty())
        resetWhenIdle();
    if (completedCount() != before)
        Q_EMIT completedCountChanged();
}

void IngestProgress::discard(const os::ObjectID& id)
{
    const int before = completedCount();
    if (m_phases.remove(id))
        Q_EMIT phasesChanged();
    // An id is never in both sets, so one removal and a total lowered by one are enough.
    if (m_active.remove(id) || m_expected.remove(id)) {
        Q_EMIT activeIDsChanged();
        setBatchTotal(std::max(0, m_batchTotal - 1));
    }
    if (m_active.isEmpty() && m_expected.isEmpty())
        resetWhenIdle();
    if (completedCount() != before)
        Q_EMIT completedCountChanged();
}

void IngestProgress::setBatchTotal(int total)
{
    if (total == m_batchTotal)
        return;
    m_batchTotal = total;
    Q_EMIT batchTotalChanged();
}

void IngestProgress::resetWhenIdle()
{
    // The tagging control follows activeIDsChanged and ends its "tag now"
    // override itself when the last clip leaves.
    setBatchTotal(0);
}

void IngestProgress::installStoreHook(store::StoreHooks& hooks)
{
    hooks.discardProgress = [this](const os::ObjectID& id) { discard(id); };
}

void IngestProgress::removeStoreHook(store::StoreHooks& hooks) { hooks.discardProgress = {}; }

} // namespace kovi::analysis
