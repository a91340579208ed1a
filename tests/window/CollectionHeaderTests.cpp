// The collection header's scrolled-away rule and the window title that
// follows from it, as rules and through the window model.
#include "FakeLibraryData.h"
#include "window/CollectionHeaderRules.h"
#include "window/LibraryWindowModel.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

// The header counts as hidden when maxY less the inset is under 4, and exactly 4 is still in
// sight. With an inset of 52, 56 leaves 4 and is visible, while 55.9 leaves 3.9 and is hidden.
TEST(CollectionHeaderRules, HiddenOnceTheBottomEdgeIsWithinFourPointsOfTheInset)
{
    struct Case { double inset, maxY; bool hidden; };
    // A NaN in either value must give visible, so a position that is not yet a number never hides
    // the header.
    const Case cases[] = {
        {0, 120, false}, {0, 4.5, false}, {0, 4, false}, {0, 3.9, true}, {0, -50, true},
        {52, 56, false}, {52, 55.9, true}, {NAN, 10, false}, {0, NAN, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headerScrolledAway(c.inset, c.maxY), c.hidden) << c.inset << " " << c.maxY;
}

// A title needs everything at once: no clip shown, the header hidden, a collection selected and a
// title present. Each row after the first breaks one of these, and All lacks both collection and
// title.
TEST(CollectionHeaderRules, TitleNamesTheCollectionOnlyOnceItsHeaderHasGone)
{
    const auto title = std::optional<QString>(QStringLiteral("Moods"));
    // The first four fields are handed to windowTitleFor in this order, so the two must be kept in
    // step.
    struct Case { bool clip, hidden, selected; std::optional<QString> title; QString expected; };
    const Case cases[] = {
        {false, true, true, title, "Moods"},
        {false, false, true, title, ""},        // header in sight
        {true, true, true, title, ""},          // a clip is shown
        {false, true, false, std::nullopt, ""}, // All
        {false, true, true, std::nullopt, ""},  // an untitled collection
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowTitleFor({c.clip, c.hidden, c.selected, c.title}), c.expected);
}

namespace {

// A window model over fake data with ten clips and two collections, Moods at index 0 and Type at
// index 1.
struct HeaderWindow : ::testing::Test {
    // The services get plain pointers to the clock and the defaults, so both are declared first
    // and outlive them.
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    // Not owned. It is null until the makeData factory runs, and uri() needs it set.
    FakeLibraryData* data = nullptr;
    std::unique_ptr<WindowServices> services;
    std::unique_ptr<LibraryWindowModel> model;

    void SetUp() override
    {
        WindowServices::Parts parts;
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            for (int i = 0; i < 10; ++i)
                d->clipList.push_back(clip(i));
            for (const char* name : {"Moods", "Type"}) {
                CollectionInfo c;
                c.objectURI = QStringLiteral("x-coredata://S/ClipCollection/") + name;
                c.title = QString::fromLatin1(name);
                d->collectionList.push_back(c);
            }
            // The pointer is kept before ownership leaves with the return, so tests can still
            // reach the lists.
            data = d.get();
            return d;
        };
        services = std::make_unique<WindowServices>(parts);
        model = std::make_unique<LibraryWindowModel>();
        model->setServices(services.get());
        model->grid()->setGridGeometry(1000, 800, 0);
    }
    QString uri(int i) const { return data->collectionList[size_t(i)].objectURI; }
};

} // namespace

TEST_F(HeaderWindow, ScrollingTheHeaderAwayNamesTheWindowUntilTheSelectionChanges)
{
    QSignalSpy titles(model->collections(), &CollectionPane::windowTitleChanged);
    model->collections()->selectCollection(uri(0));
    model->collections()->collectionHeaderMoved(80);
    EXPECT_FALSE(model->collections()->collectionHeaderHidden());
    EXPECT_EQ(model->collections()->windowTitle(), "");

    // Drops signals from the selection, so the count below belongs to the scroll alone.
    titles.clear();
    // 2 is under the 4 point limit, while the 80 before it was well clear.
    model->collections()->collectionHeaderMoved(2);
    EXPECT_TRUE(model->collections()->collectionHeaderHidden());
    EXPECT_EQ(model->collections()->windowTitle(), "Moods");
    EXPECT_EQ(titles.size(), 1);
    model->collections()->collectionHeaderMoved(1); // no change, no signal
    EXPECT_EQ(titles.size(), 1);

    // An open clip takes the title away; the flag is frozen while the grid is zoomed.
    model->navigator()->openClip(data->clipList[2].objectURI);
    // Moves no time but lets work that is already due run, and the zoom is checked only after it.
    clock.advance(0);
    ASSERT_TRUE(model->navigator()->gridZoomed());
    EXPECT_EQ(model->collections()->windowTitle(), "");
    // At 300 the header would be in sight again; the flag staying true shows that the move was
    // ignored.
    model->collections()->collectionHeaderMoved(300);
    EXPECT_TRUE(model->collections()->collectionHeaderHidden());
    model->navigator()->closeDetail();
    // Gives the closing time to finish, after which the title returns from the kept flag without
    // another scroll.
    clock.advance(1500);
    EXPECT_EQ(model->collections()->windowTitle(), "Moods");

    // Another collection starts with its header in sight.
    model->collections()->selectCollection(uri(1));
    EXPECT_FALSE(model->collections()->collectionHeaderHidden());
    EXPECT_EQ(model->collections()->windowTitle(), "");
    model->collections()->collectionHeaderMoved(-20);
    EXPECT_EQ(model->collections()->windowTitle(), "Type");
    model->collections()->selectCollection(QString()); // All: no title
    // The header is reported as gone here too, so the empty title comes from having no collection
    // selected.
    model->collections()->collectionHeaderMoved(-20);
    EXPECT_EQ(model->collections()->windowTitle(), "");
}

TEST_F(HeaderWindow, ChecklistFirstStepShowsEverythingUnfilteredWithTheCoach)
{
    // Sets a collection, a type filter, a search text and an open clip first, so each reset below
    // has something to undo.
    model->collections()->selectCollection(uri(0));
    model->grid()->setTypeFilter("video");
    model->searchModel()->setSearchText(QStringLiteral("sky"));
    model->navigator()->openClip(data->clipList[1].objectURI);
    // Without this check the later one for a closed clip could pass although none had ever opened.
    ASSERT_TRUE(model->navigator()->clipOpen());

    model->imports()->startFirstSave();
    EXPECT_EQ(model->collections()->selectedCollectionURI(), "");
    EXPECT_EQ(model->grid()->typeFilter(), "");
    EXPECT_EQ(model->searchModel()->searchText(), "");
    EXPECT_FALSE(model->navigator()->clipOpen());
    EXPECT_TRUE(model->imports()->firstSaveCoach());
    model->imports()->setFirstSaveCoach(false); // "Got it"
    EXPECT_FALSE(model->imports()->firstSaveCoach());
}
