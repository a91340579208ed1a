/*
 * Serves tag titles from a cache that expires, and refills it from the store on the caller's
 * thread. One mutex admits a single refresh, the other guards the cached values for short moments;
 * where both are held, the refresh mutex is taken first. The generation number ties the two
 * together across the unlocked store read.
 */
#include "TagVocabulary.h"

#include "platform/Clock.h"
#include "store/ClipModel.h"
#include "platform/objectstore/Context.h"

#include <algorithm>

namespace kovi::analysis {

TagVocabulary::TagVocabulary(Clock& clock) : m_clock(clock) {}

void TagVocabulary::invalidate()
{
    QMutexLocker lock(&m_mutex);
    // The old list stays in m_cache, but without a time it counts as stale.
    m_cachedAt.reset();
    ++m_generation;
}

std::optional<QStringList> TagVocabulary::cachedTitles()
{
    QMutexLocker lock(&m_mutex);
    if (m_cachedAt && m_cachedAt->msecsTo(m_clock.now()) < kLifetimeMs)
        return m_cache;
    return std::nullopt;
}

QStringList TagVocabulary::titles(os::Context& context)
{
    if (auto cached = cachedTitles())
        return *cached;
    QMutexLocker refreshing(&m_refreshing);
    // A refresh that ended while this one waited is taken as it is.
    const QDateTime now = m_clock.now();
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_cachedAt && m_cachedAt->msecsTo(now) < kLifetimeMs)
            return m_cache;
        generation = m_generation;
    }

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

    QStringList titles;
    for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), kLimit); ++i)
        titles.append(entries[i].title);
    QMutexLocker lock(&m_mutex);
    // If invalidate() ran during the read, the generation has moved on: the caller still gets
    // these titles, but the next call reads again. The time stored is from before the read, so the
    // lifetime includes it.
    if (generation == m_generation) {
        m_cache = titles;
        m_cachedAt = now;
    }
    return titles;
}

} // namespace kovi::analysis
