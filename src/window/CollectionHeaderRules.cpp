#include "CollectionHeaderRules.h"

namespace kovi::window {

bool headerScrolledAway(double gridTopInset, double headerMaxY)
{
    // A comparison with NaN is false, which keeps the header "in sight".
    return gridTopInset + 4 > headerMaxY;
}

QString windowTitleFor(const TitleInputs& in)
{
    if (in.clipShown || !in.headerHidden || !in.collectionSelected || !in.collectionTitle)
        return {};
    return *in.collectionTitle;
}

} // namespace kovi::window
