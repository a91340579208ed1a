#pragma once
// The hybrid ranking shared by the library window and the library search:
// keyword score plus 1.5 × max(CLIP similarity, 0). A clip with a similarity
// is kept when its keyword score is above 0 or the similarity reaches 0.22; a
// clip without one only for a keyword score above 0. Equal scores keep the
// order the clips came in.
#include "SearchIndex.h"

#include <QHash>
#include <QList>

namespace kovi::search {

inline constexpr float kSemanticFloor = 0.22f;
inline constexpr double kSemanticWeight = 1.5;

struct RankedClip {
    os::ObjectID id;
    double score = 0;
};

// Whether to keep a clip, and its score; similarity absent when the clip has no vector.
std::optional<double> hybridScore(double keywordScore, std::optional<float> similarity);

// The similarity of every slot's vector to the query vector, by slot (0
// where a slot has no vector: data.vectors.hasVector tells); empty without a
// query vector or when its length is not the vectors'.
std::vector<float> similaritiesBySlot(const SearchIndex::Data& data, const std::optional<std::vector<float>>& queryVector);

// The similarity of one clip from similaritiesBySlot's answer; absent when
// the clip has no vector in the index or there is no query vector.
std::optional<float> similarityOf(const SearchIndex::Data& data, const std::vector<float>& bySlot, const os::ObjectID& clip);

// Similarities of the clips that have a vector, by clip; empty without a query vector.
QHash<os::ObjectID, float> semanticScores(const SearchIndex::Data& data, const QList<os::ObjectID>& clips,
                                          const std::optional<std::vector<float>>& queryVector);

// Sorts (score, position) pairs by score, highest first, and by position
// among equal scores; the pairs come in ascending position.
using ScoredPosition = std::pair<double, uint32_t>;
void sortByScore(std::vector<ScoredPosition>& kept);

// Ranks clips (in their given order) for a query, with the similarities of
// similaritiesBySlot (empty: keywords only); clips the index does not hold
// yet count as empty documents.
QList<RankedClip> rankClips(const SearchIndex::Data& data, const QString& query, const std::vector<QueryWord>& queryWords,
                            const std::vector<float>& similaritiesBySlot, const QList<os::ObjectID>& clips);
// The same for tokens known without a dictionary (see QueryWord::plain).
QList<RankedClip> rankClips(const SearchIndex::Data& data, const QString& query, const QStringList& queryTokens,
                            const std::vector<float>& similaritiesBySlot, const QList<os::ObjectID>& clips);

} // namespace kovi::search
