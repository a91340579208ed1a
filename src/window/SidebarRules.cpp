/*
 * Works out the sidebar's rows, badges and drop rules from the values passed in, keeping no state
 * between calls. Collections come as a flat list in which a non-empty parent uri marks a child.
 * For drops, acceptsDrop() says whether a target takes a kind of drag, dropPosition() builds on it
 * to choose a place on a row, and reorderMove() turns an insert index into a neighbour to move
 * before.
 */
#include "SidebarRules.h"

#include "collections/CollectionColors.h"

#include <QLocale>

namespace kovi::window {

std::vector<SidebarRow> sidebarRows(const std::vector<CollectionInfo>& collections, const QSet<QString>& expanded)
{
    // Holds indices in list order, so children appear under their parent in the order of the flat
    // list.
    QHash<QString, std::vector<int>> children;
    for (int i = 0; i < int(collections.size()); ++i) {
        if (!collections[size_t(i)].parentURI.isEmpty())
            children[collections[size_t(i)].parentURI].push_back(i);
    }
    std::vector<SidebarRow> rows;
    rows.reserve(collections.size());
    for (int i = 0; i < int(collections.size()); ++i) {
        const CollectionInfo& c = collections[size_t(i)];
        if (!c.parentURI.isEmpty())
            continue;
        const auto it = children.constFind(c.objectURI);
        const bool hasChildren = it != children.constEnd() && !it->empty();
        const bool open = expanded.contains(c.objectURI);
        rows.push_back({i, false, hasChildren, open});
        // Two levels are listed: a child row is never opened further.
        if (hasChildren && open) {
            for (int child : *it)
                rows.push_back({child, true, false, false});
        }
    }
    return rows;
}

QHash<QString, int> badgeCounts(const std::vector<ClipSnapshot>& clips, const std::vector<CollectionInfo>& collections)
{
    QHash<QString, QString> parentOf;
    QSet<QString> parents;
    for (const auto& c : collections) {
        if (!c.parentURI.isEmpty()) {
            parentOf.insert(c.objectURI, c.parentURI);
            parents.insert(c.parentURI);
        }
    }
    QHash<QString, int> counts;
    counts.reserve(qsizetype(collections.size()));
    for (const auto& c : collections)
        counts.insert(c.objectURI, 0);
    // A set, so a clip filed in a parent and two of its children adds one to the parent's badge,
    // not three.
    QSet<QString> touchedParents;
    for (const ClipSnapshot& clip : clips) {
        touchedParents.clear();
        for (const QString& uri : clip.collectionURIs) {
            const auto it = counts.find(uri);
            if (it == counts.end())
                continue;
            if (!parents.contains(uri))
                ++*it;
            if (parents.contains(uri))
                touchedParents.insert(uri);
            const auto parent = parentOf.constFind(uri);
            if (parent != parentOf.constEnd())
                touchedParents.insert(*parent);
        }
        for (const QString& p : std::as_const(touchedParents)) {
            // A child may name a parent that is not listed; find() avoids adding a count for it.
            const auto it = counts.find(p);
            if (it != counts.end())
                ++*it;
        }
    }
    return counts;
}

QString formattedCount(int count) { return QLocale().toString(count); }

bool acceptsDrop(DropTarget target, DragKind drag)
{
    switch (target) {
    case DropTarget::AllRow:
    case DropTarget::Heading:
        return drag == DragKind::Collection;
    case DropTarget::MainRow:
        return drag == DragKind::Collection || drag == DragKind::Card;
    case DropTarget::SmartRow:
    case DropTarget::ChildRow:
    case DropTarget::Chip:
        return drag == DragKind::Card;
    }
    return false;
}

DropPosition dropPosition(DropTarget row, DragKind drag, bool dragIsListedRow, int rowIndex, double y, double rowHeight)
{
    const bool onto = acceptsDrop(row, drag);
    const bool reorders = drag == DragKind::Collection && dragIsListedRow && rowIndex >= 0 && rowHeight > 0;
    if (!reorders)
        return onto ? DropPosition{DropPlacement::Onto, -1} : DropPosition{};
    // A row that takes no nesting is split in half: at height 30, y 14 means before and y 15 means
    // after, leaving no middle for Onto.
    const double band = onto ? rowHeight * kReorderBand : rowHeight / 2;
    if (y < band)
        return {DropPlacement::Before, rowIndex};
    if (y >= rowHeight - band)
        return {DropPlacement::After, rowIndex + 1};
    return {DropPlacement::Onto, -1};
}

std::optional<ReorderMove> reorderMove(const QStringList& rowURIs, const QStringList& rowParents, int from, int to)
{
    if (from < 0 || from >= rowURIs.size())
        return std::nullopt;
    const QString moved = rowURIs[from];
    const int start = std::clamp(to, 0, int(rowURIs.size()));
    // Child rows cannot be anchors. With rows A, a1, B, where a1 is A's child, moving A to 1 skips
    // a1 and gives B.
    for (int i = start; i < rowURIs.size(); ++i) {
        if (rowParents.value(i).isEmpty() && rowURIs[i] != moved)
            return ReorderMove{moved, rowURIs[i]};
    }
    return ReorderMove{moved, std::nullopt};
}

QString newCollectionColor(int collectionCount)
{
    const QStringList& palette = collections::collectionColorPalette();
    // The remainder starts the palette again when it runs out: with 8 colours, 10 collections give
    // index 2.
    return palette[std::max(collectionCount, 0) % palette.size()];
}

} // namespace kovi::window
