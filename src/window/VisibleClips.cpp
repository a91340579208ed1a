#include "VisibleClips.h"

#include "LibrarySearch.h"

#include <algorithm>
#include <numeric>

namespace kovi::window {

namespace {
template <typename Pred>
void keepIf(std::vector<int>& positions, Pred pred)
{
    positions.erase(std::remove_if(positions.begin(), positions.end(), [&](int i) { return !pred(i); }),
                    positions.end());
}
} // namespace

std::vector<int> visibleClips(const VisibleClipsInput& input)
{
    const auto& clips = *input.clips;
    std::vector<int> out;
    if (input.search && !input.search->appliedQuery().isEmpty()) {
        out = input.search->rankedClips(clips);
    } else {
        out.resize(clips.size());
        std::iota(out.begin(), out.end(), 0);
    }
    if (input.typeFilter) {
        const store::KindFilter kind = *input.typeFilter;
        keepIf(out, [&](int i) { return matchesKind(kind, clips[size_t(i)]); });
    }
    if (input.search && !input.search->searchTokens().isEmpty()) {
        const auto predicate = input.search->clipsMatchingTokens(input.search->searchTokens());
        keepIf(out, [&](int i) { return predicate(clips[size_t(i)]); });
    }
    if (input.collectionClipURIs) {
        const QSet<QString>& ids = *input.collectionClipURIs;
        keepIf(out, [&](int i) { return ids.contains(clips[size_t(i)].objectURI); });
    }
    return out;
}

void sortClipsByCreatedAtDescending(std::vector<int>& positions, const std::vector<ClipSnapshot>& clips)
{
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
        const auto& da = clips[size_t(a)].createdAt;
        const auto& db = clips[size_t(b)].createdAt;
        if (!db)
            return bool(da);
        return da && *da > *db;
    });
}

} // namespace kovi::window
