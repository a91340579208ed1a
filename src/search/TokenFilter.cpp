#include "TokenFilter.h"

#include "TextTokens.h"
#include "platform/objectstore/Context.h"

namespace kovi::search {

TokenFilter TokenFilter::make(const QList<SearchToken>& tokens, os::Context& context)
{
    TokenFilter f;
    for (const SearchToken& t : tokens) {
        switch (t.kindOfToken()) {
        case SearchToken::Case::Tag:
        case SearchToken::Case::Collection: {
            QSet<os::ObjectID> ids;
            os::Object* o = context.existingObject(t.objectID());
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

bool TokenFilter::accepts(const store::Clip& clip) const
{
    for (const auto& ids : m_idSets)
        if (!ids.contains(clip.objectID()))
            return false;
    if (!m_hosts.isEmpty()) {
        const auto host = normalizedSourceHost(clip);
        if (!host || !m_hosts.contains(*host))
            return false;
    }
    if (!m_kinds.isEmpty()
        && std::none_of(m_kinds.cbegin(), m_kinds.cend(), [&](store::KindFilter k) { return store::matches(k, clip); }))
        return false;
    if (!m_intervals.isEmpty()) {
        const auto created = clip.createdAt();
        if (!created)
            return false;
        for (const DateInterval& i : m_intervals)
            if (!i.contains(*created))
                return false;
    }
    return true;
}

} // namespace kovi::search
