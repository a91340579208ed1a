/*
 * Hands out a fixed number of decode slots and queues requests when all are taken. acquire()
 * either takes a slot at once or adds a waiter; release() passes the slot to the best waiter, or
 * lowers the running count when nobody waits. A waiter leaves the list under the lock, by
 * release() or by cancel(), so its callback runs once. Callbacks are called after the lock is
 * dropped and may therefore call the queue again.
 */
#include "ThumbnailDecodeQueue.h"

#include <QTimeZone>

#include <chrono>
#include <list>
#include <mutex>

namespace kovi::media {

QDateTime distantPast() { return QDateTime::fromMSecsSinceEpoch(-(qint64(1) << 52), Qt::UTC); }
QDateTime distantFuture() { return QDateTime::fromMSecsSinceEpoch(qint64(1) << 52, Qt::UTC); }

struct ThumbnailDecodeQueue::Impl {
    struct Waiter {
        qint64 priority;
        qint64 batch; // the batch it came in: later ones count higher
        quint64 id;
        ThumbnailDecodeQueue::Granted granted;
        CancelToken token;
        quint64 handler = 0;
    };

    const int maxConcurrent;
    const ThumbnailDecodeQueue::Clock clock;
    mutable std::mutex mutex;
    int running = 0;
    std::list<Waiter> waiters; // arrival order
    quint64 nextId = 1;
    qint64 batch = 0;        // the latest batch
    qint64 batchStartMs = 0; // when its first request came

    Impl(int max, ThumbnailDecodeQueue::Clock c) : maxConcurrent(max), clock(std::move(c)) {}

    // Whether a is served before b (b came earlier).
    static bool before(const Waiter& a, const Waiter& b)
    {
        // Far-future requests are compared by priority alone, whatever their batch.
        const qint64 farFuture = distantFuture().toMSecsSinceEpoch();
        const bool aFirst = a.priority >= farFuture, bFirst = b.priority >= farFuture;
        if (aFirst != bFirst)
            return aFirst;
        if (!aFirst && a.batch != b.batch)
            return a.batch > b.batch;
        // Strictly greater, so equal dates give false and the scan in release() keeps the one that
        // came earlier.
        return a.priority > b.priority;
    }

    // Finds nothing when release() has already taken the waiter; the cancellation then has no
    // effect here, and the slot is still owed a release().
    void cancel(quint64 id)
    {
        std::optional<Waiter> w;
        {
            std::lock_guard lock(mutex);
            for (auto it = waiters.begin(); it != waiters.end(); ++it) {
                if (it->id == id) {
                    w = std::move(*it);
                    waiters.erase(it);
                    break;
                }
            }
        }
        if (w)
            w->granted(false); // a waiter holds no slot; running is unchanged
    }
};

namespace {
ThumbnailDecodeQueue::Clock monotonicClock()
{
    return []() -> qint64 {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
}
} // namespace

// At least one slot is kept: with none, every request would wait and no release() would ever come
// to serve it.
ThumbnailDecodeQueue::ThumbnailDecodeQueue(int maxConcurrent, Clock clock)
    : d(std::make_shared<Impl>(std::max(1, maxConcurrent), clock ? std::move(clock) : monotonicClock()))
{
}
ThumbnailDecodeQueue::~ThumbnailDecodeQueue() = default;

void ThumbnailDecodeQueue::acquire(const QDateTime& priority, CancelToken cancel, Granted granted)
{
    // Stays 0 when a slot was free; waiter ids start at 1.
    quint64 id = 0;
    {
        std::lock_guard lock(d->mutex);
        if (d->running < d->maxConcurrent) {
            ++d->running;
        } else {
            id = d->nextId++;
            const qint64 p = priority.isValid() ? priority.toMSecsSinceEpoch() : distantPast().toMSecsSinceEpoch();
            // A batch starts with a request and takes those of the next interval.
            const qint64 now = d->clock();
            // The interval runs from the batch's first waiter, not its latest: with one at 1000
            // ms, a request at 1099 joins its batch and one at 1100 starts the next.
            if (d->batch == 0 || now - d->batchStartMs >= kBatchIntervalMs) {
                ++d->batch;
                d->batchStartMs = now;
            }
            d->waiters.push_back(Impl::Waiter{p, d->batch, id, std::move(granted), cancel});
        }
    }
    if (id == 0) {
        granted(true);
        return;
    }
    // Installed after the waiter is queued, so a cancellation always finds it.
    std::weak_ptr<Impl> weak = d;
    // The handler holds only a weak pointer, so a token that outlives the queue neither keeps its
    // state alive nor touches it afterwards.
    const quint64 handler = cancel.onCancel([weak, id] {
        if (auto impl = weak.lock())
            impl->cancel(id);
    });
    // The waiter may have been served or cancelled since it was queued; then no id matches and
    // nothing is stored.
    std::lock_guard lock(d->mutex);
    for (auto& w : d->waiters)
        if (w.id == id)
            w.handler = handler;
}

void ThumbnailDecodeQueue::release()
{
    std::optional<Impl::Waiter> next;
    {
        std::lock_guard lock(d->mutex);
        if (d->waiters.empty()) {
            d->running = std::max(0, d->running - 1);
            return;
        }
        auto best = d->waiters.begin();
        for (auto it = std::next(best); it != d->waiters.end(); ++it)
            if (Impl::before(*it, *best))
                best = it;
        // The running count stays as it is, since the slot changes hands without becoming free; a
        // new acquire() cannot slip in between.
        next = std::move(*best);
        d->waiters.erase(best);
    }
    // The slot passes straight to this waiter.
    next->token.removeHandler(next->handler);
    next->granted(true);
}

int ThumbnailDecodeQueue::maxConcurrent() const { return d->maxConcurrent; }

int ThumbnailDecodeQueue::running() const
{
    std::lock_guard lock(d->mutex);
    return d->running;
}

int ThumbnailDecodeQueue::waiting() const
{
    std::lock_guard lock(d->mutex);
    return int(d->waiters.size());
}

} // namespace kovi::media
