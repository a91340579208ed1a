// The detail navigator: a note's flight carries its title and text, paging
// stays within the sequence the detail opened with, and Quick Look pages
// only through the visible clips whose files are here.
#include "WindowFixture.h"
#include "support/TempRoot.h"

#include <QImage>
#include <QSignalSpy>

using namespace kovi;
using namespace kovi::window;
using namespace kovi::window::test;

namespace {
using DetailNavigatorTest = WindowFixture;
}

TEST_F(DetailNavigatorTest, ANotesFlightCarriesItsTitleAndText)
{
    DetailNavigator& navigator = *model->navigator();
    navigator.openClip(uri(4));
    ASSERT_TRUE(navigator.heroVisible());
    EXPECT_TRUE(navigator.heroIsNote());
    EXPECT_EQ(navigator.heroTitle(), QStringLiteral("Shopping"));
    EXPECT_EQ(navigator.heroNoteText(), QStringLiteral("- [ ] milk"));
    clock.advance(0);
    clock.advance(1500);
    EXPECT_FALSE(navigator.heroVisible());
    EXPECT_TRUE(navigator.heroTitle().isEmpty()); // nothing in flight
}

namespace {
struct HeldWorkTest : WindowFixture {
    std::optional<bool> resultsHeld; // what the window last told the analyses
    void adjust(WindowServices::Parts& parts) override
    {
        parts.holdBackgroundResults = [this](bool held) { resultsHeld = held; };
    }
};
} // namespace

// The library's lists are held from a flight's start until it has landed,
// on the way to the detail and back, and never at rest; the analyses'
// results also for the fades that end a flight.
TEST_F(HeldWorkTest, TheListsAndResultsAreHeldWhileAFlightIsUnderWay)
{
    DetailNavigator& navigator = *model->navigator();
    const auto land = [&] {
        clock.advance(0);
        clock.advance(1500);
        ASSERT_FALSE(navigator.heroVisible());
        EXPECT_FALSE(data->held);
        EXPECT_EQ(resultsHeld, true) << "the fades go on";
        clock.advance(LibraryWindowModel::kMotionSettleMs);
        EXPECT_EQ(resultsHeld, false);
    };
    // From the press on a card: a press most often begins the click that opens it.
    model->cardPressed(true);
    EXPECT_EQ(resultsHeld, true);
    EXPECT_FALSE(data->held) << "the lists wait for a flight only";
    model->cardPressed(false);
    EXPECT_EQ(resultsHeld, true);
    clock.advance(LibraryWindowModel::kMotionSettleMs);
    EXPECT_EQ(resultsHeld, false) << "let go without a flight";

    for (int row : {2, 4}) { // a picture, a note
        SCOPED_TRACE(row);
        EXPECT_FALSE(data->held);
        model->cardPressed(true);
        model->cardPressed(false); // released, then clicked
        navigator.openClip(uri(row));
        ASSERT_TRUE(navigator.heroVisible());
        EXPECT_TRUE(data->held) << "on the way to the detail";
        EXPECT_EQ(resultsHeld, true);
        land();
        navigator.closeDetail();
        ASSERT_TRUE(navigator.heroVisible());
        EXPECT_TRUE(data->held) << "on the way back";
        EXPECT_EQ(resultsHeld, true);
        land();
    }
}

TEST_F(DetailNavigatorTest, PagingStaysWithinTheSequenceTheDetailOpenedWith)
{
    DetailNavigator& navigator = *model->navigator();
    model->grid()->setTypeFilter(QStringLiteral("video"));
    navigator.openDetail(uri(3));
    EXPECT_EQ(navigator.detailSequence(), (QStringList{uri(0), uri(3), uri(6), uri(9)}));
    EXPECT_EQ(navigator.detailChrome()->index(), 2);

    // A filter changed behind the detail does not change its sequence.
    model->grid()->setTypeFilter(QString());
    struct Step { int step; int row; int index; };
    for (const Step s : {Step{1, 6, 3}, Step{1, 9, 4}, Step{1, 9, 4} /* the end */, Step{-1, 6, 3}}) {
        navigator.pageDetail(s.step);
        EXPECT_EQ(navigator.detailChrome()->currentClipID(), uri(s.row));
        EXPECT_EQ(navigator.detailChrome()->index(), s.index);
    }
    EXPECT_EQ(navigator.openClipURI(), uri(3)); // the clip it was opened on
}

