/*
 * Checks the rules behind the sidebar, the collection menus, the delete dialog and the card menu
 * as plain functions: each test passes in small lists or counts and compares the returned value.
 * The helpers build collections from short names under one URI prefix, so a child's parent URI
 * equals uriOf() of its parent's name and the functions can link the two. The tests share no state
 * and can run in any order. Most of the drag and drop rules are written as tables, where a new
 * case is a new line.
 */
#include "FakeLibraryData.h"
#include "window/CardActionsModel.h"
#include "window/CollectionDeletion.h"
#include "window/CollectionMenus.h"
#include "window/SidebarRules.h"

#include <gtest/gtest.h>

using namespace kovi::window;
using kovi::window::test::clip;

namespace {

// The name serves as both title and end of the URI, so names must be unique within a test. An
// empty parent leaves the parent URI empty, which marks a main collection.
CollectionInfo collection(const QString& name, const QString& parent = {}, bool smart = false)
{
    CollectionInfo c;
    c.objectURI = QStringLiteral("x-coredata://S/ClipCollection/") + name;
    c.title = name;
    c.parentURI = parent.isEmpty() ? QString() : QStringLiteral("x-coredata://S/ClipCollection/") + parent;
    c.smart = smart;
    return c;
}

QString uriOf(const QString& name) { return QStringLiteral("x-coredata://S/ClipCollection/") + name; }

// Dividers become a dash, so a comparison of the lists also fixes where the dividers stand.
QStringList texts(const QList<MenuItem>& items)
{
    QStringList out;
    for (const auto& m : items)
        out << (m.isDivider() ? QStringLiteral("—") : m.text);
    return out;
}

// The number of children is stated by the caller and not worked out from a list, so a parent must
// be given its count by hand. The values are filled in by position and depend on the field order
// of MenuCollection.
MenuCollection menuOf(const QString& name, const QString& parent = {}, bool smart = false, int children = 0)
{
    return {uriOf(name), name, smart, parent.isEmpty() ? QString() : uriOf(parent), children};
}

} // namespace

TEST(SidebarRows, ChildrenFollowTheirParentOnlyWhenExpanded)
{
    // B stands between A and its children here, so the expanded order below can only come from
    // grouping by parent, not from the order of the list.
    const std::vector<CollectionInfo> list{collection("A"), collection("B"), collection("A1", "A"), collection("A2", "A")};
    auto rows = sidebarRows(list, {});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].hasChildren);
    EXPECT_FALSE(rows[1].hasChildren);

    rows = sidebarRows(list, {uriOf("A")});
    QStringList order;
    // The row holds an index into the list, not a row number: the second row shown is A1, which is
    // list[2].
    for (const auto& r : rows)
        order << *list[size_t(r.collection)].title + (r.isChild ? "*" : "");
    EXPECT_EQ(order, (QStringList{"A", "A1*", "A2*", "B"}));
}

TEST(SidebarRows, BadgesCountAParentsClipsOnceWithItsChildren)
{
    const std::vector<CollectionInfo> list{collection("A"), collection("A1", "A"), collection("B"), collection("S", {}, true)};
    std::vector<ClipSnapshot> clips{clip(1), clip(2), clip(3)};
    clips[0].collectionURIs = {uriOf("A"), uriOf("A1")}; // in the parent and its child: counts once
    clips[1].collectionURIs = {uriOf("A1")};
    clips[2].collectionURIs = {uriOf("S")};
    const auto counts = badgeCounts(clips, list);
    // The first clip is in A and A1, the second only in A1. Adding up the memberships would give 1
    // + 2 = 3; counting different clips gives 2.
    EXPECT_EQ(counts.value(uriOf("A")), 2);
    EXPECT_EQ(counts.value(uriOf("A1")), 2);
    // value() also returns 0 for a key that is not there, so this holds whether or not an empty
    // collection gets an entry.
    EXPECT_EQ(counts.value(uriOf("B")), 0);
    EXPECT_EQ(counts.value(uriOf("S")), 1);
}

