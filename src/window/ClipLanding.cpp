/*
 * Derives from one clip list what the window needs to show it: prepareLanding calls the other
 * functions in turn and bundles their results with the list. The index holds positions in that
 * very list, so it is of no use with another one.
 */
#include "ClipLanding.h"

#include "search/SmartDrafts.h"
#include "search/TextTokens.h"

#include <QSet>
#include <QUrl>

namespace kovi::window {

QHash<QString, int> clipIndexOf(const std::vector<ClipSnapshot>& clips)
{
    QHash<QString, int> index;
    index.reserve(qsizetype(clips.size()));
    // A URI that occurs twice keeps its last position, since insert replaces the earlier value.
    for (size_t i = 0; i < clips.size(); ++i)
        index.insert(clips[i].objectURI, int(i));
    return index;
}

QStringList knownSourceHostsOf(const std::vector<ClipSnapshot>& clips)
{
    QHash<QString, int> counts;
    for (const auto& c : clips) {
        if (!c.sourceURL)
            continue;
        const QString host = search::sourceHostOf(c.sourceURL);
        // Counted in normalized form, so spellings that normalize alike add up under one host; a
        // host that is empty or does not normalize is skipped.
        if (const auto normalized = host.isEmpty() ? std::nullopt : search::normalizedHost(host))
            ++counts[*normalized];
    }
    return search::hostsByUse(counts);
}

GridLayout layoutClips(const std::vector<ClipSnapshot>& clips, const LayoutInput& input)
{
    const int n = masonry::clampColumns(input.columnCount);
    if (input.squareTiles)
        return placeColumns(clips, masonry::roundRobinColumns(input.visible, n), input.ratios, input.gridWidth,
                            input.columnCount, true);
    const double width = masonry::columnWidth(input.gridWidth, n);
    return placeMasonry(clips, masonry::masonryColumnsWithHeights(clips, input.visible, n, input.ratios, width),
                        input.gridWidth, input.columnCount);
}

ClipLanding prepareLanding(const LandingInput& input)
{
    ClipLanding landing;
    landing.clips = input.clips;
    landing.index = clipIndexOf(*input.clips);
    landing.sourceHosts = knownSourceHostsOf(*input.clips);
    landing.ratioPlan = AspectRatioCache::planRefresh(*input.clips, input.layout.ratios, input.provisionalRatios,
                                                      input.measuringRatios, input.storageRoot);
    // The input is const, so the layout uses the ratios as handed in, not what the plan would
    // change.
    landing.layout = layoutClips(*input.clips, input.layout);
    return landing;
}

} // namespace kovi::window
