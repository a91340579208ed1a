#pragma once
// Admits picture decodes against a budget of source pixels, so that the
// decodes of many imports at once hold about as much memory as the image
// store's four card decodes of large photographs. Requests are served in
// arrival order; one larger than the whole budget runs alone. Blocking:
// workers only, never the GUI thread.
#include <QMutex>
#include <QWaitCondition>

namespace kovi::media {

class DecodeAdmission {
public:
    // Four decodes of 24-megapixel photographs.
    static constexpr qint64 kDefaultPixelBudget = 4 * 24'000'000LL;

    explicit DecodeAdmission(qint64 pixelBudget = kDefaultPixelBudget);
    DecodeAdmission(const DecodeAdmission&) = delete;
    DecodeAdmission& operator=(const DecodeAdmission&) = delete;

    // Held for as long as its decode runs; gives its pixels back when it goes.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();

    private:
        friend class DecodeAdmission;
        Ticket(DecodeAdmission* owner, qint64 pixels) : m_owner(owner), m_pixels(pixels) {}
        DecodeAdmission* m_owner = nullptr;
        qint64 m_pixels = 0;
    };

    // Waits until the decode of this many pixels fits beside those running.
    Ticket admit(qint64 pixels);

    qint64 budget() const { return m_budget; }
    qint64 pixelsInFlight() const;

private:
    void release(qint64 pixels);

    const qint64 m_budget;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    qint64 m_inFlight = 0;
    quint64 m_nextTurn = 0; // the number the next request draws
    quint64 m_serving = 0;  // the number whose turn it is
};

} // namespace kovi::media