TEST(SidebarDrops, EveryTargetAgainstEveryDrag)
{
    struct Row { DropTarget target; bool collection, card, other; };
    const Row table[] = {
        {DropTarget::AllRow, true, false, false},
        {DropTarget::Heading, true, false, false},
        {DropTarget::MainRow, true, true, false},
        {DropTarget::SmartRow, false, true, false},
        {DropTarget::ChildRow, false, true, false},
        {DropTarget::Chip, false, true, false},
    };
    for (const Row& r : table) {
        EXPECT_EQ(acceptsDrop(r.target, DragKind::Collection), r.collection) << int(r.target);
        EXPECT_EQ(acceptsDrop(r.target, DragKind::Card), r.card) << int(r.target);
        EXPECT_EQ(acceptsDrop(r.target, DragKind::Other), r.other) << int(r.target);
    }
}

TEST(SidebarReorder, AnchorIsTheNextOtherMainRow)
{
    // Rows: A, A1 (child of A), B, C.
    const QStringList uris{"A", "A1", "B", "C"};
    // Parents match uris by index, and an empty string marks a main row.
    const QStringList parents{"", "A", "", ""};
    // The destination is a gap between rows, children included and counted before the moved row is
    // taken out, so four rows have gaps 0 to 4. The anchor is the main collection to land before,
    // or nothing for last place. From 0 to 1 the gap lies before A1; A1 is a child, so the search
    // goes on to B.
    struct Case { int from, to; std::optional<QString> anchor; };
    const Case cases[] = {
        {3, 0, QStringLiteral("A")},  // C before A
        {0, 1, QStringLiteral("B")},  // A past its child lands before B
        {1, 0, QStringLiteral("A")},  // a child dragged to the top becomes a main collection before A
        {0, 4, std::nullopt},         // after the last row: last
        {2, 9, std::nullopt},         // destination clamped
        {2, 2, QStringLiteral("C")},  // onto itself: the next main row
    };
    for (const Case& c : cases) {
        const auto move = reorderMove(uris, parents, c.from, c.to);
        ASSERT_TRUE(move.has_value());
        EXPECT_EQ(move->moved, uris[c.from]);
        EXPECT_EQ(move->anchor, c.anchor) << c.from << "→" << c.to;
    }
    // Only the destination is clamped. A source outside the list names no collection, so there is
    // no move at all.
    EXPECT_FALSE(reorderMove(uris, parents, 7, 0).has_value());
    EXPECT_FALSE(reorderMove(uris, parents, -1, 0).has_value());
}

