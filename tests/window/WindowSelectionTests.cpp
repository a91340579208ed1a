// The selection: the marquee over the laid-out cards, and what a dragged
// card carries.
#include "WindowFixture.h"

#include <QSignalSpy>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {
using WindowSelectionTest = WindowFixture;
}

TEST_F(WindowSelectionTest, TheMarqueeSelectsTheCardsItTouchesAndAddsToTheSelectionWithAModifier)
{
    WindowSelection& selection = *model->selection();
    QSignalSpy changes(&selection, &WindowSelection::selectionChanged);
    // The placement is dereferenced at once, so card 0 must already be laid out when the test
    // starts.
    const CardPlacement first = *model->grid()->cards()->placementOf(uri(0));
    const QRectF card = first.rect;

    // Too short a drag selects nothing yet.
    selection.marqueeChanged(card.left() + 2, card.top() + 2, card.left() + 3, card.top() + 3, false);
    // Both points lie on the card, so it is only the one-unit travel on each axis that keeps the
    // card unselected.
    EXPECT_FALSE(selection.marqueeActive());
    EXPECT_EQ(changes.count(), 0);

    // The drag ends at the card's centre: touching a card is enough, it need not be enclosed. The
    // selection is checked before marqueeEnded(), so it must follow the drag live.
    selection.marqueeChanged(card.left() + 2, card.top() + 2, card.center().x(), card.center().y(), false);
    EXPECT_TRUE(selection.marqueeActive());
    EXPECT_EQ(selection.uris(), QSet<QString>{uri(0)});
    selection.marqueeEnded();
    EXPECT_FALSE(selection.marqueeActive());

    // Another card, with Shift: the first stays selected.
    const QRectF other = model->grid()->cards()->placementOf(uri(1))->rect;
    // The last argument stands for the modifier; uri(0) has to survive both this drag and its end.
    selection.marqueeChanged(other.left() + 1, other.top() + 1, other.center().x(), other.center().y(), true);
    selection.marqueeEnded();
    EXPECT_EQ(selection.uris(), (QSet<QString>{uri(0), uri(1)}));
    EXPECT_EQ(selection.count(), 2);
    selection.clear();
    EXPECT_EQ(selection.count(), 0);
}

TEST_F(WindowSelectionTest, ADraggedCardCarriesTheSelectionOnlyWhenItIsSelected)
{
    WindowSelection& selection = *model->selection();
    selection.toggle(uri(2));
    selection.toggle(uri(5));
    const QString selectedID = data->clipList[2].id;
    const QString otherID = data->clipList[7].id;
    // The lookup takes a clip ID but returns object URIs. Both lists are sorted because the order
    // of the carried cards is not part of what is tested.
    QStringList carried = selection.draggedClipURIs(selectedID);
    carried.sort();
    QStringList both{uri(2), uri(5)};
    both.sort();
    EXPECT_EQ(carried, both);
    // Row 7 is not selected, so it travels alone and rows 2 and 5 stay behind.
    EXPECT_EQ(selection.draggedClipURIs(otherID), QStringList{uri(7)});
    EXPECT_TRUE(selection.draggedClipURIs(QStringLiteral("no such card")).isEmpty());

    selection.setDraggingClipID(selectedID);
    // Taking the ID also clears it, so one drag can be consumed only once.
    EXPECT_EQ(selection.takeDraggingClipID(), selectedID);
    EXPECT_TRUE(selection.draggingClipID().isEmpty());
}

// Cards deleted with their collection (or anywhere else) leave the
// selection: the selection bar never counts cards that are gone.
TEST_F(WindowSelectionTest, ClipsThatLeaveTheLibraryLeaveTheSelection)
{
    WindowSelection& selection = *model->selection();
    // Built from clip(row), not data->clipList, so row numbers keep their meaning after the list
    // shrinks.
    const auto uri = [](int row) { return clip(row).objectURI; };
    for (int row : {1, 2, 3, 7})
        selection.toggle(uri(row));
    ASSERT_EQ(selection.count(), 4);
    // Created after the four toggles, so it counts only signals caused by library changes.
    QSignalSpy changes(&selection, &WindowSelection::selectionChanged);

    std::vector<ClipSnapshot> kept;
    for (const ClipSnapshot& c : data->clipList)
        if (c.objectURI != uri(1) && c.objectURI != uri(2) && c.objectURI != uri(3))
            kept.push_back(c);
    data->changeClips(kept);
    EXPECT_EQ(selection.uris(), QSet<QString>{uri(7)});
    EXPECT_EQ(selection.count(), 1);
    // Three selected clips vanish in one change, yet one signal is expected, not three.
    EXPECT_EQ(changes.count(), 1) << "the selection bar is told";

    data->changeClips(kept); // the same clips again: nothing to tell
    EXPECT_EQ(changes.count(), 1);
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const ClipSnapshot& c) { return c.objectURI == uri(7); }),
               kept.end());
    data->changeClips(kept);
    EXPECT_EQ(selection.count(), 0);
}
