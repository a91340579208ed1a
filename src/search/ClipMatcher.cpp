/*
 * Decides whether a clip belongs to a stored search, and whether it may be added by itself or only
 * shown. The query is prepared once; each clip is reduced to ClipFacts and two token bags, its own
 * words and those widened by its collection titles. verdict() applies the filters first, then
 * derives both answers from the text signals and the embedding similarity. Lemmas of tag titles
 * are shared through TagLemmaCache, while each prepared query remembers its own tag answers.
 */
#include "ClipMatcher.h"

#include "EmbeddingMatrix.h"
#include "SearchToken.h"
#include "TextTokens.h"
#include "platform/SearchWords.h"
#include "store/ClipModel.h"

namespace kovi::search {

// Returns a copy made under the lock, so a later insert by another thread can't disturb the
// caller's list.
QStringList TagLemmaCache::tokens(const QString& title)
{
    {
        QMutexLocker lock(&m_lock);
        auto it = m_cache.constFind(title);
        if (it != m_cache.constEnd())
            return *it;
    }
    // The analyzer runs outside the lock; a concurrent store of the same title wins harmlessly.
    const QStringList tokens = lemmaTokens(m_analyzer, title);
    QMutexLocker lock(&m_lock);
    m_cache.insert(title, tokens);
    return tokens;
}

// Compares the two in either order. "book" and "books" match, and so do "city" and "cities" ("cit"
// + "ies"); "cat" and "cats" don't, because the shorter word needs at least 4 characters.
bool isPluralVariant(const QString& x, const QString& y)
{
    const QString& shorter = y.size() < x.size() ? y : x;
    const QString& longer = y.size() < x.size() ? x : y;
    if (shorter.size() < 4 || x == y)
        return false;
    if (longer == shorter + QLatin1Char('s') || longer == shorter + QLatin1String("es"))
        return true;
    return shorter.endsWith(QLatin1Char('y')) && longer == shorter.chopped(1) + QLatin1String("ies");
}

// Tries the cheapest test first: equal folded text, then equal lemma lists in the same order, then
// a plural ending. queryTokens must be the lemmas of query, made with the same analyzer as the
// cache's.
bool tagMatchesQuery(TagLemmaCache& tags, const QString& title, const QString& query, const QStringList& queryTokens)
{
    const QString a = foldedForSearch(title.trimmed());
    const QString b = foldedForSearch(query.trimmed());
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    const QStringList lemmas = tags.tokens(title);
    // Two texts without lemmas would otherwise count as equal.
    if (!lemmas.isEmpty() && lemmas == queryTokens)
        return true;
    return isPluralVariant(a, b);
}

// Collection titles go into the broad bag alone, so a word found only there can get a clip shown
// but can't count towards tokenMatch, which adding by similarity needs.
MatchTokens clipMatchTokens(const LanguageAnalyzer& analyzer, const store::Clip& clip, TokenVocabulary& vocabulary)
{
    MatchTokens out;
    out.own = TokenBag::from(searchTokens(analyzer, clipSearchText(clip)), vocabulary);
    QStringList titles;
    for (store::ClipCollection* c : clip.clipCollections())
        if (auto t = c->title())
            titles << *t;
    out.broad = titles.isEmpty()
        ? out.own
        : TokenBag::merged(out.own, TokenBag::from(searchTokens(analyzer, titles.join(QLatin1Char(' '))), vocabulary));
    return out;
}

namespace {
QStringList normalizedSites(const QStringList& sources)
{
    QStringList out;
    for (const QString& source : sources)
        if (auto site = normalizedHost(source))
            out << *site;
    return out;
}
} // namespace

// m_tokens and m_prepared are built from m_text, so m_text must stay declared before them in the
// class: members are initialized in order of declaration.
PreparedStoredQuery::PreparedStoredQuery(const StoredSearchQuery& query, std::optional<std::vector<float>> embedding,
                                         const LanguageAnalyzer& analyzer, const TokenVocabulary& vocabulary)
    : m_query(query)
    , m_embedding(std::move(embedding))
    , m_kinds(kindFilters(query))
    , m_sites(normalizedSites(query.sources))
    , m_range(dateRangeOf(query))
    , m_text(query.text.trimmed())
    , m_textLower(foldedForSearch(query.text.trimmed()))
    , m_tokens(lemmaTokens(analyzer, m_text))
    , m_prepared(queryWords(analyzer, m_text), m_text, vocabulary)
{
    if (m_range && query.dateWord && !query.dateWord->isEmpty()) {
        for (const QString& token : searchTokens(analyzer, *query.dateWord)) {
            const auto id = vocabulary.find(token);
            if (!id) {
                // One unknown word empties the whole list, which passesFilters() reads as no date
                // word at all; keeping the rest would let a clip pass on part of the word.
                m_dateWordTokens.clear();
                break;
            }
            m_dateWordTokens.push_back(*id);
        }
    }
}

// Sets one bit for each matching kind, so a kind of value 2 adds 4 to the mask. Values must stay
// below 8 to fit the uint8_t.
uint8_t ClipFacts::kindMask(const std::optional<QString>& kind, const std::optional<QString>& fileName,
                           const std::optional<QString>& documentFileName)
{
    uint8_t mask = 0;
    for (store::KindFilter k : store::allKindFilters())
        if (store::matches(k, kind, fileName, documentFileName))
            mask |= uint8_t(1u << unsigned(k));
    return mask;
}

ClipFacts ClipFacts::of(const store::Clip& clip)
{
    ClipFacts f;
    f.kinds = kindMask(clip.kind(), clip.fileName(), clip.documentFileName());
    f.sourceHost = normalizedSourceHost(clip);
    f.tagTitles = clip.tagTitles();
    f.createdAt = clip.createdAt();
    // Titles are folded the same way as the query's m_textLower, since the two are compared
    // directly.
    f.titleLower = foldedForSearch(clip.title().value_or(QString()));
    for (store::ClipCollection* c : clip.clipCollections())
        if (auto t = c->title())
            f.collectionTitlesLower << foldedForSearch(*t);
    return f;
}

// Every filter that is set must pass. Within one, any kind or any site is enough, but all tags are
// required.
bool PreparedStoredQuery::passesFilters(const ClipFacts& clip, const TokenBag& broad) const
{
    if (!m_query.kinds.isEmpty()) {
        if (m_kinds.isEmpty())
            return false; // only names that are no kind
        if (std::none_of(m_kinds.cbegin(), m_kinds.cend(),
                         [&](store::KindFilter k) { return (clip.kinds & (1u << unsigned(k))) != 0; }))
            return false;
    }
    if (!m_query.sources.isEmpty()) {
        // When none of the sources could be normalized, m_sites is empty and none_of is true, so
        // the clip is refused rather than the filter ignored.
        if (!clip.sourceHost || std::none_of(m_sites.cbegin(), m_sites.cend(), [&](const QString& site) {
                return hostBelongsToSite(*clip.sourceHost, site);
            }))
            return false;
    }
    if (!m_query.tags.isEmpty()) {
        QSet<QString> own;
        for (const QString& t : clip.tagTitles)
            own.insert(t.toLower());
        for (const QString& t : m_query.tags)
            if (!own.contains(t.toLower()))
                return false;
    }
    if (m_range && !(clip.createdAt && m_range->contains(*clip.createdAt))) {
        // A year or month read from a word also takes in the clips holding the word.
        const bool holdsWord = !m_dateWordTokens.empty()
            && std::all_of(m_dateWordTokens.cbegin(), m_dateWordTokens.cend(),
                           [&](TokenId id) { return broad.countOf(id) > 0; });
        if (!holdsWord)
            return false;
    }
    return true;
}

// Gives 0 when either side has no vector.
float PreparedStoredQuery::similarityTo(const std::optional<std::vector<float>>& clipVector) const
{
    return m_embedding && clipVector ? embeddingSimilarity(*m_embedding, *clipVector) : 0;
}

namespace {

std::optional<std::vector<float>> vectorOf(const store::Clip& clip)
{
    const auto text = clip.clipEmbedding();
    return text ? decodeEmbeddingVector(*text) : std::nullopt;
}

} // namespace

TextMatchSignals PreparedStoredQuery::textMatchSignals(const store::Clip& clip, const MatchTokens& tokens,
                                                       TagLemmaCache& tags, std::optional<float> similarity) const
{
    // The clip's vector is decoded only when no similarity was handed in and the query has an
    // embedding to compare it with.
    const float s = similarity ? *similarity : similarityTo(m_embedding ? vectorOf(clip) : std::nullopt);
    return textMatchSignals(ClipFacts::of(clip), tokens.own, tokens.broad, tags, s);
}

bool PreparedStoredQuery::matches(const store::Clip& clip, bool autoAdd, const MatchTokens& tokens, TagLemmaCache& tags,
                                  std::optional<float> similarity) const
{
    const float s = similarity ? *similarity : similarityTo(m_embedding ? vectorOf(clip) : std::nullopt);
    const Verdict v = verdict(ClipFacts::of(clip), tokens.own, tokens.broad, tags, s);
    return autoAdd ? v.autoAdd : v.display;
}

TextMatchSignals PreparedStoredQuery::textMatchSignals(const ClipFacts& clip, const TokenBag& own, const TokenBag& broad,
                                                       TagLemmaCache& tags, float similarity) const
{
    TextMatchSignals s;
    if (m_prepared.hasTokens()) {
        s.tokenMatch = m_prepared.anyPrefixMatch(own);
        // The broad tokens hold the own ones.
        s.broadMatch = s.tokenMatch || m_prepared.anyPrefixMatch(broad);
    }
    // A fallback for when no word matched: the title must hold the text as a phrase, while a
    // collection title must equal it.
    if (!s.broadMatch && !m_textLower.isEmpty())
        s.broadMatch = holdsPhrase(clip.titleLower, m_textLower) || clip.collectionTitlesLower.contains(m_textLower);
    if (m_prepared.hasTokens())
        s.strongMatch = std::any_of(clip.tagTitles.cbegin(), clip.tagTitles.cend(),
                                    [&](const QString& title) { return tagMatches(title, tags); });
    s.similarity = m_embedding ? similarity : 0;
    return s;
}

bool PreparedStoredQuery::tagMatches(const QString& title, TagLemmaCache& tags) const
{
    // A library has few distinct tag titles and a scan meets each many times.
    auto it = m_tagMatches.constFind(title);
    // The query never changes, so the title alone is a sufficient key. A title without lemmas
    // never matches, even if its text equals the query's.
    if (it == m_tagMatches.constEnd())
        it = m_tagMatches.insert(title, !tags.tokens(title).isEmpty() && tagMatchesQuery(tags, title, m_text, m_tokens));
    return *it;
}

PreparedStoredQuery::Verdict PreparedStoredQuery::verdict(const ClipFacts& clip, const TokenBag& own,
                                                          const TokenBag& broad, TagLemmaCache& tags,
                                                          float similarity) const
{
    if (!passesFilters(clip, broad))
        return {};
    // A query without text is decided by its filters alone.
    if (m_text.isEmpty())
        return {true, true};
    const TextMatchSignals s = textMatchSignals(clip, own, broad, tags, similarity);
    // The first value is for display, the second for adding. They are worked out separately: a
    // matching tag is enough to add, whatever the similarity, while a word match must also reach
    // kAutoAddFloor.
    return {s.broadMatch || s.similarity >= kDisplayFloor,
            s.strongMatch || (s.tokenMatch && s.similarity >= kAutoAddFloor)};
}

} // namespace kovi::search
