/*
 * Deals clips into columns and turns the columns into card rectangles. Columns hold positions into
 * the clips vector, so the same vector has to reach both the dealing and the placing. A masonry
 * deal hands its heights on to placeMasonry, while placeColumns works out its own from the ratios
 * or the square rule. Both end in one shared routine that stacks the cards and measures the
 * content.
 */
#include "MasonryLayout.h"

#include <algorithm>

namespace kovi::window {

namespace masonry {

int clampColumns(int wanted) { return std::clamp(wanted, kMinColumns, kMaxColumns); }

double columnWidth(double gridWidth, int columns)
{
    const int n = std::max(columns, 1);
    // A grid 1000 wide with 4 columns gives (968 - 36) / 4 = 233. The inner max keeps a grid
    // narrower than its padding from going negative, the outer one keeps cards at least 1 wide.
    return std::max((std::max(gridWidth - 2 * kHorizontalPadding, 0.0) - (n - 1) * kSpacing) / n, 1.0);
}

double noteRatio(const ClipSnapshot& note)
{
    const double characters = double(note.title.value_or(QString()).size() + note.note.value_or(QString()).size());
    // 130 characters give 0.42 + 0.25 = 0.67; from 146 characters on the ratio stays at 0.70.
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
    // The ratio is returned as it was before the minimum height: width 100 at ratio 0.5 gives
    // height 80 with ratio 0.5.
    return {std::max(columnWidth * ratio, kMinCardHeight), ratio};
}

MasonryColumns masonryColumnsWithHeights(const std::vector<ClipSnapshot>& clips, const std::vector<int>& order,
                                         int columns, const RatioMap& ratios, double columnWidth)
{
    const size_t n = columns < 2 ? 1 : size_t(columns);
    MasonryColumns out;
    out.clips.resize(n);
    out.heights.resize(n);
    for (size_t c = 0; c < n; ++c) {
        out.clips[c].reserve(order.size() / n + 1);
        out.heights[c].reserve(order.size() / n + 1);
    }
    // Running sum of card heights per column, without the spacing. Heights 100, 80, 90 in two
    // columns go left, right, right (80 < 100), leaving 100 and 170, so the next card goes left.
    std::vector<double> bottoms(n, 0.0);
    for (int clip : order) {
        size_t shortest = 0;
        for (size_t c = 1; c < n; ++c) {
            if (bottoms[c] < bottoms[shortest])
                shortest = c;
        }
        const double h = cardHeight(clips[size_t(clip)], ratios, columnWidth).height;
        out.clips[shortest].push_back(clip);
        out.heights[shortest].push_back(h);
        bottoms[shortest] += h;
    }
    return out;
}

std::vector<std::vector<int>> masonryColumns(const std::vector<ClipSnapshot>& clips, const std::vector<int>& order,
                                             int columns, const RatioMap& ratios, double columnWidth)
{
    return masonryColumnsWithHeights(clips, order, columns, ratios, columnWidth).clips;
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
    // Chaining the seed makes the key depend on the order of the clips. Column breaks are not
    // hashed: [a, b], [c] and [a], [b, c] give the same key.
    for (const auto& column : columns) {
        for (int clip : column)
            seed = qHashMulti(seed, clips[size_t(clip)].identityHash());
    }
    return seed;
}

} // namespace masonry

bool GridLayout::isEmpty() const
{
    return std::all_of(columnsData.begin(), columnsData.end(), [](const auto& c) { return c.empty(); });
}

namespace {
// Stacks each column's cards top to bottom; heightOf(clip, column, row,
// columnWidth) gives the height of the card at that row of that column.
template <typename HeightOf>
GridLayout place(const std::vector<ClipSnapshot>& clips, std::vector<std::vector<int>> columns, double gridWidth,
                 int columnCount, double top, HeightOf heightOf)
{
    using namespace masonry;
    GridLayout layout;
    layout.columns = clampColumns(columnCount);
    layout.columnWidth = columnWidth(gridWidth, layout.columns);
    layout.orderingKey = orderingKey(clips, columns);
    layout.placed.resize(columns.size());
    // Starts at the top padding so that a grid without cards still gets a height, top + 24.
    double bottom = top + kVerticalPadding;
    for (size_t c = 0; c < columns.size(); ++c) {
        const double x = kHorizontalPadding + double(c) * (layout.columnWidth + kSpacing);
        double y = top + kVerticalPadding;
        auto& placed = layout.placed[c];
        placed.reserve(columns[c].size());
        for (size_t row = 0; row < columns[c].size(); ++row) {
            const int clip = columns[c][row];
            const double h = heightOf(clip, c, row, layout.columnWidth);
            placed.push_back({clip, int(c), QRectF(x, y, layout.columnWidth, h)});
            y += h + kSpacing;
        }
        // y already includes the gap after the last card, which is taken off here. Cards of 100
        // and 80 from top 0 leave y at 216, bottom at 204 and a content height of 216.
        if (!columns[c].empty())
            bottom = std::max(bottom, y - kSpacing);
    }
    layout.contentHeight = bottom + kVerticalPadding;
    layout.columnsData = std::move(columns);
    return layout;
}
} // namespace

GridLayout placeColumns(const std::vector<ClipSnapshot>& clips, std::vector<std::vector<int>> columns,
                        const RatioMap& ratios, double gridWidth, int columnCount, bool squareTiles, double top)
{
    return place(clips, std::move(columns), gridWidth, columnCount, top,
                 [&clips, &ratios, squareTiles](int clip, size_t, size_t, double width) {
                     return squareTiles ? width : masonry::cardHeight(clips[size_t(clip)], ratios, width).height;
                 });
}

GridLayout placeMasonry(const std::vector<ClipSnapshot>& clips, masonry::MasonryColumns columns, double gridWidth,
                        int columnCount, double top)
{
    // Kept in a local because the lambda reads it by reference while place runs; the indexing
    // relies on heights having the same shape as clips.
    const auto heights = std::move(columns.heights);
    return place(clips, std::move(columns.clips), gridWidth, columnCount, top,
                 [&heights](int, size_t c, size_t row, double) { return heights[c][row]; });
}

} // namespace kovi::window
