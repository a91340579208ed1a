#pragma once
// A first-come, first-served counting gate: at most `limit` holders at once,
// the others queued in arrival order. Nobody blocks: acquire takes the
// continuation to run once the caller holds a permit. GUI thread.
#include <deque>
#include <functional>

namespace kovi::analysis {

class IngestThrottle {
public:
    explicit IngestThrottle(int limit) : m_limit(limit), m_available(limit) {}

    // Runs granted now when a permit is free, else once one is released.
    void acquire(std::function<void()> granted);
    // Gives one permit back: straight to the oldest waiter when there is one.
    // Surplus releases are absorbed.
    void release();

    int limit() const { return m_limit; }
    int available() const { return m_available; }
    int waiting() const { return int(m_waiters.size()); }

private:
    int m_limit;
    int m_available;
    std::deque<std::function<void()>> m_waiters;
};

} // namespace kovi::analysis
