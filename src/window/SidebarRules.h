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
