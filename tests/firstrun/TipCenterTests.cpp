#include "firstrun/TipCenter.h"
#include "platform/Defaults.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::firstrun;

namespace {
class TipCenterTest : public ::testing::Test {
protected:
    test::TempRoot root;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    QString path = root.file("config/tips.json");
    std::unique_ptr<TipCenter> make() { return std::make_unique<TipCenter>(path, *defaults); }
};
} // namespace

TEST_F(TipCenterTest, FasterCaptureAfterThreeDonationsAndOnlyOnce)
{
    auto tips = make();
    tips->donate(TipCenter::kSystemCaptureUsed, 2);
    EXPECT_FALSE(tips->isEligible(TipCenter::kFasterCapture));
    tips->donate(TipCenter::kSystemCaptureUsed);
    EXPECT_TRUE(tips->isEligible(TipCenter::kFasterCapture));
    EXPECT_TRUE(tips->beginDisplay(TipCenter::kFasterCapture));

    // Shown once: it does not come back, not after more saves or a restart.
    tips->donate(TipCenter::kSystemCaptureUsed, 5);
    EXPECT_FALSE(tips->isEligible(TipCenter::kFasterCapture));
    EXPECT_FALSE(tips->beginDisplay(TipCenter::kFasterCapture));
    EXPECT_FALSE(make()->isEligible(TipCenter::kFasterCapture));
    EXPECT_EQ(make()->donations(TipCenter::kSystemCaptureUsed), 8);
}

TEST_F(TipCenterTest, ConnectAIFollowsBothRulesWithoutADisplayLimit)
{
    auto tips = make();
    EXPECT_FALSE(tips->isEligible(TipCenter::kConnectAI));
    tips->setParameter(TipCenter::kLibraryIsLarge, true);
    EXPECT_TRUE(tips->isEligible(TipCenter::kConnectAI));
    tips->setParameter(TipCenter::kMcpEnabled, true);
    EXPECT_FALSE(tips->isEligible(TipCenter::kConnectAI));
    tips->setParameter(TipCenter::kMcpEnabled, false);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(tips->beginDisplay(TipCenter::kConnectAI));
    tips->dismiss(TipCenter::kConnectAI);
    EXPECT_FALSE(tips->isEligible(TipCenter::kConnectAI));
    EXPECT_FALSE(make()->isEligible(TipCenter::kConnectAI)) << "a closed tip stays closed";
}

TEST_F(TipCenterTest, TaggingTipStartsEveryLaunchOff)
{
    auto tips = make();
    tips->configure();
    tips->setParameter(TipCenter::kShouldOffer, true);
    EXPECT_TRUE(tips->isEligible(TipCenter::kAdvancedVisualTagging));

    auto relaunched = make();
    relaunched->configure();
    EXPECT_FALSE(relaunched->isEligible(TipCenter::kAdvancedVisualTagging));
    relaunched->setParameter(TipCenter::kShouldOffer, true);
    EXPECT_TRUE(relaunched->beginDisplay(TipCenter::kAdvancedVisualTagging));
    EXPECT_FALSE(relaunched->isEligible(TipCenter::kAdvancedVisualTagging));
}

TEST_F(TipCenterTest, ReanalysisOffersTheTaggingTipOnlyForMediaWithoutADownloadedModel)
{
    auto tips = make();
    tips->configure();
    struct Case { bool note, downloaded, offered; };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, false}, Case{false, false, true}}) {
        tips->reanalysisRequested(c.note, c.downloaded);
        EXPECT_EQ(tips->isEligible(TipCenter::kAdvancedVisualTagging), c.offered) << c.note << c.downloaded;
    }
    EXPECT_TRUE(tips->beginDisplay(TipCenter::kAdvancedVisualTagging));
    tips->reanalysisRequested(false, false); // shown once: not again
    EXPECT_FALSE(tips->isEligible(TipCenter::kAdvancedVisualTagging));
}

TEST_F(TipCenterTest, ResetOnLaunchWipesTheFileAndClearsTheKey)
{
    auto tips = make();
    tips->donate(TipCenter::kSystemCaptureUsed, 3);
    ASSERT_TRUE(tips->beginDisplay(TipCenter::kFasterCapture));
    tips->dismiss(TipCenter::kConnectAI);
    EXPECT_EQ(QFile::permissions(path) & 0x0077, 0) << "the file is private";

    defaults->setValue(storedName(SettingsKey::ResetTipsOnLaunch), true);
    auto relaunched = make();
    relaunched->configure();
    EXPECT_FALSE(defaults->boolValue(storedName(SettingsKey::ResetTipsOnLaunch), true));
    EXPECT_EQ(relaunched->donations(TipCenter::kSystemCaptureUsed), 0);
    relaunched->donate(TipCenter::kSystemCaptureUsed, 3);
    EXPECT_TRUE(relaunched->isEligible(TipCenter::kFasterCapture));
    relaunched->setParameter(TipCenter::kLibraryIsLarge, true);
    EXPECT_TRUE(relaunched->isEligible(TipCenter::kConnectAI));
}

TEST_F(TipCenterTest, UnreadableFileStartsEmpty)
{
    QDir().mkpath(root.file("config"));
    root.write("config/tips.json", "{not json");
    auto tips = make();
    EXPECT_EQ(tips->donations(TipCenter::kSystemCaptureUsed), 0);
    EXPECT_FALSE(tips->isEligible(QStringLiteral("NoSuchTip")));
}
