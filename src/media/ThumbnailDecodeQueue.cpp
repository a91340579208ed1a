#include "ThumbnailDecodeQueue.h"

#include <QTimeZone>

#include <list>
#include <mutex>

namespace kovi::media {

QDateTime distantPast() { return QDateTime::fromMSecsSinceEpoch(-(qint64(1) << 52), Qt::UTC); }
QDateTime distantFuture() { return QDateTime::fromMSecsSinceEpoch(qint64(1) << 52, Qt::UTC); }

struct ThumbnailDecodeQueue::Impl {
    struct Waiter {
        qint64 priority;
        quint64 id;
        ThumbnailDecodeQueue::Granted granted;
        CancelToken token;
        quint64 handler = 0;
    };

    const int maxConcurrent;
    mutable std::mutex mutex;
    int running = 0;
    std::list<Waiter> waiters; // arrival order
    quint64 nextId = 1;

    explicit Impl(int max) : maxConcurrent(max) {}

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

ThumbnailDecodeQueue::ThumbnailDecodeQueue(int maxConcurrent) : d(std::make_shared<Impl>(std::max(1, maxConcurrent))) {}
ThumbnailDecodeQueue::~ThumbnailDecodeQueue() = default;

void ThumbnailDecodeQueue::acquire(const QDateTime& priority, CancelToken cancel, Granted granted)
{
    quint64 id = 0;
    {
        std::lock_guard lock(d->mutex);
        if (d->running < d->maxConcurrent) {
            ++d->running;
        } else {
            id = d->nextId++;
            const qint64 p = priority.isValid() ? priority.toMSecsSinceEpoch() : distantPast().toMSecsSinceEpoch();
            d->waiters.push_back(Impl::Waiter{p, id, std::move(granted), cancel});
        }
    }
    if (id == 0) {
        granted(true);
        return;
    }
    // Installed after the waiter is queued, so a cancellation always finds it.
    std::weak_ptr<Impl> weak = d;
    const quint64 handler = cancel.onCancel([weak, id] {
        if (auto impl = weak.lock())
            impl->cancel(id);
    });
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
            if (it->priority > best->priority)
                best = it;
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
