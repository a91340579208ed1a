/*
 * Turns texts into sorted bags of token ids, resolves a query against the vocabulary, and scores
 * documents by comparing ids. The PreparedQuery constructors do the costly vocabulary pass once;
 * keywordScore then gathers counts for one document, and combinedScore holds the formula, also for
 * callers that gathered the counts themselves. A PreparedQuery knows only the tokens interned
 * before it was built, so later ones do not match it.
 */
#include "KeywordScoring.h"

#include "TextTokens.h"

#include "platform/SearchWords.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace kovi::search {

TokenBag TokenBag::from(const QStringList& tokens, TokenVocabulary& vocabulary)
{
    std::vector<TokenId> all = vocabulary.internAll(tokens);
    // Sorting brings equal ids together and leaves bag.ids ascending, which merged, countOf and
    // DFStats::add depend on. Ids 7, 3, 7 become ids {3, 7}, counts {1, 2} and length 3.
    std::sort(all.begin(), all.end());
    TokenBag bag;
    bag.length = uint32_t(all.size());
    // Runs of equal ids become one id and its count.
    for (size_t i = 0; i < all.size();) {
        size_t j = i + 1;
        while (j < all.size() && all[j] == all[i])
            ++j;
        bag.ids.push_back(all[i]);
        bag.counts.push_back(uint32_t(j - i));
        i = j;
    }
    return bag;
}

// Walks both ascending lists side by side, adding the counts of shared ids: {3:1, 7:2} and {7:1,
// 9:1} give {3:1, 7:3, 9:1} with length 5.
TokenBag TokenBag::merged(const TokenBag& a, const TokenBag& b)
{
    TokenBag out;
    out.length = a.length + b.length;
    out.ids.reserve(a.ids.size() + b.ids.size());
    out.counts.reserve(a.ids.size() + b.ids.size());
    size_t i = 0, j = 0;
    while (i < a.ids.size() || j < b.ids.size()) {
        // The end tests come first so that neither list is read past its end once the other still
        // has ids.
        if (j == b.ids.size() || (i < a.ids.size() && a.ids[i] < b.ids[j])) {
            out.ids.push_back(a.ids[i]);
            out.counts.push_back(a.counts[i++]);
        } else if (i == a.ids.size() || b.ids[j] < a.ids[i]) {
            out.ids.push_back(b.ids[j]);
            out.counts.push_back(b.counts[j++]);
        } else {
            out.ids.push_back(a.ids[i]);
            out.counts.push_back(a.counts[i++] + b.counts[j++]);
        }
    }
    return out;
}

// A binary search, correct only while ids are ascending; an id the bag lacks counts 0.
uint32_t TokenBag::countOf(TokenId id) const
{
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? counts[size_t(it - ids.begin())] : 0;
}

// Counts documents, not occurrences: each distinct id moves by sign once. docCount is left to the
// caller. Subtract only a bag that was added before, as 0 - 1 would wrap to a huge unsigned count.
void DFStats::add(const TokenBag& bag, int sign)
{
    // The last id is the largest, so one resize covers the whole bag.
    if (!bag.ids.empty() && bag.ids.back() >= df.size())
        df.resize(bag.ids.back() + 1, 0);
    for (TokenId id : bag.ids)
        df[id] = uint32_t(int64_t(df[id]) + sign);
}

DFStats documentFrequencies(const LanguageAnalyzer& analyzer, const QStringList& texts, TokenVocabulary& vocabulary)
{
    DFStats stats;
    // Empty texts count as documents too, though they add no tokens.
    stats.docCount = int(texts.size());
    for (const QString& text : texts)
        if (!text.isEmpty())
            stats.add(TokenBag::from(searchTokens(analyzer, text), vocabulary), +1);
    return stats;
}

namespace {
std::vector<QueryWord> plainWords(const QStringList& tokens)
{
    std::vector<QueryWord> out;
    out.reserve(size_t(tokens.size()));
    for (const QString& t : tokens)
        out.push_back(QueryWord::plain(t));
    return out;
}
} // namespace

