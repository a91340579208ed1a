#pragma once
// Four decode slots for card images. When all are taken, waiting requests are
// served by their date, latest first (equal dates in arrival order), among
// those of one batch: the requests that came within an interval of its first,
// as the cards one update of the grid brings in. A later batch goes before an
// earlier one, so that when a fast scroll outruns the decodes the cards it
// brings in next are decoded first, not the ones it is about to carry out of
// view. A request dated the distant future goes before all. A wait ended by
// cancellation holds nothing. State is guarded by one lock, so the queue's
// operations run one at a time.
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

    // Milliseconds on a monotonic clock, read when a request starts to wait.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kBatchIntervalMs = 100;

    explicit ThumbnailDecodeQueue(int maxConcurrent = 4, Clock clock = {});
    ~ThumbnailDecodeQueue();
    ThumbnailDecodeQueue(const ThumbnailDecodeQueue&) = delete;
    ThumbnailDecodeQueue& operator=(const ThumbnailDecodeQueue&) = delete;

    // granted(true) when the caller holds a slot (at once when one is free),
    // granted(false) when its wait was cancelled. Every true must be followed
    // by exactly one release(). An invalid date counts as the distant past.
    void acquire(const QDateTime& priority, CancelToken cancel, Granted granted);
    // Gives a slot back, or hands it straight to the waiter served next.
    void release();

    int maxConcurrent() const;
    int running() const;
    int waiting() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace kovi::media
