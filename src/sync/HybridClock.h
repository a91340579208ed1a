#pragma once
// A hybrid logical clock: milliseconds of wall time in the high bits and a
// counter in the low 16 bits. Every value it gives is greater than every
// value it gave or observed before, so a change made after seeing another
// machine's change always sorts after it even when the clocks disagree.
// Thread-safe.
#include <QMutex>
#include <QtGlobal>

namespace kovi {
class Clock;
}

namespace kovi::sync {

class HybridClock {
public:
    explicit HybridClock(const Clock& clock) : m_clock(clock) {}

    qint64 now();
    // Moves the clock past a value seen in another machine's change. A value
    // further ahead of this machine's wall time than kMaxSkewMs is refused
    // (false): taken in, it would make every later edit here lose to it.
    bool observe(qint64 value);
    // Whether a value from another machine lies within the accepted skew.
    bool isAcceptable(qint64 value) const;

    static constexpr qint64 kMaxSkewMs = 24ll * 3600 * 1000;

    static qint64 pack(qint64 milliseconds, int counter) { return (milliseconds << 16) | (counter & 0xffff); }
    static qint64 milliseconds(qint64 value) { return value >> 16; }

private:
    const Clock& m_clock;
    QMutex m_mutex;
    qint64 m_last = 0;
};

} // namespace kovi::sync
