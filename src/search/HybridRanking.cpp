/*
 * Blends keyword scores with embedding similarities and orders clips by the sum. rankClips gets
 * both values by index slot, finds each clip's slot, lets hybridScore decide whether the clip
 * stays, and sorts small pairs before it builds the answer. The similarities travel as one vector
 * indexed by slot, so it must be read with the same index data that produced it.
 */
#include "HybridRanking.h"

#include "IndexedScoring.h"
#include "TextTokens.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <cmath>

namespace kovi::search {

std::optional<double> hybridScore(double keywordScore, std::optional<float> similarity)
{
    // Without a similarity the floor has nothing to test, so the keyword score alone decides.
    if (!similarity)
        return keywordScore > 0 ? std::optional<double>(keywordScore) : std::nullopt;
    // std::max(NaN, 0.0f) returns NaN, which would pass into the score of a clip kept for its
    // keywords.
    const float s = std::isnan(*similarity) ? 0.0f : *similarity;
    // With a keyword score of 0, a similarity of 0.21 is dropped and 0.22 kept; with 0.1, even a
    // similarity of -0.3 stays.
    if (!(keywordScore > 0 || s >= kSemanticFloor))
        return std::nullopt;
    // Keyword 0.4 and similarity 0.3 give 0.4 + 1.5 × 0.3 = 0.85; a negative similarity adds
    // nothing rather than pulling the clip down.
    return keywordScore + kSemanticWeight * double(std::max(s, 0.0f));
}

std::vector<float> similaritiesBySlot(const SearchIndex::Data& data, const std::optional<std::vector<float>>& queryVector)
{
    return queryVector ? data.vectors.scores(*queryVector) : std::vector<float>();
}

namespace {

std::optional<float> similarityAt(const SearchIndex::Data& data, const std::vector<float>& bySlot, uint32_t slot)
{
    // The size test covers the empty vector of a query without an embedding. hasVector tells a
    // true similarity of 0 from the 0 that a row without a vector holds.
    if (slot < bySlot.size() && data.vectors.hasVector(slot))
        return bySlot[slot];
    return std::nullopt;
}

} // namespace

std::optional<float> similarityOf(const SearchIndex::Data& data, const std::vector<float>& bySlot, const os::ObjectID& clip)
{
    const uint32_t slot = data.slot(clip);
    return slot == SearchIndex::Data::kNoSlot ? std::nullopt : similarityAt(data, bySlot, slot);
}

QHash<os::ObjectID, float> semanticScores(const SearchIndex::Data& data, const QList<os::ObjectID>& clips,
                                          const std::optional<std::vector<float>>& queryVector)
{
    QHash<os::ObjectID, float> out;
    const std::vector<float> rows = similaritiesBySlot(data, queryVector);
    if (rows.empty())
        return out;
    out.reserve(clips.size());
    for (const os::ObjectID& id : clips) {
        if (const auto s = similarityOf(data, rows, id))
            out.insert(id, *s);
    }
    return out;
}

namespace {

bool higherScoreFirst(const ScoredPosition& a, const ScoredPosition& b)
{
    // Positions differ, so this order is total and the unstable std::sort still gives one fixed
    // result.
    return a.first != b.first ? a.first > b.first : a.second < b.second;
}

} // namespace

// The bits of a non-negative double order as its value, so a stable
// least-significant-digit radix sort on the inverted bits gives the
// comparison sort's order in a few linear passes (a large library keeps most
// of its clips for a common word).
void sortByScore(std::vector<ScoredPosition>& kept)
{
    constexpr size_t kRadixFrom = 2048; // below this the comparison sort is as fast
    // Negative scores must go the other way too: their bits grow as the value falls, so the radix
    // passes would misplace them.
    const bool radixable = kept.size() >= kRadixFrom
        && std::all_of(kept.begin(), kept.end(), [](const ScoredPosition& k) { return k.first >= 0; }); // no NaN
    if (!radixable) {
        std::sort(kept.begin(), kept.end(), higherScoreFirst);
        return;
    }
    struct Keyed {
        uint64_t key;
        uint32_t position;
    };
    constexpr int kDigits = 8;
    std::vector<Keyed> from(kept.size()), to(kept.size());
    // One pass fills the counts of all eight digits. They stay valid later, since reordering the
    // keys does not change how often a digit occurs.
    std::array<std::array<uint32_t, 256>, kDigits> counts{};
    for (size_t i = 0; i < kept.size(); ++i) {
        const double score = kept[i].first == 0 ? 0.0 : kept[i].first; // -0 and +0 alike
        // Inverting makes the higher score the smaller key, so ascending passes put it first: 2.0
        // (0x4000…) becomes 0xBFFF…, below 1.0 (0x3FF0…) as 0xC00F….
        const uint64_t key = ~std::bit_cast<uint64_t>(score);
        from[i] = {key, kept[i].second};
        for (int d = 0; d < kDigits; ++d)
            ++counts[size_t(d)][(key >> (8 * d)) & 0xff];
    }
    for (int d = 0; d < kDigits; ++d) {
        auto& count = counts[size_t(d)];
        if (std::find(count.begin(), count.end(), uint32_t(kept.size())) != count.end())
            continue; // every key has the same digit here
        uint32_t offset = 0;
        // Turns counts into start offsets: {3, 0, 2} becomes {0, 3, 3}.
        for (uint32_t& c : count)
            offset += std::exchange(c, offset);
        // Reading in order and advancing the offset keeps equal digits in their earlier order.
        // Each later pass relies on this, and so do ties, which keep their ascending positions.
        for (const Keyed& k : from)
            to[count[(k.key >> (8 * d)) & 0xff]++] = k;
        // The latest order is thus in `from`, however many digits were skipped.
        from.swap(to);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i] = {std::bit_cast<double>(~from[i].key), from[i].position};
}

QList<RankedClip> rankClips(const SearchIndex::Data& data, const QString& query, const QStringList& queryTokens,
                            const std::vector<float>& similaritiesBySlot, const QList<os::ObjectID>& clips)
{
    std::vector<QueryWord> words;
    for (const QString& t : queryTokens)
        words.push_back(QueryWord::plain(t));
    return rankClips(data, query, words, similaritiesBySlot, clips);
}

QList<RankedClip> rankClips(const SearchIndex::Data& data, const QString& query, const std::vector<QueryWord>& queryWords,
                            const std::vector<float>& similaritiesBySlot, const QList<os::ObjectID>& clips)
{
    // Punctuation alone finds nothing, by meaning neither.
    if (!query.isEmpty() && !searchableQuery(query))
        return {};
    const PreparedQuery prepared(queryWords, query, data.vocabulary);
    const std::vector<double> scores = keywordScoresBySlot(data, prepared);
    const ScoredDoc empty;
    // Stands in for clips that have no slot. For an empty query this and every slot's score are 1,
    // so all clips are kept and only similarity separates them.
    const double emptyScore = prepared.keywordScore(empty, data.stats);
    // Scores with the clips' positions: sorting these small pairs (ties by
    // position, as a stable sort keeps them) is far cheaper than sorting ids.
    std::vector<std::pair<double, uint32_t>> kept;
    kept.reserve(size_t(clips.size()));
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const uint32_t slot = data.slot(clips[i]);
        double kw = emptyScore;
        std::optional<float> similarity;
        if (slot != SearchIndex::Data::kNoSlot) {
            kw = scores[slot];
            similarity = similarityAt(data, similaritiesBySlot, slot);
        }
        // Pairs are added in ascending position, which sortByScore needs for its ties.
        if (const auto score = hybridScore(kw, similarity))
            kept.push_back({*score, uint32_t(i)});
    }
    sortByScore(kept);
    QList<RankedClip> out;
    out.reserve(qsizetype(kept.size()));
    for (const auto& [score, i] : kept)
        out.append({clips[qsizetype(i)], score});
    return out;
}

} // namespace kovi::search
