#pragma once
// The grid's column maths and card placement: a masonry (each card as tall as
// its image's ratio makes it, appended to the currently shortest column) or
// square tiles dealt round-robin. Pure computations over clip snapshots and
// the aspect-ratio map; no image is decoded for layout.
#include "ClipSnapshot.h"

#include <QHash>
#include <QRectF>
#include <vector>

namespace kovi::window {

using RatioMap = QHash<QString, double>; // object URI → height ÷ width

namespace masonry {
inline constexpr double kHorizontalPadding = 16;
inline constexpr double kVerticalPadding = 12;
inline constexpr double kSpacing = 12;
inline constexpr double kMinCardHeight = 80;
inline constexpr double kDefaultRatio = 0.75;
inline constexpr double kMaxRatio = 2.0;
inline constexpr int kMinColumns = 2;
inline constexpr int kMaxColumns = 8;

int clampColumns(int wanted);
// max((max(W − 32, 0) − (n − 1) × 12) ÷ n, 1)
double columnWidth(double gridWidth, int columns);
// 0.42 + min(characters ÷ 520, 0.28): characters of title plus note.
double noteRatio(const ClipSnapshot& note);

struct CardHeight {
    double height = 0;
    double ratio = 0;
};
// Notes by their text; other clips by their cached ratio capped at 2.0
// (0.75 without one); never lower than 80.
CardHeight cardHeight(const ClipSnapshot& clip, const RatioMap& ratios, double columnWidth);

// The columns' clips and their cards' heights, same shape. Dealing a clip
// needs its height, so the heights are kept for placement instead of being
// looked up again.
struct MasonryColumns {
    std::vector<std::vector<int>> clips;
    std::vector<std::vector<double>> heights;
};

// Each clip (by position in order) into the shortest column, the leftmost on
// a tie; fewer than 2 columns give one column.
MasonryColumns masonryColumnsWithHeights(const std::vector<ClipSnapshot>& clips, const std::vector<int>& order,
                                         int columns, const RatioMap& ratios, double columnWidth);
std::vector<std::vector<int>> masonryColumns(const std::vector<ClipSnapshot>& clips, const std::vector<int>& order,
                                             int columns, const RatioMap& ratios, double columnWidth);
// Clip number i into column i mod n.
std::vector<std::vector<int>> roundRobinColumns(const std::vector<int>& order, int columns);
// One hash over the clips' URI hashes, column by column, top to bottom.
size_t orderingKey(const std::vector<ClipSnapshot>& clips, const std::vector<std::vector<int>>& columns);
} // namespace masonry

// One laid-out card: which clip and where, in grid-content coordinates.
struct CardPlacement {
    int clip = -1; // position in the fetched clips
    int column = 0;
    QRectF rect;
};

// The whole arrangement: columns, each card's rectangle (per column, top to
// bottom) and the content height.
struct GridLayout {
    int columns = 0;
    double columnWidth = 0;
    std::vector<std::vector<int>> columnsData;       // clip positions per column
    std::vector<std::vector<CardPlacement>> placed;  // same shape, with rectangles
    double contentHeight = 0;
    size_t orderingKey = 0;
    bool isEmpty() const;
};

// Places the columns: padding 16 at the sides and 12 at top and bottom,
// spacing 12; top is where the grid content starts (below the header).
GridLayout placeColumns(const std::vector<ClipSnapshot>& clips, std::vector<std::vector<int>> columns,
                        const RatioMap& ratios, double gridWidth, int columnCount, bool squareTiles, double top = 0);
// Places masonry columns with the heights they were dealt with; those must be
// worked out for columnWidth(gridWidth, clampColumns(columnCount)).
GridLayout placeMasonry(const std::vector<ClipSnapshot>& clips, masonry::MasonryColumns columns, double gridWidth,
                        int columnCount, double top = 0);

} // namespace kovi::window
