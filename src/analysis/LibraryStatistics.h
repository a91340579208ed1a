#pragma once
// The document frequencies the fallback tagger weighs words with, over every
// clip of the library. Counting them reads the whole library into a context
// of its own, so the figures are kept for 120 seconds and made by one worker
// at a time: analyses that need them meanwhile wait for that count and share
// it instead of each reading the library beside it. Thread-safe; called on
// the analyzer's workers only, since a caller may wait for a count.
#include "TagSuggestions.h"

#include <QDateTime>
#include <QMutex>
#include <functional>
#include <optional>

namespace kovi {
class Clock;
}

namespace kovi::analysis {

class LibraryStatistics {
public:
    static constexpr qint64 kLifetimeMs = 120'000;

    LibraryStatistics(Clock& clock, std::function<DFStats()> count);

    DFStats current();

private:
    Clock& m_clock;
    std::function<DFStats()> m_count;
    QMutex m_mutex; // held while counting: callers meanwhile wait for the count
    DFStats m_stats;
    std::optional<QDateTime> m_countedAt;
};

} // namespace kovi::analysis
