#include "DecodeAdmission.h"

#include <algorithm>
#include <malloc.h>
#include <utility>

namespace kovi::media {

DecodeAdmission::DecodeAdmission(qint64 pixelBudget) : m_budget(std::max<qint64>(1, pixelBudget)) {}

DecodeAdmission::Ticket::Ticket(Ticket&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_pixels(std::exchange(other.m_pixels, 0))
{
}

DecodeAdmission::Ticket& DecodeAdmission::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        if (m_owner)
            m_owner->release(m_pixels);
        m_owner = std::exchange(other.m_owner, nullptr);
        m_pixels = std::exchange(other.m_pixels, 0);
    }
    return *this;
}

DecodeAdmission::Ticket::~Ticket()
{
    if (m_owner)
        m_owner->release(m_pixels);
}

DecodeAdmission::Ticket DecodeAdmission::admit(qint64 pixels)
{
    // A decode larger than the budget counts as the whole budget: it waits
    // until nothing else runs, and nothing starts beside it.
    const qint64 cost = std::clamp<qint64>(pixels, 0, m_budget);
    QMutexLocker lock(&m_mutex);
    const quint64 turn = m_nextTurn++;
    while (turn != m_serving || m_inFlight + cost > m_budget)
        m_changed.wait(&m_mutex);
    ++m_serving;
    m_inFlight += cost;
    m_changed.wakeAll(); // the next in line may fit as well
    return Ticket(this, cost);
}

void DecodeAdmission::release(qint64 pixels)
{
    {
        QMutexLocker lock(&m_mutex);
        m_inFlight -= pixels;
        m_changed.wakeAll();
    }
    // A decode of half the budget or more leaves its buffers free in the
    // heap of whichever decode thread ran it; they go back to the system
    // before the next such decode, so that they never add up.
    if (2 * pixels >= m_budget)
        malloc_trim(0);
}

qint64 DecodeAdmission::pixelsInFlight() const
{
    QMutexLocker lock(&m_mutex);
    return m_inFlight;
}

} // namespace kovi::media
