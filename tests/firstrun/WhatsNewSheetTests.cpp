#include "firstrun/WhatsNewSheet.h"
#include "platform/Defaults.h"
#include "platform/Events.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::firstrun;
using Mode = WhatsNewSheet::Mode;

namespace {
ReleaseNote note(const QString& version)
{
    return {version, "May", {}, {},
            {{"sparkles", "Try the AI tab", "", {ReleasePlatforms::mac}, ReleaseAction::tab("ai")},
             {"globe", "Read more", "", {ReleasePlatforms::mac}, ReleaseAction::link(QUrl("https://kovi.example/1"))},
             {"magnifyingglass", "Plain", "", {ReleasePlatforms::mac}, std::nullopt}}};
}

class WhatsNewTest : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;
    bool historyRequested = false;
    QList<ReleaseNote> catalogue{note("1.0"), note("1.1")};

    std::unique_ptr<WhatsNewSheet> windowSheet(const QString& version)
    {
        auto sheet = std::make_unique<WhatsNewSheet>(*defaults, version, catalogue);
        sheet->followHistoryRequests(events, [this] { return std::exchange(historyRequested, false); });
        return sheet;
    }
    void requestHistory()
    {
        historyRequested = true;
        emit events.openWhatsNew();
    }
};
} // namespace

TEST_F(WhatsNewTest, AnUpdateOpensTheNewNotesOnceAndContinueRecordsTheVersion)
{
    defaults->setValue(storedName(SettingsKey::HasOnboarded), true);
    defaults->setValue(storedName(SettingsKey::WhatsNewLastSeenVersion), "1.0");
    auto sheet = windowSheet("1.1");
    sheet->windowAppeared();
    ASSERT_EQ(sheet->mode(), Mode::update);
    ASSERT_EQ(sheet->shownNotes().size(), 1);
    EXPECT_EQ(sheet->shownNotes().first().version, "1.1");
    EXPECT_EQ(sheet->closeTitle(), "Continue");
    sheet->close();
    EXPECT_EQ(defaults->stringValue(storedName(SettingsKey::WhatsNewLastSeenVersion)), "1.1");

    auto next = windowSheet("1.1");
    next->windowAppeared();
    EXPECT_FALSE(next->isOpen());
}

TEST_F(WhatsNewTest, NothingOpensBeforeOnboardingOrWithNothingNew)
{
    auto sheet = windowSheet("1.1");
    sheet->windowAppeared();
    EXPECT_FALSE(sheet->isOpen());
    defaults->setValue(storedName(SettingsKey::HasOnboarded), true);
    defaults->setValue(storedName(SettingsKey::WhatsNewLastSeenVersion), "1.1");
    sheet->windowAppeared();
    EXPECT_FALSE(sheet->isOpen());
}

TEST_F(WhatsNewTest, TheMenuCommandShowsTheHistoryAndClosingRecordsNothing)
{
    defaults->setValue(storedName(SettingsKey::HasOnboarded), true);
    defaults->setValue(storedName(SettingsKey::WhatsNewLastSeenVersion), "0.9");
    auto sheet = windowSheet("1.1");

    // No window on screen: the request waits for the next one.
    requestHistory();
    EXPECT_FALSE(sheet->isOpen());
    sheet->windowAppeared();
    EXPECT_EQ(sheet->mode(), Mode::history);
    EXPECT_FALSE(historyRequested);
    EXPECT_EQ(sheet->notes().size(), 2);
    EXPECT_EQ(sheet->closeTitle(), "Done");
    sheet->close();
    EXPECT_EQ(defaults->stringValue(storedName(SettingsKey::WhatsNewLastSeenVersion)), "0.9");

    // With the update sheet open, the command replaces it by the history.
    sheet->windowAppeared();
    ASSERT_EQ(sheet->mode(), Mode::update);
    requestHistory();
    EXPECT_EQ(sheet->mode(), Mode::history);
    EXPECT_FALSE(historyRequested);
}

TEST_F(WhatsNewTest, HistoryOlderThanEveryNoteIsEmpty)
{
    WhatsNewSheet sheet(*defaults, "0.5", catalogue);
    sheet.showHistory();
    EXPECT_TRUE(sheet.isOpen());
    EXPECT_TRUE(sheet.notes().isEmpty());
}

TEST_F(WhatsNewTest, TryItHandsTheActionOverAndKeepsTheSheetOpen)
{
    WhatsNewSheet sheet(*defaults, "1.1", catalogue);
    sheet.showHistory();
    QSignalSpy actions(&sheet, &WhatsNewSheet::actionRequested);
    sheet.tryItem(0, 0);
    sheet.tryItem(0, 1);
    sheet.tryItem(0, 2); // no action
    sheet.tryItem(5, 0);
    ASSERT_EQ(actions.count(), 2);
    EXPECT_EQ(actions.at(0), (QVariantList{"settingsTab", "ai"}));
    EXPECT_EQ(actions.at(1), (QVariantList{"url", "https://kovi.example/1"}));
    EXPECT_TRUE(sheet.isOpen());
}

// This build's own catalogue and version: the first start after an update
// from an earlier version shows the new notes by itself.
TEST(WhatsNewBuild, TheFirstStartAfterAnUpdateShowsThisVersionsNotes)
{
    auto defaults = Defaults::inMemory();
    defaults->setValue(storedName(SettingsKey::HasOnboarded), true);
    defaults->setValue(storedName(SettingsKey::WhatsNewLastSeenVersion), "0.0.1");
    WhatsNewSheet sheet(*defaults, currentVersion());
    sheet.windowAppeared();
    ASSERT_EQ(sheet.mode(), Mode::update);
    ASSERT_FALSE(sheet.shownNotes().isEmpty());
    EXPECT_EQ(sheet.shownNotes().first().version, currentVersion());
}
