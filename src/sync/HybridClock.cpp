#include "HybridClock.h"

#include "platform/Clock.h"

#include <algorithm>

namespace kovi::sync {

qint64 HybridClock::now()
{
    const qint64 wall = pack(m_clock.now().toMSecsSinceEpoch(), 0);
    QMutexLocker lock(&m_mutex);
    m_last = std::max(wall, m_last + 1);
    return m_last;
}

void HybridClock::observe(qint64 value)
{
    QMutexLocker lock(&m_mutex);
    m_last = std::max(m_last, value);
}

} // namespace kovi::sync
