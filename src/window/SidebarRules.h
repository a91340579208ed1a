#pragma once
// The rules of the collections sidebar, on plain values: the flat list of
// rows (main collections, each followed by its sub-collections when
// expanded), badge counts, which drops a row takes, where a reordered row
// lands and the colour of the next new collection.
#include "ClipSnapshot.h"
#include "LibraryData.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace kovi::window {

struct SidebarRow {
    int collection = -1; // index into the collections list
    bool isChild = false;
    bool hasChildren = false;
    bool isExpanded = false;
};

// Main collections in order, each followed by its children (already in
// sortIndex order) when its URI is in `expanded`.
std::vector<SidebarRow> sidebarRows(const std::vector<CollectionInfo>& collections, const QSet<QString>& expanded);

// Badge counts by collection URI: a main collection with children counts the
// distinct clips of itself and its children; any other its own clips.
QHash<QString, int> badgeCounts(const std::vector<ClipSnapshot>& clips, const std::vector<CollectionInfo>& collections);

// The count as shown, in the current locale.
QString formattedCount(int count);

// What is dragged and where it is dropped.
enum class DragKind { Collection, Card, Other };
enum class DropTarget { AllRow, Heading, MainRow, SmartRow, ChildRow, Chip };
// Whether the target takes the drag (and highlights while it hovers).
bool acceptsDrop(DropTarget target, DragKind drag);

// Where a drag over a sidebar row would land. A collection dragged from
// another row reorders when it is between rows (the edge bands of a row) and
// nests when it is on a row that takes it; a row that cannot take it is all
// edge, so its upper half places before it and its lower half after it.
// Cards, and collections not listed as rows (chips), only land on a row.
enum class DropPlacement { None, Before, Onto, After };
struct DropPosition {
    DropPlacement placement = DropPlacement::None;
    int insertIndex = -1; // the destination of a reorder (Before/After), else -1
};
// The share of a row's height, at its top and its bottom, that counts as
// between rows.
inline constexpr double kReorderBand = 0.25;
DropPosition dropPosition(DropTarget row, DragKind drag, bool dragIsListedRow, int rowIndex, double y, double rowHeight);

// The main collection a reordered row is placed before: the first main row
// at or after the destination that is not the moved one; nothing means
// after all main collections. `rowURIs` and `parents` describe the listed rows.
struct ReorderMove {
    QString moved;
    std::optional<QString> anchor;
};
std::optional<ReorderMove> reorderMove(const QStringList& rowURIs, const QStringList& rowParents, int from, int to);

// The colour of the next new collection, from the number of collections (all levels).
QString newCollectionColor(int collectionCount);

} // namespace kovi::window
