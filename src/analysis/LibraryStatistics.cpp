#include "LibraryStatistics.h"

#include "platform/Clock.h"

namespace kovi::analysis {

LibraryStatistics::LibraryStatistics(Clock& clock, std::function<DFStats()> count)
    : m_clock(clock), m_count(std::move(count))
{
}

DFStats LibraryStatistics::current()
{
    QMutexLocker lock(&m_mutex);
    const QDateTime now = m_clock.now();
    if (!m_countedAt || m_countedAt->msecsTo(now) >= kLifetimeMs) {
        // The old figures go before the count, so that both are never held at once.
        m_stats = {};
        m_stats = m_count();
        m_countedAt = now;
    }
    return m_stats;
}

} // namespace kovi::analysis
