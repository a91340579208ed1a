#pragma once
// Admits picture decodes against a budget of bytes (what each decode holds at
// its peak, see decodeCost), so that the decodes of many imports and their
// analyses at once hold about as much memory as the image store's four card
// decodes of large photographs. Requests are served in arrival order; one
// larger than the whole budget runs alone. Blocking: workers only, never the
// GUI thread.
#include "media/Vips.h"

#include <condition_variable>
#include <mutex>

namespace kovi::media {

class DecodeAdmission {
public:
    // Four 24-megapixel photographs at two bytes a pixel: a decode that may
    // hold more (up to kMaxDecodeBytes) runs alone.
    static constexpr qint64 kDefaultBudget = 4 * 24'000'000LL * 2;

    explicit DecodeAdmission(qint64 budget = kDefaultBudget);
    DecodeAdmission(const DecodeAdmission&) = delete;
    DecodeAdmission& operator=(const DecodeAdmission&) = delete;

    // Held for as long as its decode runs; gives its bytes back when it goes.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();

    private:
        friend class DecodeAdmission;
        Ticket(DecodeAdmission* owner, qint64 bytes) : m_owner(owner), m_bytes(bytes) {}
        DecodeAdmission* m_owner = nullptr;
        qint64 m_bytes = 0;
    };

    // Waits until a decode that holds this many bytes fits beside those running.
    Ticket admit(qint64 bytes);

    qint64 budget() const { return m_budget; }
    qint64 bytesInFlight() const;
    // The most bytes admitted at once so far.
    qint64 peakBytesInFlight() const;

private:
    void release(qint64 bytes);

    const qint64 m_budget;
    // The standard library's lock and condition, whose waits the thread
    // sanitizer sees whole (QWaitCondition releases the lock inside Qt).
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_inFlight = 0;
    qint64 m_peak = 0;
    quint64 m_nextTurn = 0; // the number the next request draws
    quint64 m_serving = 0;  // the number whose turn it is
};

} // namespace kovi::media