TEST(SidebarDropPosition, EdgesReorderAndTheMiddleNests)
{
    // Rows 30 high; the row under the pointer is row 2.
    using P = DropPlacement;
    // Here listed tells whether the dragged collection is itself a row of the list. The insert
    // index is a gap: 2 is above row 2, 3 is below it, and -1 goes with placements that do not
    // reorder.
    struct Case {
        DropTarget row;
        DragKind drag;
        bool listed;
        double y;
        P placement;
        int insertIndex;
    };
    // A main row's edges are a quarter of its height each: 30 / 4 = 7.5, so Before ends just under
    // 7.5 and After begins at 22.5. Rows that cannot nest a collection split at 15. A value
    // exactly on a boundary belongs to the lower zone.
    const Case cases[] = {
        // A listed collection over a main row: edges reorder, the middle nests.
        {DropTarget::MainRow, DragKind::Collection, true, 0, P::Before, 2},
        {DropTarget::MainRow, DragKind::Collection, true, 7.4, P::Before, 2},
        {DropTarget::MainRow, DragKind::Collection, true, 7.5, P::Onto, -1},
        {DropTarget::MainRow, DragKind::Collection, true, 22.4, P::Onto, -1},
        {DropTarget::MainRow, DragKind::Collection, true, 22.5, P::After, 3},
        {DropTarget::MainRow, DragKind::Collection, true, 29.9, P::After, 3},
        // Rows that cannot take a collection are all edge: halves.
        {DropTarget::ChildRow, DragKind::Collection, true, 14.9, P::Before, 2},
        {DropTarget::ChildRow, DragKind::Collection, true, 15, P::After, 3},
        {DropTarget::SmartRow, DragKind::Collection, true, 12, P::Before, 2},
        {DropTarget::SmartRow, DragKind::Collection, true, 20, P::After, 3},
        // A chip's collection (not a listed row) only nests, and only where it may.
        {DropTarget::MainRow, DragKind::Collection, false, 2, P::Onto, -1},
        {DropTarget::ChildRow, DragKind::Collection, false, 2, P::None, -1},
        // Cards land on any row, edges included; other drags nowhere.
        {DropTarget::MainRow, DragKind::Card, false, 1, P::Onto, -1},
        {DropTarget::ChildRow, DragKind::Card, false, 29, P::Onto, -1},
        {DropTarget::SmartRow, DragKind::Card, false, 15, P::Onto, -1},
        {DropTarget::MainRow, DragKind::Other, false, 15, P::None, -1},
    };
    for (const Case& c : cases) {
        const DropPosition at = dropPosition(c.row, c.drag, c.listed, 2, c.y, 30);
        EXPECT_EQ(at.placement, c.placement) << int(c.row) << " " << int(c.drag) << " y=" << c.y;
        EXPECT_EQ(at.insertIndex, c.insertIndex) << int(c.row) << " " << int(c.drag) << " y=" << c.y;
    }
    // A row without height takes no reorder.
    EXPECT_EQ(dropPosition(DropTarget::MainRow, DragKind::Collection, true, 0, 0, 0).placement, P::Onto);
}

TEST(SidebarPalette, NewCollectionsCycleThroughTheEightColours)
{
    EXPECT_EQ(newCollectionColor(0), "#FF3B30");
    // Index 3 is the fourth colour. With eight in the palette, index 8 wraps round to the first
    // again.
    EXPECT_EQ(newCollectionColor(3), "#34C759");
    EXPECT_EQ(newCollectionColor(8), "#FF3B30");
}

TEST(CollectionMenus, RowMenusFollowTheShapeOfTheTree)
{
    // The list holds main collections only. A's child is known just from its count of 1, which is
    // enough to block moving and to change the delete text.
    const QList<MenuCollection> top{menuOf("A", {}, false, 1), menuOf("B"), menuOf("S", {}, true)};
    // A main collection with a child: disabled move submenu, delete with subs.
    const auto a = collectionRowMenu(top[0], top);
    EXPECT_EQ(texts(a), (QStringList{"Edit Collection…", "New Sub-collection…", "Copy Link", "Move to Collection",
                                     "Delete Collection & Subs"}));
    // The entry at index 3 is the move submenu. For a parent it stays visible but disabled, and
    // the help text gives the reason.
    EXPECT_FALSE(a[3].enabled);
    EXPECT_EQ(a[3].help, "Move its subcollections out first");
    // A smart collection: no sub-collections, no moving.
    EXPECT_EQ(texts(collectionRowMenu(top[2], top)), (QStringList{"Edit Collection…", "Copy Link", "Delete Collection"}));
    // A child: Top Level first, then every normal main collection but its parent.
    const auto child = moveToCollectionMenu(menuOf("A1", "A"), top);
    ASSERT_TRUE(child.has_value());
    // A is left out as the present parent and S because it is smart, so B is the only collection
    // left below the divider.
    EXPECT_EQ(texts(child->children), (QStringList{"Top Level", "—", "B"}));
    EXPECT_EQ(child->help, "Move this collection");
    // The only main collection has nowhere to go.
    EXPECT_FALSE(moveToCollectionMenu(menuOf("B"), {menuOf("B")}).has_value());
    EXPECT_EQ(texts(chipMenu(menuOf("A1", "A"), top)),
              (QStringList{"Edit Collection…", "Copy Link", "Move to Collection", "Delete Collection"}));
}

