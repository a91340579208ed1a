#pragma once
// The one list of clips the window shows at a time: the clips the applied
// query matches (or every clip), in fetch order, narrowed by the kind filter,
// the search tokens and the selected collection, in that order. Positions
// refer to the fetched clips, which are newest first.
#include "ClipSnapshot.h"
#include "search/TokenFilter.h"

#include <QSet>
#include <functional>
#include <optional>
#include <vector>

namespace kovi::window {

struct VisibleClipsInput {
    const std::vector<ClipSnapshot>* clips = nullptr;
    // The clips the applied query's ranking holds; null while no query is in force.
    const QSet<os::ObjectID>* matches = nullptr;
    std::optional<store::KindFilter> typeFilter;
    // The search field's tokens; null or empty: no tokens.
    const search::TokenFilter* tokens = nullptr;
    // Object URIs of the selected collection's clips (with its sub-collections'),
    // or nothing when "All" is selected.
    std::optional<QSet<QString>> collectionClipURIs;
};

std::vector<int> visibleClips(const VisibleClipsInput& input);

// Newest first by createdAt, a missing date counting as the distant past;
// stable, so equal and undated clips keep their order.
void sortClipsByCreatedAtDescending(std::vector<int>& positions, const std::vector<ClipSnapshot>& clips);

} // namespace kovi::window
