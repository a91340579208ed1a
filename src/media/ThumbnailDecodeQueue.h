#pragma once
// Four decode slots for card images. When all are taken, waiting requests are
// served by their date, latest first (equal dates in arrival order); a wait
// ended by cancellation holds nothing. State is guarded by one lock, so the
// queue's operations run one at a time.
#include "media/Cancellation.h"

#include <QDateTime>
#include <functional>
#include <memory>

namespace kovi::media {

// The dates that put a request behind or ahead of every other.
QDateTime distantPast();
QDateTime distantFuture();

class ThumbnailDecodeQueue {
public:
    using Granted = std::function<void(bool)>;

    explicit ThumbnailDecodeQueue(int maxConcurrent = 4);
    ~ThumbnailDecodeQueue();
    ThumbnailDecodeQueue(const ThumbnailDecodeQueue&) = delete;
    ThumbnailDecodeQueue& operator=(const ThumbnailDecodeQueue&) = delete;

    // granted(true) when the caller holds a slot (at once when one is free),
    // granted(false) when its wait was cancelled. Every true must be followed
    // by exactly one release(). An invalid date counts as the distant past.
    void acquire(const QDateTime& priority, CancelToken cancel, Granted granted);
    // Gives a slot back, or hands it straight to the waiter with the latest date.
    void release();

    int maxConcurrent() const;
    int running() const;
    int waiting() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace kovi::media
