#include "TokenFilter.h"

#include "TextTokens.h"
#include "platform/objectstore/Context.h"

namespace kovi::search {

TokenFilter TokenFilter::make(const QList<SearchToken>& tokens, os::Context* context)
{
    TokenFilter f;
    for (const SearchToken& t : tokens) {
        switch (t.kindOfToken()) {
        case SearchToken::Case::Tag:
        case SearchToken::Case::Collection: {
            QSet<os::ObjectID> ids;
            os::Object* o = context ? context->existingObject(t.objectID()) : nullptr;
            if (auto* tag = t.is(SearchToken::Case::Tag) ? dynamic_cast<store::Tag*>(o) : nullptr) {
                for (store::Clip* c : tag->clips())
                    ids.insert(c->objectID());
            } else if (auto* collection = t.is(SearchToken::Case::Collection) ? dynamic_cast<store::ClipCollection*>(o) : nullptr) {
                for (store::Clip* c : collection->allClips())
                    ids.insert(c->objectID());
            }
            f.m_idSets << ids;
            break;
        }
        case SearchToken::Case::Source:
            if (auto host = normalizedHost(t.text()))
                f.m_hosts.insert(*host);
            break;
        case SearchToken::Case::DateRange:
            f.m_intervals << t.interval();
            break;
        case SearchToken::Case::Kind:
            f.m_kinds << t.kindFilter();
            break;
        }
    }
    return f;
}

template <typename Kind, typename Host>
bool TokenFilter::acceptsWith(const os::ObjectID& id, Kind matchesKind, Host host,
                              const std::optional<QDateTime>& createdAt) const
{
    for (const auto& ids : m_idSets)
        if (!ids.contains(id))
            return false;
    if (!m_hosts.isEmpty()) {
        const std::optional<QString> h = host();
        if (!h || std::none_of(m_hosts.cbegin(), m_hosts.cend(), [&](const QString& site) { return hostBelongsToSite(*h, site); }))
            return false;
    }
    if (!m_kinds.isEmpty() && std::none_of(m_kinds.cbegin(), m_kinds.cend(), matchesKind))
        return false;
    if (!m_intervals.isEmpty()) {
        if (!createdAt)
            return false;
        for (const DateInterval& i : m_intervals)
            if (!i.contains(*createdAt))
                return false;
    }
    return true;
}

bool TokenFilter::accepts(const store::Clip& clip) const
{
    return acceptsWith(
        clip.objectID(), [&](store::KindFilter k) { return store::matches(k, clip); },
        [&] { return normalizedSourceHost(clip); }, clip.createdAt());
}

bool TokenFilter::accepts(const os::ObjectID& id, const std::optional<QString>& kind,
                          const std::optional<QString>& fileName, const std::optional<QString>& documentFileName,
                          const std::optional<QString>& sourceURL, const std::optional<QDateTime>& createdAt) const
{
    return acceptsWith(
        id, [&](store::KindFilter k) { return store::matches(k, kind, fileName, documentFileName); },
        [&]() -> std::optional<QString> {
            const QString host = sourceHostOf(sourceURL);
            return host.isEmpty() ? std::nullopt : normalizedHost(host);
        },
        createdAt);
}

} // namespace kovi::search
