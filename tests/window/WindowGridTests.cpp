// The grid: what it lays out of the open collection under the kind filter,
// the order the detail steps through, and the empty state it reports.
#include "WindowFixture.h"

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {
using WindowGridTest = WindowFixture;
}

TEST_F(WindowGridTest, LaysOutTheOpenCollectionsClipsOfTheChosenKind)
{
    struct Case {
        const char* collection; // "" = All
        const char* kind;
        QList<int> rows;        // the clips shown, newest first
    };
    const Case cases[] = {
        {"", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"", "video", {0, 3, 6, 9}},
        {"Moods", "", {0, 1, 2, 3, 4, 5}},
        {"Type", "video", {6, 9}},
        {"Type", "note", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.collection) + "/" + c.kind);
        model->collections()->selectCollection(*c.collection ? collectionURI(c.collection) : QString());
        model->grid()->setTypeFilter(QString::fromLatin1(c.kind));
        QStringList expected;
        for (int row : c.rows)
            expected << uri(row);
        EXPECT_EQ(model->grid()->orderedVisibleIDs(), expected);
        EXPECT_EQ(placed(), QSet<QString>(expected.cbegin(), expected.cend()));
        EXPECT_EQ(model->grid()->gridEmpty(), c.rows.isEmpty());
        EXPECT_EQ(model->grid()->cards()->rowCount(), c.rows.size()); // all of them are near the viewport
    }
}

TEST_F(WindowGridTest, CardsFollowTheSelectionAndTheOpenClip)
{
    GridViewportModel& cards = *model->grid()->cards();
    auto role = [&](const QString& clipURI, int role) {
        for (int row = 0; row < cards.rowCount(); ++row) {
            if (cards.uriAt(row) == clipURI)
                return cards.data(cards.index(row), role).toBool();
        }
        ADD_FAILURE() << "no card for " << clipURI.toStdString();
        return false;
    };
    model->selection()->toggle(uri(2));
    EXPECT_TRUE(role(uri(2), GridViewportModel::SelectedRole));
    EXPECT_FALSE(role(uri(3), GridViewportModel::SelectedRole));

    // The open clip's card gives way to the detail, and so does the one paged to.
    model->navigator()->openDetail(uri(1));
    EXPECT_TRUE(role(uri(1), GridViewportModel::HiddenRole));
    model->navigator()->pageDetail(1);
    EXPECT_TRUE(role(uri(2), GridViewportModel::HiddenRole));
    model->navigator()->closeDetail();
    clock.advance(1500);
    EXPECT_FALSE(role(uri(1), GridViewportModel::HiddenRole));
    EXPECT_FALSE(role(uri(2), GridViewportModel::HiddenRole));
    EXPECT_TRUE(role(uri(2), GridViewportModel::SelectedRole));
}

// A list read again that shows nothing new (recognised text came) takes the
// place of the grid's own without a new layout: the grid then answers with
// the new values and holds no second list. A list that is not the same clips
// in the same order is not taken.
TEST_F(WindowGridTest, TakesARefreshedListInPlaceOfItsOwn)
{
    WindowGrid& grid = *model->grid();
    int layouts = 0;
    QObject::connect(&grid, &WindowGrid::layoutChanged, [&] { ++layouts; });
    const QStringList order = grid.orderedVisibleIDs();

    std::vector<ClipSnapshot> refreshed = data->clipList;
    refreshed[2].ocrText = QStringLiteral("recognised");
    data->refreshClips(refreshed);
    EXPECT_EQ(layouts, 0);
    EXPECT_EQ(grid.orderedVisibleIDs(), order);
    ASSERT_EQ(grid.clips().size(), refreshed.size());
    EXPECT_EQ(grid.clips()[2].ocrText, QStringLiteral("recognised"));
    EXPECT_EQ(grid.laidOutClips(), &grid.clips()) << "the cards read the list taken";
    EXPECT_EQ(grid.clipByURI(uri(2))->ocrText, QStringLiteral("recognised"));

    std::vector<ClipSnapshot> reordered = data->clipList;
    std::swap(reordered.front(), reordered.back());
    reordered[3].ocrText = QStringLiteral("not taken");
    data->refreshClips(reordered);
    EXPECT_FALSE(grid.clips()[3].ocrText == QStringLiteral("not taken"));
    EXPECT_EQ(grid.orderedVisibleIDs(), order);
}
