#include "MasonryLayout.h"

#include <algorithm>

namespace kovi::window {

namespace masonry {

int clampColumns(int wanted) { return std::clamp(wanted, kMinColumns, kMaxColumns); }

double columnWidth(double gridWidth, int columns)
{
    const int n = std::max(columns, 1);
    return std::max((std::max(gridWidth - 2 * kHorizontalPadding, 0.0) - (n - 1) * kSpacing) / n, 1.0);
}

double noteRatio(const ClipSnapshot& note)
{
    const double characters = double(note.title.value_or(QString()).size() + note.note.value_or(QString()).size());
    return 0.42 + std::min(characters / 520.0, 0.70 - 0.42);
}

CardHeight cardHeight(const ClipSnapshot& clip, const RatioMap& ratios, double columnWidth)
{
    double ratio;
    if (clip.isNote()) {
        ratio = noteRatio(clip);
    } else {
        const auto it = ratios.constFind(clip.objectURI);
        ratio = it == ratios.constEnd() ? kDefaultRatio : std::min(*it, kMaxRatio);
    }
    return {std::max(columnWidth * ratio, kMinCardHeight), ratio};
}

std::vector<std::vector<int>> masonryColumns(const std::vector<ClipSnapshot>& clips, const std::vector<int>& order,
                                             int columns, const RatioMap& ratios, double columnWidth)
{
    if (columns < 2)
        return {order};
    std::vector<std::vector<int>> out(static_cast<size_t>(columns));
    std::vector<double> heights(size_t(columns), 0.0);
    for (auto& col : out)
        col.reserve(order.size() / size_t(columns) + 1);
    for (int clip : order) {
        size_t shortest = 0;
        for (size_t c = 1; c < heights.size(); ++c) {
            if (heights[c] < heights[shortest])
                shortest = c;
        }
        out[shortest].push_back(clip);
        heights[shortest] += cardHeight(clips[size_t(clip)], ratios, columnWidth).height;
    }
    return out;
}

std::vector<std::vector<int>> roundRobinColumns(const std::vector<int>& order, int columns)
{
    if (columns < 2)
        return {order};
    std::vector<std::vector<int>> out(static_cast<size_t>(columns));
    for (size_t i = 0; i < order.size(); ++i)
        out[i % size_t(columns)].push_back(order[i]);
    return out;
}

size_t orderingKey(const std::vector<ClipSnapshot>& clips, const std::vector<std::vector<int>>& columns)
{
    size_t seed = 0;
    for (const auto& column : columns) {
        for (int clip : column)
            seed = qHashMulti(seed, clips[size_t(clip)].objectURI);
    }
    return seed;
}

} // namespace masonry

bool GridLayout::isEmpty() const
{
    return std::all_of(columnsData.begin(), columnsData.end(), [](const auto& c) { return c.empty(); });
}

GridLayout placeColumns(const std::vector<ClipSnapshot>& clips, std::vector<std::vector<int>> columns,
                        const RatioMap& ratios, double gridWidth, int columnCount, bool squareTiles, double top)
{
    using namespace masonry;
    GridLayout layout;
    layout.columns = clampColumns(columnCount);
    layout.columnWidth = columnWidth(gridWidth, layout.columns);
    layout.orderingKey = orderingKey(clips, columns);
    layout.placed.resize(columns.size());
    double bottom = top + kVerticalPadding;
    for (size_t c = 0; c < columns.size(); ++c) {
        const double x = kHorizontalPadding + double(c) * (layout.columnWidth + kSpacing);
        double y = top + kVerticalPadding;
        auto& placed = layout.placed[c];
        placed.reserve(columns[c].size());
        for (int clip : columns[c]) {
            const double h = squareTiles ? layout.columnWidth
                                         : cardHeight(clips[size_t(clip)], ratios, layout.columnWidth).height;
            placed.push_back({clip, int(c), QRectF(x, y, layout.columnWidth, h)});
            y += h + kSpacing;
        }
        if (!columns[c].empty())
            bottom = std::max(bottom, y - kSpacing);
    }
    layout.contentHeight = bottom + kVerticalPadding;
    layout.columnsData = std::move(columns);
    return layout;
}

} // namespace kovi::window
