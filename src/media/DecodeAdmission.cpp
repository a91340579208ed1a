#include "DecodeAdmission.h"

#include <algorithm>
#include <malloc.h>
#include <utility>

namespace kovi::media {

DecodeAdmission::DecodeAdmission(qint64 budget) : m_budget(std::max<qint64>(1, budget)) {}

DecodeAdmission::Ticket::Ticket(Ticket&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeAdmission::Ticket& DecodeAdmission::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        if (m_owner)
            m_owner->release(m_bytes);
        m_owner = std::exchange(other.m_owner, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeAdmission::Ticket::~Ticket()
{
    if (m_owner)
        m_owner->release(m_bytes);
}

DecodeAdmission::Ticket DecodeAdmission::admit(qint64 bytes)
{
    // A decode larger than the budget counts as the whole budget: it waits
    // until nothing else runs, and nothing starts beside it.
    const qint64 cost = std::clamp<qint64>(bytes, 0, m_budget);
    std::unique_lock lock(m_mutex);
    const quint64 turn = m_nextTurn++;
    m_changed.wait(lock, [&] { return turn == m_serving && m_inFlight + cost <= m_budget; });
    ++m_serving;
    m_inFlight += cost;
    m_peak = std::max(m_peak, m_inFlight);
    m_changed.notify_all(); // the next in line may fit as well
    return Ticket(this, cost);
}

void DecodeAdmission::release(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_inFlight -= bytes;
        m_changed.notify_all();
    }
    // A decode of half the budget or more leaves its buffers free in the
    // heap of whichever decode thread ran it; they go back to the system
    // before the next such decode, so that they never add up.
    if (2 * bytes >= m_budget)
        malloc_trim(0);
}

qint64 DecodeAdmission::bytesInFlight() const
{
    const std::lock_guard lock(m_mutex);
    return m_inFlight;
}

qint64 DecodeAdmission::peakBytesInFlight() const
{
    const std::lock_guard lock(m_mutex);
    return m_peak;
}

} // namespace kovi::media
