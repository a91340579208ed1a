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

TEST(CollectionHeaderRules, HiddenOnceTheBottomEdgeIsWithinFourPointsOfTheInset)
{
    struct Case { double inset, maxY; bool hidden; };
    const Case cases[] = {
        {0, 120, false}, {0, 4.5, false}, {0, 4, false}, {0, 3.9, true}, {0, -50, true},
        {52, 56, false}, {52, 55.9, true}, {NAN, 10, false}, {0, NAN, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(headerScrolledAway(c.inset, c.maxY), c.hidden) << c.inset << " " << c.maxY;
}

TEST(CollectionHeaderRules, TitleNamesTheCollectionOnlyOnceItsHeaderHasGone)
{
    const auto title = std::optional<QString>(QStringLiteral("Moods"));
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

struct HeaderWindow : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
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
            data = d.get();
            return d;
        };
        services = std::make_unique<WindowServices>(parts);
        model = std::make_unique<LibraryWindowModel>();
        model->setServices(services.get());
        model->setGridGeometry(1000, 800, 0);
    }
    QString uri(int i) const { return data->collectionList[size_t(i)].objectURI; }
};

} // namespace

TEST_F(HeaderWindow, ScrollingTheHeaderAwayNamesTheWindowUntilTheSelectionChanges)
{
    QSignalSpy titles(model.get(), &LibraryWindowModel::windowTitleChanged);
    model->selectCollection(uri(0));
    model->collectionHeaderMoved(80);
    EXPECT_FALSE(model->collectionHeaderHidden());
    EXPECT_EQ(model->windowTitle(), "");

    titles.clear();
    model->collectionHeaderMoved(2);
    EXPECT_TRUE(model->collectionHeaderHidden());
    EXPECT_EQ(model->windowTitle(), "Moods");
    EXPECT_EQ(titles.size(), 1);
    model->collectionHeaderMoved(1); // no change, no signal
    EXPECT_EQ(titles.size(), 1);

    // An open clip takes the title away; the flag is frozen while the grid is zoomed.
    model->openClip(data->clipList[2].objectURI);
    clock.advance(0);
    ASSERT_TRUE(model->gridZoomed());
    EXPECT_EQ(model->windowTitle(), "");
    model->collectionHeaderMoved(300);
    EXPECT_TRUE(model->collectionHeaderHidden());
    model->closeDetail();
    clock.advance(1500);
    EXPECT_EQ(model->windowTitle(), "Moods");

    // Another collection starts with its header in sight.
    model->selectCollection(uri(1));
    EXPECT_FALSE(model->collectionHeaderHidden());
    EXPECT_EQ(model->windowTitle(), "");
    model->collectionHeaderMoved(-20);
    EXPECT_EQ(model->windowTitle(), "Type");
    model->selectCollection(QString()); // All: no title
    model->collectionHeaderMoved(-20);
    EXPECT_EQ(model->windowTitle(), "");
}

TEST_F(HeaderWindow, ChecklistFirstStepShowsEverythingUnfilteredWithTheCoach)
{
    model->selectCollection(uri(0));
    model->setTypeFilter("video");
    model->searchModel()->setSearchText(QStringLiteral("sky"));
    model->openClip(data->clipList[1].objectURI);
    ASSERT_TRUE(model->clipOpen());

    model->startFirstSave();
    EXPECT_EQ(model->selectedCollectionURI(), "");
    EXPECT_EQ(model->typeFilter(), "");
    EXPECT_EQ(model->searchModel()->searchText(), "");
    EXPECT_FALSE(model->clipOpen());
    EXPECT_TRUE(model->firstSaveCoach());
    model->setFirstSaveCoach(false); // "Got it"
    EXPECT_FALSE(model->firstSaveCoach());
}
