#pragma once
// When the collection header above the grid counts as scrolled away, and the
// window title that follows: empty while the header is in sight, the
// collection's title once it has scrolled under the grid's top edge.
#include <QString>
#include <optional>

namespace kovi::window {

// The header's bottom edge (in the grid viewport's coordinates) has gone
// within 4 points of the grid's top inset. False when either is not a number.
bool headerScrolledAway(double gridTopInset, double headerMaxY);

struct TitleInputs {
    bool clipShown = false;    // a clip is open and not closing
    bool headerHidden = false; // the collection header has scrolled away
    bool collectionSelected = false;
    std::optional<QString> collectionTitle;
};
// The collection's title verbatim when the header has scrolled away, no clip
// is shown and a titled collection is selected; otherwise the empty string.
QString windowTitleFor(const TitleInputs& in);

} // namespace kovi::window