PreparedQuery::PreparedQuery(const QString& typed, const QStringList& tokens, const TokenVocabulary& vocabulary)
    : m_typed(typed), m_lower(foldedForSearch(typed)), m_searchable(searchableQuery(typed)),
      m_tokenCount(uint32_t(tokens.size()))
{
    prepare(plainWords(tokens), vocabulary);
}

PreparedQuery::PreparedQuery(const std::vector<QueryWord>& words, const QString& typed, const TokenVocabulary& vocabulary)
    : m_typed(typed), m_lower(foldedForSearch(typed)), m_searchable(searchableQuery(typed)),
      m_tokenCount(uint32_t(words.size()))
{
    prepare(words, vocabulary);
}

// Folds repeated tokens into one term and finds the vocabulary ids each term matches. The tokens
// cat, dog, cat give two terms with repeats 2 and 1, while m_tokenCount stays 3. For a repeated
// token only the first word's forms are used.
void PreparedQuery::prepare(const std::vector<QueryWord>& words, const TokenVocabulary& vocabulary)
{
    QHash<QString, size_t> termOf;
    std::vector<const QueryWord*> distinct;
    for (const QueryWord& w : words) {
        auto it = termOf.constFind(w.token);
        if (it != termOf.constEnd()) {
            ++m_terms[*it].repeats;
            continue;
        }
        termOf.insert(w.token, m_terms.size());
        // Points into the caller's words, which outlive this call; distinct[i] always belongs to
        // m_terms[i].
        distinct.push_back(&w);
        Term term;
        // Stays absent when the vocabulary lacks the word; the term can still match through its
        // forms or related tokens.
        term.id = vocabulary.find(w.token);
        term.repeats = 1;
        m_terms.push_back(std::move(term));
    }
    if (m_terms.empty())
        return;
    // A word's forms and the word as typed are the word itself.
    std::vector<QSet<TokenId>> sameIds(m_terms.size());
    for (size_t i = 0; i < m_terms.size(); ++i) {
        for (const QString& form : distinct[i]->forms)
            if (const auto id = vocabulary.find(form))
                sameIds[i].insert(*id);
        if (const auto id = vocabulary.find(distinct[i]->typed))
            sameIds[i].insert(*id);
    }
    // One pass over the vocabulary marks, for every term, the tokens it finds
    // (queryWordFinds, the one rule of every search path).
    vocabulary.forEach([&](TokenId id, const QString& text) {
        const bool dotted = text.contains(QLatin1Char('.'));
        for (size_t i = 0; i < m_terms.size(); ++i) {
            const QueryWord& word = *distinct[i];
            Term& term = m_terms[i];
            const bool self = (term.id && *term.id == id) || sameIds[i].contains(id);
            if (!self && !queryWordFinds(word, text, dotted))
                continue;
            // The table reaches only to the largest id found so far, so readers must check the
            // bound, as relatedTo does.
            if (term.related.size() <= id)
                term.related.resize(size_t(id) + 1, 0);
            term.related[id] = 1;
            term.relatedIds.push_back(id);
            // Comes after the push to relatedIds, so exact ids are always a subset of the related
            // ones; the posting-list scoring relies on that to count them.
            if (self || queryTokenNamesLabel(word.token, text))
                term.exactIds.push_back(id);
        }
    });
}

bool PreparedQuery::relatedTo(const Term& term, const TokenBag& doc) const
{
    const auto& related = term.related;
    for (TokenId id : doc.ids) {
        if (id < related.size() && related[id])
            return true;
    }
    return false;
}

// The share of query tokens with a related token in the document, repeats included: if only cat
// matches in cat, dog, cat, the answer is 2/3.
double PreparedQuery::prefixMatchFraction(const TokenBag& doc) const
{
    if (m_tokenCount == 0 || doc.isEmpty())
        return 0;
    uint32_t matched = 0;
    for (const Term& term : m_terms)
        if (relatedTo(term, doc))
            matched += term.repeats;
    return double(matched) / double(m_tokenCount);
}

