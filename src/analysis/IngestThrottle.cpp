/*
 * Passes permits between holders, running each continuation inside the acquire() or release() call
 * that grants it.
 */
#include "IngestThrottle.h"

#include <algorithm>

namespace kovi::analysis {

void IngestThrottle::acquire(std::function<void()> granted)
{
    if (m_available > 0) {
        --m_available;
        granted();
        return;
    }
    m_waiters.push_back(std::move(granted));
}

void IngestThrottle::release()
{
    if (!m_waiters.empty()) {
        // Taken off the queue before it runs, so it may itself call acquire() or release().
        auto next = std::move(m_waiters.front());
        m_waiters.pop_front();
        next();
        return;
    }
    m_available = std::min(m_limit, m_available + 1);
}

} // namespace kovi::analysis
