/*
 * Starts from every position in the clip list and strikes out those that fail a filter in force,
 * so the result stays in list order and no snapshot is copied. Sorting by date is a separate step
 * for the caller.
 */
#include "VisibleClips.h"

#include <algorithm>
#include <numeric>

namespace kovi::window {

namespace {
// Filters in place: remove_if moves the kept positions forward without changing their order, and
// erase cuts off the rest.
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
    std::vector<int> out(clips.size());
    std::iota(out.begin(), out.end(), 0);
    if (input.matches)
        keepIf(out, [&](int i) { return input.matches->contains(clips[size_t(i)].objectID); });
    if (input.typeFilter) {
        const store::KindFilter kind = *input.typeFilter;
        keepIf(out, [&](int i) { return matchesKind(kind, clips[size_t(i)]); });
    }
    if (input.tokens && !input.tokens->isEmpty()) {
        keepIf(out, [&](int i) {
            const ClipSnapshot& c = clips[size_t(i)];
            return input.tokens->accepts(c.objectID, c.kind, c.fileName, c.documentFileName, c.sourceURL, c.createdAt);
        });
    }
    // A set that is present but empty hides every clip; only nullopt skips this step.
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
        // Two undated clips compare false both ways, which keeps the ordering strict as
        // stable_sort requires.
        if (!db)
            return bool(da);
        return da && *da > *db;
    });
}

} // namespace kovi::window
