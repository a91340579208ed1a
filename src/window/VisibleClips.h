#pragma once
// The one list of clips the window shows at a time: the applied query's
// ranking (or every clip in fetch order), narrowed by the kind filter, the
// search tokens and the selected collection, in that order. Positions refer
// to the fetched clips, which are newest first.
#include "ClipSnapshot.h"

#include <QSet>
#include <functional>
#include <optional>
#include <vector>

namespace kovi::window {

class LibrarySearch;

struct VisibleClipsInput {
    const std::vector<ClipSnapshot>* clips = nullptr;
    LibrarySearch* search = nullptr;
    std::optional<store::KindFilter> typeFilter;
    // Object URIs of the selected collection's clips (with its sub-collections'),
    // or nothing when "All" is selected.
    std::optional<QSet<QString>> collectionClipURIs;
};

std::vector<int> visibleClips(const VisibleClipsInput& input);

// Newest first by createdAt, a missing date counting as the distant past;
// stable, so equal and undated clips keep their order.
void sortClipsByCreatedAtDescending(std::vector<int>& positions, const std::vector<ClipSnapshot>& clips);

} // namespace kovi::window
