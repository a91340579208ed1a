#pragma once
// The library's most used tag titles (at most 25, most used first), handed to
// the taggers as a spelling reference. Kept for 120 seconds; tag edits call
// invalidate(). Thread-safe: the analysis reads it on its workers, each with
// a context of its own (counting every tag's clips takes a query per tag).
// The lock is never held while the store is read, so invalidate() on the GUI
// thread never waits for a refresh. One refresh runs at a time: counting
// loads every tagged clip into the worker's context, and a burst of analyses
// each refreshing at once held that many copies of the library.
#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <optional>

namespace kovi {
class Clock;
}
namespace kovi::os {
class Context;
}

namespace kovi::analysis {

class TagVocabulary {
public:
    static constexpr int kLimit = 25;
    static constexpr qint64 kLifetimeMs = 120'000;

    explicit TagVocabulary(Clock& clock);

    QStringList titles(os::Context& context);
    // The titles while they are fresh, without reading the store.
    std::optional<QStringList> cachedTitles();
    void invalidate();

private:
    Clock& m_clock;
    QMutex m_refreshing; // held by the one worker refreshing; the others wait and take its titles
    QMutex m_mutex;
    quint64 m_generation = 0; // raised by invalidate(): a refresh begun before it is not kept
    QStringList m_cache;
    std::optional<QDateTime> m_cachedAt;
};

} // namespace kovi::analysis
