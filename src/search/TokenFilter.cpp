/*
 * Turns search tokens into sets, hosts, kinds and date intervals, then tests clips against them.
 * make does the expensive part up front: it resolves tags and collections to object IDs and finds
 * the clips that hold a date word, so a later test needs no fetch. Both accepts overloads feed the
 * shared template acceptsWith, one from a live clip and one from copied values, which keeps their
 * rules the same. The groups combine with AND, and a group without tokens puts no condition on a
 * clip.
 */
#include "TokenFilter.h"

#include "TextTokens.h"
#include "platform/SearchWords.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

namespace kovi::search {

namespace {

// The clips whose searched text or collection titles hold a word whole.
QSet<os::ObjectID> holdersOf(const QString& word, os::Context* context)
{
    QSet<os::ObjectID> out;
    if (!context)
        return out;
    // Both sides are folded before the phrase test, so the word is folded once here and compared
    // with the folded text of the clips that get that far.
    const QString folded = foldedForSearch(word);
    auto clips = context->fetch<store::Clip>();
    if (!clips.ok())
        return out;
    for (const store::Clip* clip : clips.value()) {
        QString text = clipSearchText(*clip);
        for (const store::ClipCollection* c : clip->clipCollections())
            if (const auto title = c->title())
                text += QLatin1Char(' ') + *title;
        if (!text.contains(word, Qt::CaseInsensitive) && folded == word)
            continue; // the common case, without folding every text
        if (holdsPhrase(foldedForSearch(text), folded))
            out.insert(clip->objectID());
    }
    return out;
}

} // namespace

TokenFilter TokenFilter::make(const QList<SearchToken>& tokens, os::Context* context, const WordHolders& holders)
{
    TokenFilter f;
    for (const SearchToken& t : tokens) {
        switch (t.kindOfToken()) {
        case SearchToken::Case::Tag:
        case SearchToken::Case::Collection: {
            QSet<os::ObjectID> ids;
            // The cast must agree with the token's case: an ID that resolves to the other type
            // leaves ids empty.
            os::Object* o = context ? context->existingObject(t.objectID()) : nullptr;
            if (auto* tag = t.is(SearchToken::Case::Tag) ? dynamic_cast<store::Tag*>(o) : nullptr) {
                for (store::Clip* c : tag->clips())
                    ids.insert(c->objectID());
            } else if (auto* collection = t.is(SearchToken::Case::Collection) ? dynamic_cast<store::ClipCollection*>(o) : nullptr) {
                for (store::Clip* c : collection->allClips())
                    ids.insert(c->objectID());
            }
            // The set is added even when empty. acceptsWith needs the clip in each set, so an
            // empty one rejects; skipping it would drop the condition instead.
            f.m_idSets << ids;
            break;
        }
        case SearchToken::Case::Source:
            if (auto host = normalizedHost(t.text()))
                f.m_hosts.insert(*host);
            break;
        case SearchToken::Case::DateRange:
            // Without a word the range is purely a date test, and holders stays unset.
            if (t.word().isEmpty()) {
                f.m_intervals << Interval{t.interval(), std::nullopt};
                break;
            }
            // An empty set returned by holders is still an answer and spares the scan; only
            // nullopt, or no function at all, leads to holdersOf reading the clips.
            if (auto known = holders ? holders(t.word()) : std::nullopt)
                f.m_intervals << Interval{t.interval(), std::move(known)};
            else
                f.m_intervals << Interval{t.interval(), holdersOf(t.word(), context)};
            break;
        case SearchToken::Case::Kind:
            f.m_kinds << t.kindFilter();
            break;
        }
    }
    return f;
}

// Host and kind come in as callables, so the source address is parsed only when there are host
// tokens and the clip has passed the ID sets.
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
    // A clip passes a range by date or by word: with the range of 2024, one created in 2023 whose
    // title holds "2024" passes through holders. A clip without a creation date can pass only that
    // way.
    for (const Interval& i : m_intervals)
        if (!(createdAt && i.interval.contains(*createdAt)) && !(i.holders && i.holders->contains(id)))
            return false;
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
            // An empty host becomes nullopt, which fails the host test when there are source
            // tokens.
            const QString host = sourceHostOf(sourceURL);
            return host.isEmpty() ? std::nullopt : normalizedHost(host);
        },
        createdAt);
}

} // namespace kovi::search
