/*
 * Default lookups built on the virtual clips() and tags(), computed afresh on each call with
 * nothing cached.
 */
#include "LibraryData.h"

#include <algorithm>

namespace kovi::window {

std::shared_ptr<const std::vector<ClipSnapshot>> LibraryData::sharedClips() const
{
    // Copies the whole list, so the result stays unchanged when clips() changes later.
    return std::make_shared<const std::vector<ClipSnapshot>>(clips());
}

int LibraryData::indexOf(const QString& objectURI) const
{
    const auto& list = clips();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].objectURI == objectURI)
            return int(i);
    }
    return -1;
}

QStringList LibraryData::tagVocabulary() const
{
    std::vector<const TagInfo*> used;
    for (const TagInfo& t : tags()) {
        if (t.clipCount > 0 && t.title && !t.title->isEmpty())
            used.push_back(&t);
    }
    // Stable, so tags with equal counts keep their order from tags(); the pointers refer into that
    // list, which must not change meanwhile.
    std::stable_sort(used.begin(), used.end(), [](auto* a, auto* b) { return a->clipCount > b->clipCount; });
    QStringList out;
    for (size_t i = 0; i < used.size() && i < 25; ++i)
        out << *used[i]->title;
    return out;
}

} // namespace kovi::window
