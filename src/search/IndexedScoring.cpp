/*
 * Scores all slots for one query by walking the posting lists of its tokens instead of the
 * documents. For each term the two add functions raise per-slot counters, and scoresBySlot then
 * hands these with the title marks to PreparedQuery::combinedScore. The counting must agree with
 * PreparedQuery::keywordScore, so a change to one needs the same change in the other.
 */
#include "IndexedScoring.h"

#include <algorithm>

namespace kovi::search {

namespace {

// What keywordScore gathers term by term, for every slot.
struct TermStatistics {
    // The last-term marks start at -1 because 0 is a real term index; starting at 0 would make the
    // first term look already counted.
    explicit TermStatistics(size_t slotCount)
        : intersection(slotCount, 0), prefixMatched(slotCount, 0), termSum(slotCount, 0), lastTerm(slotCount, -1),
          lastExactTerm(slotCount, -1)
    {
    }
    // Distinct terms with an exact match; a term typed twice still counts once here, but twice in
    // prefixMatched.
    std::vector<uint32_t> intersection;
    std::vector<uint32_t> prefixMatched;
    std::vector<double> termSum;
    std::vector<int32_t> lastTerm; // the last term counted in prefixMatched
    std::vector<int32_t> lastExactTerm; // the last term counted in intersection
};

// The search documents: the posting's count, the document's own shape.
struct SearchDocuments {
    const SearchIndex::Data& data;
    uint32_t length(uint32_t slot) const { return data.shapes[slot].length; }
    uint32_t distinct(uint32_t slot) const { return data.shapes[slot].distinct; }
    template <typename Fn>
    void forHolders(TokenId id, Fn&& fn) const
    {
        for (const PostingLists::Posting& p : data.postings.holders(id))
            fn(p.slot, p.count);
    }
};

// Adds the weight of each exact token a document holds. If a document holds two exact tokens of
// one term, both add to termSum, but intersection rises once.
template <typename Documents>
void addExactMatches(const SearchIndex::Data& data, const Documents& docs, const PreparedQuery::Term& term,
                     int32_t termIndex, TermStatistics& s)
{
    const bool plainTf = data.stats.docCount < 1;
    for (TokenId id : term.exactIds) {
        const double idf = plainTf ? 0 : PreparedQuery::inverseFrequency(id, data.stats);
        docs.forHolders(id, [&](uint32_t slot, uint32_t count) {
            if (s.lastExactTerm[slot] != termIndex) {
                s.lastExactTerm[slot] = termIndex;
                ++s.intersection[slot];
            }
            // Two occurrences among 8 tokens give 0.25; with an idf of 3 and a term typed twice,
            // termSum grows by 1.5.
            const double tf = double(count) / double(docs.length(slot));
            const double weight = plainTf ? tf : tf * idf;
            s.termSum[slot] += weight * term.repeats;
        });
    }
}

// Exact tokens are among relatedIds as well, so this also counts exact matches, and
// addExactMatches leaves prefixMatched alone.
template <typename Documents>
void addPrefixMatches(const Documents& docs, const PreparedQuery::Term& term, int32_t termIndex, TermStatistics& s)
{
    for (TokenId id : term.relatedIds) {
        docs.forHolders(id, [&](uint32_t slot, uint32_t) {
            // Several related tokens of one term count once per document, which keeps
            // prefixMatched within the number of query tokens.
            if (s.lastTerm[slot] == termIndex)
                return;
            s.lastTerm[slot] = termIndex;
            s.prefixMatched[slot] += term.repeats;
        });
    }
}

template <typename Documents>
std::vector<double> scoresBySlot(const SearchIndex::Data& data, const Documents& docs, const PreparedQuery& query)
{
    // Posting slots index the counters unchecked, so each must be below this size.
    const size_t slotCount = data.entries.size();
    if (query.typed().isEmpty())
        return std::vector<double>(slotCount, 1.0);
    TermStatistics s(slotCount);
    const auto& terms = query.terms();
    for (size_t t = 0; t < terms.size(); ++t) {
        addExactMatches(data, docs, terms[t], int32_t(t), s);
        addPrefixMatches(docs, terms[t], int32_t(t), s);
    }
    // A document matching no query token and earning no bonus scores exactly 0.
    // The bonuses are found in one pass over all titles: no entry is read.
    std::vector<uint8_t> bonus(slotCount, 0);
    data.bonusTexts.markContaining(query.lower(), bonus);
    std::vector<double> scores(slotCount, 0.0);
    for (size_t slot = 0; slot < slotCount; ++slot) {
        // No related token means no exact one either, so intersection and termSum are 0 here too.
        if (!s.prefixMatched[slot] && !bonus[slot])
            continue;
        // A slot that is not live keeps 0 even if a posting or a title mark reached it.
        if (!data.shapes[slot].live)
            continue;
        scores[slot] = query.combinedScore(docs.distinct(uint32_t(slot)), docs.length(uint32_t(slot)),
                                           bonus[slot] & BonusTexts::kTitleHolds, bonus[slot] & BonusTexts::kTitleIs,
                                           bonus[slot] & BonusTexts::kCollectionTitled, s.intersection[slot],
                                           s.termSum[slot], s.prefixMatched[slot]);
    }
    return scores;
}

} // namespace

std::vector<double> keywordScoresBySlot(const SearchIndex::Data& data, const PreparedQuery& query)
{
    return scoresBySlot(data, SearchDocuments{data}, query);
}

} // namespace kovi::search