namespace {
struct QuickLookTest : WindowFixture {
    kovi::test::TempRoot root;
    void adjust(WindowServices::Parts& parts) override
    {
        auto make = parts.makeData;
        parts.makeData = [this, make] {
            auto d = make();
            auto* fake = static_cast<FakeLibraryData*>(d.get());
            fake->root = root.path();
            // Files are here for clips 1, 2 and 7; clip 4 is a note.
            for (int row : {1, 2, 7}) {
                const QString name = QStringLiteral("clip-%1.png").arg(row);
                QImage image(4, 4, QImage::Format_RGB32);
                image.fill(Qt::red);
                image.save(root.file(name));
                fake->clipList[size_t(row)].fileName = name;
            }
            return d;
        };
    }
};
} // namespace

TEST_F(QuickLookTest, PagesThroughTheVisibleClipsWhoseFilesAreHere)
{
    DetailNavigator& navigator = *model->navigator();
    EXPECT_FALSE(navigator.canQuickLook(uri(4))); // a note
    EXPECT_FALSE(navigator.canQuickLook(uri(3))); // no file
    QSignalSpy changes(&navigator, &DetailNavigator::quickLookChanged);
    navigator.quickLook(uri(1));
    EXPECT_EQ(navigator.quickLookURI(), uri(1));
    EXPECT_EQ(navigator.quickLookItem().value("position").toInt(), 2);
    EXPECT_EQ(navigator.quickLookItem().value("total").toInt(), 12);
    navigator.pageQuickLook(1);
    EXPECT_EQ(navigator.quickLookURI(), uri(2));
    navigator.pageQuickLook(1); // over 3 to 6, which have no files
    EXPECT_EQ(navigator.quickLookURI(), uri(7));
    navigator.pageQuickLook(1); // nothing after it
    EXPECT_EQ(navigator.quickLookURI(), uri(7));
    EXPECT_EQ(changes.count(), 3);

    // Space closes it again; with nothing under the pointer it takes the one selected card.
    EXPECT_TRUE(navigator.quickLookFromKey());
    EXPECT_TRUE(navigator.quickLookURI().isEmpty());
    model->selection()->toggle(uri(2));
    EXPECT_TRUE(navigator.quickLookFromKey());
    EXPECT_EQ(navigator.quickLookURI(), uri(2));
    navigator.closeQuickLook();
    model->selection()->toggle(uri(7)); // two selected: nothing to choose
    EXPECT_FALSE(navigator.quickLookFromKey());
}

// Clips saved or deleted while the detail is open change its sequence and
// its "n / total" at once, and the shown clip keeps its place.
TEST_F(DetailNavigatorTest, TheSequenceFollowsClipsThatComeAndGoWhileADetailIsOpen)
{
    DetailNavigator& navigator = *model->navigator();
    const auto uri = [](int row) { return clip(row).objectURI; };
    data->changeClips({clip(5)});
    navigator.openDetail(uri(5));
    DetailChrome& chrome = *navigator.detailChrome();
    ASSERT_EQ(chrome.index(), 1);
    ASSERT_EQ(chrome.total(), 1);
    QSignalSpy told(&navigator, &DetailNavigator::detailChanged);

    data->changeClips({clip(2), clip(5), clip(8)}); // a newer and an older clip arrive
    EXPECT_EQ(navigator.detailSequence(), (QStringList{uri(2), uri(5), uri(8)}));
    EXPECT_EQ(chrome.index(), 2);
    EXPECT_EQ(chrome.total(), 3);
    EXPECT_GE(told.count(), 1) << "the detail's bindings re-read the sequence";
    navigator.pageDetail(1);
    EXPECT_EQ(chrome.currentClipID(), uri(8));
    EXPECT_EQ(chrome.index(), 3);

    data->changeClips({clip(5), clip(8)}); // the newer one is deleted elsewhere
    EXPECT_EQ(chrome.index(), 2);
    EXPECT_EQ(chrome.total(), 2);
    navigator.closeDetail();
    clock.advance(1500);
    data->changeClips({clip(8)});
    EXPECT_TRUE(navigator.detailSequence().isEmpty()) << "no detail, no sequence";
}
