#include "IndexedScoring.h"

namespace kovi::search {

namespace {

// What keywordScore gathers term by term, for every slot.
struct TermStatistics {
    explicit TermStatistics(size_t slotCount) : intersection(slotCount, 0), prefixMatched(slotCount, 0), termSum(slotCount, 0), lastTerm(slotCount, -1) {}
    std::vector<uint32_t> intersection;
    std::vector<uint32_t> prefixMatched;
    std::vector<double> termSum;
    std::vector<int32_t> lastTerm; // the last term counted in prefixMatched
};

void addExactMatches(const SearchIndex::Data& data, const PreparedQuery::Term& term, TermStatistics& s)
{
    if (!term.id)
        return;
    const bool plainTf = data.stats.docCount < 1;
    const double idf = plainTf ? 0 : PreparedQuery::inverseFrequency(*term.id, data.stats);
    for (const PostingLists::Posting& p : data.postings.holders(*term.id)) {
        ++s.intersection[p.slot];
        const double tf = double(p.count) / double(data.shapes[p.slot].length);
        const double weight = plainTf ? tf : tf * idf;
        s.termSum[p.slot] += weight * term.repeats;
    }
}

void addPrefixMatches(const SearchIndex::Data& data, const PreparedQuery::Term& term, int32_t termIndex, TermStatistics& s)
{
    for (TokenId id : term.relatedIds) {
        for (const PostingLists::Posting& p : data.postings.holders(id)) {
            if (s.lastTerm[p.slot] == termIndex)
                continue;
            s.lastTerm[p.slot] = termIndex;
            s.prefixMatched[p.slot] += term.repeats;
        }
    }
}

} // namespace

std::vector<double> keywordScoresBySlot(const SearchIndex::Data& data, const PreparedQuery& query)
{
    const size_t slotCount = data.entries.size();
    if (query.typed().isEmpty())
        return std::vector<double>(slotCount, 1.0);
    TermStatistics s(slotCount);
    const auto& terms = query.terms();
    for (size_t t = 0; t < terms.size(); ++t) {
        addExactMatches(data, terms[t], s);
        addPrefixMatches(data, terms[t], int32_t(t), s);
    }
    // A document matching no query token and earning no bonus scores exactly 0.
    // The bonuses are found in one pass over all titles: no entry is read.
    std::vector<uint8_t> bonus(slotCount, 0);
    data.bonusTexts.markContaining(query.lower(), bonus);
    std::vector<double> scores(slotCount, 0.0);
    for (size_t slot = 0; slot < slotCount; ++slot) {
        if (!s.prefixMatched[slot] && !bonus[slot])
            continue;
        const SearchIndex::DocShape& shape = data.shapes[slot];
        if (!shape.live)
            continue;
        scores[slot] = query.combinedScore(shape.distinct, shape.length, bonus[slot] & BonusTexts::kTitleHolds,
                                           bonus[slot] & BonusTexts::kCollectionTitled, s.intersection[slot],
                                           s.termSum[slot], s.prefixMatched[slot]);
    }
    return scores;
}

} // namespace kovi::search
