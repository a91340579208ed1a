#include "HybridRanking.h"

#include "IndexedScoring.h"

#include <algorithm>
#include <cmath>

namespace kovi::search {

std::optional<double> hybridScore(double keywordScore, std::optional<float> similarity)
{
    if (!similarity)
        return keywordScore > 0 ? std::optional<double>(keywordScore) : std::nullopt;
    const float s = std::isnan(*similarity) ? 0.0f : *similarity;
    if (!(keywordScore > 0 || s >= kSemanticFloor))
        return std::nullopt;
    return keywordScore + kSemanticWeight * double(std::max(s, 0.0f));
}

std::vector<float> similaritiesBySlot(const SearchIndex::Data& data, const std::optional<std::vector<float>>& queryVector)
{
    return queryVector ? data.vectors.scores(*queryVector) : std::vector<float>();
}

namespace {

std::optional<float> similarityAt(const SearchIndex::Data& data, const std::vector<float>& bySlot, uint32_t slot)
{
    if (slot < bySlot.size() && data.vectors.hasVector(slot))
        return bySlot[slot];
    return std::nullopt;
}

} // namespace

std::optional<float> similarityOf(const SearchIndex::Data& data, const std::vector<float>& bySlot, const os::ObjectID& clip)
{
    auto it = data.slotOf.constFind(clip);
    return it == data.slotOf.constEnd() ? std::nullopt : similarityAt(data, bySlot, *it);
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

QList<RankedClip> rankClips(const SearchIndex::Data& data, const QString& query, const QStringList& queryTokens,
                            const std::vector<float>& similaritiesBySlot, const QList<os::ObjectID>& clips)
{
    const PreparedQuery prepared(query, queryTokens, data.vocabulary);
    const std::vector<double> scores = keywordScoresBySlot(data, prepared);
    const ScoredDoc empty;
    const double emptyScore = prepared.keywordScore(empty, data.stats);
    QList<RankedClip> kept;
    kept.reserve(clips.size());
    for (const os::ObjectID& id : clips) {
        auto slot = data.slotOf.constFind(id);
        double kw = emptyScore;
        std::optional<float> similarity;
        if (slot != data.slotOf.constEnd()) {
            kw = scores[*slot];
            similarity = similarityAt(data, similaritiesBySlot, *slot);
        }
        if (const auto score = hybridScore(kw, similarity))
            kept.append({id, *score});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const RankedClip& a, const RankedClip& b) { return a.score > b.score; });
    return kept;
}

} // namespace kovi::search
