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

QHash<os::ObjectID, float> semanticScores(const SearchIndex::Data& data, const QList<os::ObjectID>& clips,
                                          const std::optional<std::vector<float>>& queryVector)
{
    QHash<os::ObjectID, float> out;
    if (!queryVector)
        return out;
    const std::vector<float> rows = data.vectors.scores(*queryVector);
    if (rows.empty())
        return out;
    out.reserve(clips.size());
    for (const os::ObjectID& id : clips) {
        auto it = data.slotOf.constFind(id);
        if (it != data.slotOf.constEnd() && data.vectors.hasVector(*it))
            out.insert(id, rows[*it]);
    }
    return out;
}

QList<RankedClip> rankClips(const SearchIndex::Data& data, const QString& query, const QStringList& queryTokens,
                            const QHash<os::ObjectID, float>& similarities, const QList<os::ObjectID>& clips)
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
        if (slot != data.slotOf.constEnd())
            kw = scores[*slot];
        std::optional<float> similarity;
        if (!similarities.isEmpty())
            if (auto sim = similarities.constFind(id); sim != similarities.constEnd())
                similarity = *sim;
        if (const auto score = hybridScore(kw, similarity))
            kept.append({id, *score});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const RankedClip& a, const RankedClip& b) { return a.score > b.score; });
    return kept;
}

} // namespace kovi::search
