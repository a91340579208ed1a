#include "HybridClock.h"

#include "platform/Clock.h"

#include <algorithm>
#include <limits>

namespace kovi::sync {

qint64 HybridClock::now()
{
    const qint64 wall = pack(m_clock.now().toMSecsSinceEpoch(), 0);
    QMutexLocker lock(&m_mutex);
    // m_last is bounded by observe(); the guard keeps a value that got past it from wrapping.
    m_last = std::max(wall, m_last < std::numeric_limits<qint64>::max() ? m_last + 1 : m_last);
    return m_last;
}

bool HybridClock::isAcceptable(qint64 value) const
{
    const qint64 limit = pack(m_clock.now().toMSecsSinceEpoch() + kMaxSkewMs, 0xffff);
    return value >= 0 && value <= limit;
}

bool HybridClock::observe(qint64 value)
{
    if (!isAcceptable(value))
        return false;
    QMutexLocker lock(&m_mutex);
    m_last = std::max(m_last, value);
    return true;
}

} // namespace kovi::sync