// Rarer tokens weigh more: among 9 documents, one held by 4 gives ln(10/5 + 1) ≈ 1.10, one held by
// all 9 gives ln 2 ≈ 0.69. Adding 1 to the frequency avoids dividing by zero for an unseen token.
double PreparedQuery::inverseFrequency(TokenId id, const DFStats& stats)
{
    return std::log(double(stats.docCount + 1) / double(stats.dfOf(id) + 1) + 1);
}

// Scores one document by looking its bag up for every term. The bag, the statistics and the query
// must use ids of the same vocabulary.
double PreparedQuery::keywordScore(const ScoredDoc& doc, const DFStats& stats) const
{
    if (m_typed.isEmpty())
        return 1;
    const TokenBag& bag = doc.tokens;
    uint32_t intersection = 0;
    uint32_t prefixMatched = 0;
    double termSum = 0;
    for (const Term& term : m_terms) {
        bool exact = false;
        for (TokenId id : term.exactIds) {
            const uint32_t count = bag.countOf(id);
            if (count == 0)
                continue;
            exact = true;
            const double tf = double(count) / double(bag.length);
            const double weight = stats.docCount < 1 ? tf : tf * inverseFrequency(id, stats);
            termSum += weight * term.repeats;
        }
        // An exact match also counts as a prefix match, which saves the relatedTo scan.
        if (exact) {
            ++intersection;
            prefixMatched += term.repeats;
        } else if (!bag.isEmpty() && relatedTo(term, bag)) {
            prefixMatched += term.repeats;
        }
    }
    return combinedScore(doc, intersection, termSum, prefixMatched);
}

// Titles are compared with m_lower, the folded query, so they must be folded the same way to
// match.
double PreparedQuery::combinedScore(const ScoredDoc& doc, uint32_t intersection, double termSum,
                                    uint32_t prefixMatched) const
{
    return combinedScore(uint32_t(doc.tokens.ids.size()), doc.tokens.length, holdsPhrase(doc.titleLower, m_lower),
                         doc.titleLower == m_lower, doc.collectionTitlesLower.contains(m_lower), intersection, termSum,
                         prefixMatched);
}

double PreparedQuery::combinedScore(uint32_t distinct, uint32_t length, bool titleHolds, bool titleIs,
                                    bool collectionTitled, uint32_t intersection, double termSum,
                                    uint32_t prefixMatched) const
{
    if (m_typed.isEmpty())
        return 1;
    // A typed query with nothing searchable scores 0 even where a title would match; only the
    // empty one scores 1.
    if (!m_searchable)
        return 0;
    // Two terms and 5 distinct tokens with 1 match make a union of 6. The intersection must not
    // exceed the number of terms, or this unsigned sum could wrap.
    const double unionSize = double(m_terms.size() + distinct - intersection);
    // Dividing only when both sides have tokens keeps a union of 0 out of the division.
    const double jaccard = m_terms.empty() || distinct == 0 ? 0 : intersection / unionSize;
    const double prefix = m_tokenCount == 0 || length == 0 ? 0 : double(prefixMatched) / double(m_tokenCount);
    const double titleBonus = (titleHolds ? 0.15 : 0) + (titleIs ? kExactTitleBonus : 0);
    const double collectionBonus = collectionTitled ? 0.2 : 0;
    const double exactBonus = kExactWordBonus * intersection;
    // A jaccard of 1/6, a termSum of 0.4 and a prefix of 0.5 give 0.075 + 0.08 + 0.125 = 0.28
    // before bonuses. Nothing caps the sum at 1.
    return 0.45 * jaccard + 0.2 * termSum + 0.25 * prefix + titleBonus + collectionBonus + exactBonus;
}

double jaccardSimilarity(const QSet<QString>& a, const QSet<QString>& b)
{
    // Also avoids 0/0 when both sets are empty.
    if (a.isEmpty() || b.isEmpty())
        return 0;
    // intersect() changes the set it is called on, hence the copy. Sets of 2 and 3 with 1 in
    // common give 1 / (2 + 3 - 1) = 0.25.
    const qsizetype inter = QSet<QString>(a).intersect(b).size();
    return double(inter) / double(a.size() + b.size() - inter);
}

} // namespace kovi::search
