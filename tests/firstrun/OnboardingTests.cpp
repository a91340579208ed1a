/*
 * Checks the walk through the two onboarding pages and what it leaves in the settings. The current
 * page is kept in the settings, so the tests both read what a step stored and store values of
 * their own to see which page comes of them. Going on from the last page, or skipping, ends the
 * onboarding by recording the version and then the flag that it was done.
 */
#include "firstrun/Onboarding.h"
#include "firstrun/ReleaseNotes.h"
#include "firstrun/SetupProgress.h"
#include "platform/Defaults.h"
#include "platform/Events.h"

#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::firstrun;

namespace {
// The members are built in this order, and each one uses those above it, so the order has to stay.
class OnboardingTest : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;
    SetupProgress progress{*defaults, events};
    Onboarding onboarding{*defaults, progress, QStringLiteral("1.4")};
};
} // namespace

TEST_F(OnboardingTest, WelcomeThenExtensionPage)
{
    EXPECT_EQ(onboarding.page(), Onboarding::welcome);
    EXPECT_FALSE(onboarding.canGoBack());
    EXPECT_EQ(onboarding.skipTitle(), "Skip");
    EXPECT_EQ(onboarding.primaryTitle(), "Get started");
    EXPECT_EQ(onboarding.pageIndicatorLabel(), "Page 1 of 2");
    onboarding.goBack();
    EXPECT_EQ(onboarding.page(), Onboarding::welcome);

    onboarding.advance();
    EXPECT_EQ(onboarding.page(), Onboarding::extensionSetup);
    // The stored value is not the page's position: the second page is stored as 3.
    EXPECT_EQ(defaults->intValue(storedName(SettingsKey::OnboardingPage)), 3) << "the page is stored as its raw value";
    EXPECT_TRUE(onboarding.canGoBack());
    EXPECT_EQ(onboarding.skipTitle(), "Later");
    EXPECT_EQ(onboarding.primaryTitle(), "Continue");
    EXPECT_EQ(onboarding.pageIndicatorLabel(), "Page 2 of 2");

    // The last page's button reads Done once the connected flag and a pairing token are stored and
    // the change is announced.
    defaults->setValue(storedName(SettingsKey::ExtensionConnected), true);
    defaults->setValue("capturePairingToken", QStringLiteral("t"));
    emit events.setupProgressDidChange();
    EXPECT_EQ(onboarding.primaryTitle(), "Done");

    onboarding.goBack();
    EXPECT_EQ(onboarding.page(), Onboarding::welcome);
    // The fallback of -1 tells a stored 0 from a missing value.
    EXPECT_EQ(defaults->intValue(storedName(SettingsKey::OnboardingPage), -1), 0);
}

TEST_F(OnboardingTest, ResumesOnTheStoredPageAndReadsOtherValuesAsWelcome)
{
    defaults->setValue(storedName(SettingsKey::OnboardingPage), 3);
    EXPECT_EQ(Onboarding(*defaults, progress, "1").page(), Onboarding::extensionSetup);
    for (int stored : {1, 2, -3, 99}) {
        defaults->setValue(storedName(SettingsKey::OnboardingPage), stored);
        // The same object follows each stored value, so the page is read from the settings and not
        // kept from before.
        EXPECT_EQ(onboarding.page(), Onboarding::welcome) << stored;
    }
    // A 2 counts as the welcome page, so one step leads to 3.
    defaults->setValue(storedName(SettingsKey::OnboardingPage), 2);
    onboarding.advance();
    EXPECT_EQ(defaults->intValue(storedName(SettingsKey::OnboardingPage)), 3);
}

TEST_F(OnboardingTest, EndingRecordsTheVersionBeforeTheFlag)
{
    QStringList order;
    QObject::connect(defaults.get(), &Defaults::changed, [&](const QString& key) { order << key; });
    onboarding.advance();
    onboarding.advance(); // past the last page
    EXPECT_TRUE(defaults->boolValue(storedName(SettingsKey::HasOnboarded)));
    EXPECT_EQ(defaults->stringValue(storedName(SettingsKey::WhatsNewLastSeenVersion)), "1.4");
    // The first entry is the page change of the first step and is dropped. Written the other way
    // round, an interruption between the two would leave the onboarding done with no version seen.
    EXPECT_EQ(order.mid(1),
              (QStringList{storedName(SettingsKey::WhatsNewLastSeenVersion), storedName(SettingsKey::HasOnboarded)}));
    // What's New then has nothing pending for this version.
    EXPECT_TRUE(pendingReleaseNotes(*defaults, "1.4", releaseNotesCatalogue()).isEmpty());
}

TEST_F(OnboardingTest, SkipEndsAtOnceFromTheWelcomePage)
{
    onboarding.finish();
    EXPECT_TRUE(defaults->boolValue(storedName(SettingsKey::HasOnboarded)));
    EXPECT_EQ(defaults->stringValue(storedName(SettingsKey::WhatsNewLastSeenVersion)), "1.4");
    EXPECT_EQ(onboarding.page(), Onboarding::welcome);
}
