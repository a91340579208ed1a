#include "TagVocabulary.h"

#include "platform/Clock.h"
#include "store/ClipModel.h"
#include "platform/objectstore/Context.h"

#include <algorithm>

namespace kovi::analysis {

TagVocabulary::TagVocabulary(Clock& clock) : m_clock(clock) {}

QStringList TagVocabulary::titles(os::Context& context)
{
    const QDateTime now = m_clock.now();
    if (m_cachedAt && m_cachedAt->msecsTo(now) < kLifetimeMs)
        return m_cache;

    struct Entry {
        QString title;
        qsizetype clips;
    };
    QList<Entry> entries;
    auto fetched = context.fetch<store::Tag>();
    if (fetched.ok())
        for (store::Tag* tag : fetched.value()) {
            const auto title = tag->title();
            const qsizetype clips = tag->clipCount();
            if (title && !title->isEmpty() && clips > 0)
                entries.append({*title, clips});
        }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.clips > b.clips; });

    m_cache.clear();
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), kLimit); ++i)
        m_cache.append(entries[i].title);
    m_cachedAt = now;
    return m_cache;
}

} // namespace kovi::analysis
