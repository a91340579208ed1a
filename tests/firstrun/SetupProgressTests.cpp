#include "firstrun/SetupProgress.h"
#include "platform/Defaults.h"
#include "platform/Events.h"

#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::firstrun;
using Step = SetupProgress::Step;

namespace {
class SetupProgressTest : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    Events events;

    std::unique_ptr<SetupProgress> make() { return std::make_unique<SetupProgress>(*defaults, events); }
    void ping() { defaults->setValue(SettingsKey::ExtensionConnected, true); emit events.setupProgressDidChange(); }
    void pair(const QString& token = QStringLiteral("vexel-ext-0123")) { defaults->setValue("capturePairingToken", token); emit events.setupProgressDidChange(); }
    void revoke() { defaults->remove("capturePairingToken"); emit events.setupProgressDidChange(); }
};
} // namespace

TEST_F(SetupProgressTest, FreshInstallAndTheExtensionStepNeedsPingAndPairing)
{
    auto progress = make();
    EXPECT_EQ(progress->doneCount(), 0);
    EXPECT_FALSE(progress->finished());
    EXPECT_TRUE(progress->showsChecklist());

    ping();
    EXPECT_TRUE(progress->extensionEnabled());
    EXPECT_FALSE(progress->isDone(Step::extensionEnabled));
    pair();
    EXPECT_TRUE(progress->isDone(Step::extensionEnabled));
    EXPECT_TRUE(progress->isDone(QStringLiteral("extensionEnabled")));
    EXPECT_FALSE(progress->isDone(QStringLiteral("somethingElse")));
    EXPECT_EQ(progress->doneCount(), 1);
}

TEST_F(SetupProgressTest, CountsStepsAndFinishesOnceAllAreDone)
{
    auto progress = make();
    progress->markFirstItemSaved();
    EXPECT_EQ(progress->doneCount(), 1);
    ping();
    pair();
    EXPECT_EQ(progress->doneCount(), 2);
    EXPECT_FALSE(progress->finished());
    progress->markAIModelChosen();
    EXPECT_TRUE(progress->finished());
    EXPECT_FALSE(progress->showsChecklist());
    EXPECT_TRUE(defaults->boolValue("setup.finished"));

    // Finished never reverts, not even when the pairing goes.
    revoke();
    EXPECT_FALSE(progress->extensionPaired());
    EXPECT_FALSE(progress->isDone(Step::extensionEnabled));
    EXPECT_TRUE(progress->finished());
    EXPECT_TRUE(make()->finished());
}

TEST_F(SetupProgressTest, RevokingBeforeTheEndReopensTheStep)
{
    auto progress = make();
    progress->markFirstItemSaved();
    progress->markAIModelChosen();
    ping();
    revoke();
    EXPECT_FALSE(progress->finished());
    pair(QString());
    EXPECT_TRUE(progress->extensionPaired()) << "any string counts, the empty one too";
    EXPECT_TRUE(progress->finished());
}

TEST_F(SetupProgressTest, TheFirstItemMarkRunsOnceTheAIMarkEveryTime)
{
    auto progress = make();
    progress->markFirstItemSaved();
    progress->markAIModelChosen();
    defaults->remove("setup.firstItem");
    defaults->remove("setup.aiModel");
    progress->markFirstItemSaved();
    progress->markAIModelChosen();
    EXPECT_FALSE(defaults->contains("setup.firstItem")) << "a second first-item mark writes nothing";
    EXPECT_TRUE(defaults->boolValue("setup.aiModel"));
}

TEST_F(SetupProgressTest, CollapseAndDismissSurviveARestart)
{
    auto progress = make();
    progress->setCollapsed(true);
    progress->dismiss();
    EXPECT_TRUE(progress->dismissed());
    EXPECT_FALSE(progress->finished());
    EXPECT_FALSE(progress->showsChecklist());
    EXPECT_EQ(progress->doneCount(), 0);

    auto again = make();
    EXPECT_TRUE(again->collapsed());
    EXPECT_TRUE(again->dismissed());
}

TEST_F(SetupProgressTest, StartUpWithEverythingDoneFinishesDuringCreation)
{
    defaults->setValue("setup.firstItem", true);
    defaults->setValue("setup.aiModel", true);
    defaults->setValue(storedName(SettingsKey::ExtensionConnected), true);
    defaults->setValue("capturePairingToken", QStringLiteral("t"));
    auto progress = make();
    EXPECT_TRUE(progress->finished());
    EXPECT_TRUE(defaults->boolValue("setup.finished"));
}

TEST(SetupProgressSteps, RawValues)
{
    for (Step step : {Step::firstItem, Step::extensionEnabled, Step::aiModel})
        EXPECT_EQ(SetupProgress::stepFromRawValue(SetupProgress::rawValue(step)), step);
    EXPECT_FALSE(SetupProgress::stepFromRawValue(QStringLiteral("aimodel")));
}

// A build that cannot offer the extension (no store page configured) does
// not hold the set-up open on it: the other two steps finish it.
TEST_F(SetupProgressTest, AStepThisBuildCannotOfferIsNotRequired)
{
    SetupProgress progress(*defaults, events, false);
    EXPECT_EQ(progress.stepCount(), 2);
    progress.markFirstItemSaved();
    EXPECT_EQ(progress.doneCount(), 1);
    EXPECT_FALSE(progress.finished());
    progress.markAIModelChosen();
    EXPECT_EQ(progress.doneCount(), 2);
    EXPECT_TRUE(progress.finished());
    EXPECT_FALSE(progress.showsChecklist());

    // Pairing an extension anyway counts for nothing more.
    SetupProgress other(*defaults, events, false);
    ping();
    pair();
    EXPECT_EQ(other.doneCount(), 2);
}
