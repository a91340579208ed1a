#pragma once
// The library's most used tag titles (at most 25, most used first), handed to
// the taggers as a spelling reference. Kept for 120 seconds; tag edits call
// invalidate(). GUI thread.
#include <QDateTime>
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
    void invalidate() { m_cachedAt.reset(); }

private:
    Clock& m_clock;
    QStringList m_cache;
    std::optional<QDateTime> m_cachedAt;
};

} // namespace kovi::analysis
