/*
 * Shares one running decode among callers asking for the same key. A request joins the key's entry
 * or adds one, registers its cancel handler, then listens on the job; only the request that added
 * the entry starts the operation. Completion and cancellation both remove the waiter, and an entry
 * goes with its last waiter. One lock guards the map and another each job, and neither is held
 * while a caller's callbacks run.
 */
#include "ImageDecodeBroker.h"

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace kovi::media {

namespace {

// The shared result of one decode job.
struct Job {
    std::mutex mutex;
    bool done = false;
    QImage result;
    std::vector<ImageDecodeBroker::Done> listeners;
    CancelSource stop;

    // A listener arriving after the end is called at once on its own thread. The result can be
    // read unlocked there, as it no longer changes once done is set.
    void listen(ImageDecodeBroker::Done fn)
    {
        {
            std::lock_guard lock(mutex);
            if (!done) {
                listeners.push_back(std::move(fn));
                return;
            }
        }
        fn(result);
    }

    void complete(const QImage& image)
    {
        std::vector<ImageDecodeBroker::Done> toCall;
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            result = image;
            // Taking the list out lets the callbacks run unlocked; one that calls listen() on this
            // job would otherwise deadlock.
            toCall.swap(listeners);
        }
        for (auto& fn : toCall)
            fn(image);
    }
};

} // namespace

struct ImageDecodeBroker::Impl {
    struct Entry {
        // Tells this entry from a later one under the same key. The first request gets waiter 1
        // and entry 2; if it cancels, the next gets 3 and 4, and a late finish for entry 2 changes
        // nothing.
        quint64 id;
        std::shared_ptr<Job> job;
        std::set<quint64> waiters;
    };

    mutable std::mutex mutex;
    std::unordered_map<QString, Entry> entries;
    quint64 nextId = 1;

    void finish(const QString& key, quint64 entryId, quint64 waiterId)
    {
        std::lock_guard lock(mutex);
        auto it = entries.find(key);
        if (it == entries.end() || it->second.id != entryId)
            return;
        it->second.waiters.erase(waiterId);
        if (it->second.waiters.empty())
            entries.erase(it); // the job has ended; nothing to cancel
    }

    void cancel(const QString& key, quint64 entryId, quint64 waiterId)
    {
        std::shared_ptr<Job> orphan;
        {
            std::lock_guard lock(mutex);
            auto it = entries.find(key);
            if (it == entries.end() || it->second.id != entryId)
                return;
            it->second.waiters.erase(waiterId);
            if (!it->second.waiters.empty())
                return;
            orphan = it->second.job;
            entries.erase(it);
        }
        orphan->stop.cancel(); // outside the lock: handlers may call back in
    }
};

ImageDecodeBroker::ImageDecodeBroker() : d(std::make_shared<Impl>()) {}
ImageDecodeBroker::~ImageDecodeBroker() = default;

void ImageDecodeBroker::image(const QString& key, CancelToken caller, Operation operation, Done deliver)
{
    std::shared_ptr<Job> job;
    quint64 entryId = 0, waiterId = 0;
    bool start = false;
    {
        std::lock_guard lock(d->mutex);
        waiterId = d->nextId++;
        auto it = d->entries.find(key);
        if (it != d->entries.end()) {
            it->second.waiters.insert(waiterId);
            job = it->second.job;
            entryId = it->second.id;
        } else {
            entryId = d->nextId++;
            job = std::make_shared<Job>();
            d->entries.emplace(key, Impl::Entry{entryId, job, {waiterId}});
            start = true;
        }
    }

    // Callbacks hold the broker's state weakly, so a job that outlives the broker still delivers
    // and merely skips the bookkeeping.
    std::weak_ptr<Impl> weak = d;
    const quint64 handler = caller.onCancel([weak, key, entryId, waiterId] {
        if (auto impl = weak.lock())
            impl->cancel(key, entryId, waiterId);
    });
    job->listen([weak, caller, handler, key, entryId, waiterId, deliver = std::move(deliver)](const QImage& image) {
        // The waiter leaves before delivery, so if it was the last, a request for the key made
        // inside deliver starts a new job.
        caller.removeHandler(handler);
        if (auto impl = weak.lock())
            impl->finish(key, entryId, waiterId);
        deliver(image);
    });
    // Started last, so the listener is already in place if the operation completes before
    // returning.
    if (start)
        operation(job->stop.token(), [job](const QImage& image) { job->complete(image); });
}

int ImageDecodeBroker::entryCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->entries.size());
}

bool ImageDecodeBroker::hasEntry(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->entries.count(key) > 0;
}

} // namespace kovi::media
