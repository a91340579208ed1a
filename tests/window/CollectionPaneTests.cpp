// The collection pane: choosing a collection closes the open detail and
// narrows the grid, and the window's title follows the open clip.
#include "WindowFixture.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {
using CollectionPaneTest = WindowFixture;
}

TEST_F(CollectionPaneTest, ChoosingACollectionClosesTheDetailAndNarrowsTheGrid)
{
    CollectionPane& pane = *model->collections();
    QSignalSpy selected(&pane, &CollectionPane::selectedCollectionChanged);
    model->navigator()->openDetail(uri(1));
    pane.selectCollection(collectionURI("Type"));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_FALSE(model->navigator()->clipOpen());
    clock.advance(0);
    clock.advance(1500);
    EXPECT_FALSE(model->navigator()->hasOpenClip());
    EXPECT_EQ(model->grid()->orderedVisibleIDs().size(), 6);
    EXPECT_FALSE(placed().contains(uri(1)));
    pane.selectCollection(collectionURI("Type")); // already open
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(pane.selectedCollectionTitle(), QStringLiteral("Type"));
    pane.selectCollection(QString());
    EXPECT_EQ(pane.selectedCollectionTitle(), std::nullopt);
    EXPECT_EQ(placed().size(), 12);
}

TEST_F(CollectionPaneTest, TheTitleIsToldWhenAClipOpensAndCloses)
{
    CollectionPane& pane = *model->collections();
    pane.selectCollection(collectionURI("Moods"));
    pane.collectionHeaderMoved(-10); // the header went under the toolbar
    ASSERT_TRUE(pane.collectionHeaderHidden());
    const QString titled = pane.windowTitle();
    EXPECT_EQ(titled, QStringLiteral("Moods"));
    QSignalSpy titles(&pane, &CollectionPane::windowTitleChanged);
    model->navigator()->openDetail(uri(2));
    EXPECT_GE(titles.count(), 1);
    EXPECT_NE(pane.windowTitle(), titled);
    model->navigator()->closeDetail();
    clock.advance(0);
    clock.advance(1500);
    EXPECT_EQ(pane.windowTitle(), titled);
}

// The sidebar's rows are an item model: new counts change the rows in
// place, a new arrangement of collections replaces them.
TEST_F(CollectionPaneTest, SidebarRowsChangeInPlaceUntilTheCollectionsChange)
{
    QAbstractItemModel& rows = *model->collections()->sidebar()->rows();
    ASSERT_EQ(rows.rowCount(), 2);
    auto entry = [&](int row) { return rows.data(rows.index(row, 0), rows.roleNames().key("rowEntry")).toMap(); };
    EXPECT_EQ(entry(0).value("title"), QStringLiteral("Moods"));
    EXPECT_EQ(entry(0).value("badge"), QStringLiteral("0"));

    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    std::vector<ClipSnapshot> clips = data->clipList;
    clips[0].collectionURIs = {collectionURI("Moods")};
    clips[1].collectionURIs = {collectionURI("Moods")};
    data->changeClips(clips);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(entry(0).value("badge"), QStringLiteral("2"));

    // A new collection is a row of its own; the others stay the rows they were.
    const QPersistentModelIndex moods(rows.index(0, 0));
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    CollectionInfo added;
    added.objectURI = collectionURI("Arches");
    added.title = QStringLiteral("Arches");
    data->collectionList.insert(data->collectionList.begin(), added);
    emit data->collectionsChanged();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserts.count(), 1);
    EXPECT_EQ(inserts.first().at(1).toInt(), 0);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.data(rows.index(0, 0), rows.roleNames().key("uri")), collectionURI("Arches"));
    EXPECT_EQ(moods.row(), 1);
}