TEST(CollectionMenus, HeaderMenuHasDownloadAndItsBusyForm)
{
    const QList<MenuCollection> top{menuOf("A"), menuOf("B")};
    EXPECT_EQ(texts(collectionActionsMenu(top[0], top, false)),
              (QStringList{"Move to Collection", "Copy Link", "New Sub-collection…", "Edit Collection…", "Download", "—",
                           "Delete Collection…"}));
    const auto busy = collectionActionsMenu(top[0], top, true);
    // Index 4 is the place of Download in the idle menu above. The busy form takes over that place
    // instead of adding an entry.
    EXPECT_EQ(busy[4].text, "Preparing…");
    EXPECT_FALSE(busy[4].enabled);
}

TEST(CollectionDeletion, TextsAndButtonsFollowTheCounts)
{
    // The counts are sub-collections first, then items. Without items there is nothing to choose
    // between, so a single delete button stands beside Cancel.
    auto plain = deletionDialog(QStringLiteral("Trips"), 0, 0);
    EXPECT_EQ(plain.title, "Delete \"Trips\"?");
    EXPECT_EQ(plain.message, "Delete Collection Only keeps every item in your library; just the collection goes away.");
    ASSERT_EQ(plain.buttons.size(), 2);
    EXPECT_EQ(plain.buttons[0].text, "Delete Collection");
    EXPECT_EQ(plain.buttons[0].role, DeletionButton::Role::Destructive);
    EXPECT_EQ(plain.buttons[1].role, DeletionButton::Role::Cancel);

    // A missing title is replaced by the word "collection". With items there are two ways to
    // delete, and only the second button takes the 5 items along.
    auto full = deletionDialog(std::nullopt, 2, 5);
    EXPECT_EQ(full.title, "Delete \"collection\" and its 2 sub-collections?");
    EXPECT_TRUE(full.message.startsWith("Sub-collections are deleted with it."));
    ASSERT_EQ(full.buttons.size(), 3);
    EXPECT_EQ(full.buttons[0].text, "Delete Collection Only");
    EXPECT_EQ(full.buttons[1].text, "Delete Collection and 5 Items");
    EXPECT_EQ(full.buttons[1].action, DeletionButton::Action::DeleteWithItems);
    EXPECT_EQ(deletionDialog(QStringLiteral("X"), 1, 1).buttons[1].text, "Delete Collection and 1 Item");

    // No count leaves out the part about items, while a count of 3 adds it.
    EXPECT_EQ(deletionToast(QStringLiteral("Trips"), std::nullopt), "Deleted \"Trips\"");
    EXPECT_EQ(deletionToast(std::nullopt, 3), "Deleted \"collection\" and 3 items");
}

TEST(CardMenu, MembershipAndRemoveLabels)
{
    // The numbers are how many of the chosen cards are in the collection and how many are chosen.
    // All of them give a checkmark, none gives no symbol, and a part gives a minus with the count
    // in the label.
    EXPECT_EQ(CardActionsModel::membershipLabel("A", 2, 2), std::make_pair(QString("A"), QString("checkmark")));
    EXPECT_EQ(CardActionsModel::membershipLabel("A", 0, 2), std::make_pair(QString("A"), QString()));
    EXPECT_EQ(CardActionsModel::membershipLabel("A", 1, 2), std::make_pair(QString("A (1 of 2)"), QString("minus")));
    // A parent title goes in front, parted by the angle sign. The count appears only for a part of
    // the cards: 1 of 3 shows it, 1 of 1 and 3 of 3 do not.
    EXPECT_EQ(CardActionsModel::removeRowTitle("Japan", QString("Trips"), 1, 1), "Trips \u203A Japan");
    EXPECT_EQ(CardActionsModel::removeRowTitle("Moods", std::nullopt, 1, 3), "Moods (1 of 3)");
    EXPECT_EQ(CardActionsModel::removeRowTitle("Moods", std::nullopt, 3, 3), "Moods");
}
