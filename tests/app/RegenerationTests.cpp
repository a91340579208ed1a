// "Regenerate all cards" hands every clip of the library to the analysis,
// once each, and reports how many it handed on.
#include "app/SettingsCardRegeneration.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"

#include <QSet>
#include <optional>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

class Regeneration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(persistence.open().ok());
        regeneration.emplace(persistence.mainContext(), [this](const os::ObjectID& id) { handed.append(id); });
    }

    os::ObjectID addClip(store::ClipKind kind)
    {
        auto& ctx = persistence.mainContext();
        auto* clip = ctx.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        clip->setCreatedAt(QDateTime::currentDateTimeUtc());
        clip->setKind(kind);
        EXPECT_TRUE(ctx.save().ok());
        return clip->objectID();
    }

    kovi::test::TempRoot root;
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    store::PersistenceController persistence{{root.path(), {}, {}}, *defaults, clock};
    QList<os::ObjectID> handed;
    std::optional<app::SettingsCardRegeneration> regeneration;
};

TEST_F(Regeneration, AnEmptyLibraryHandsOnNothing)
{
    const auto result = regeneration->regenerateAllCards();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 0);
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(Regeneration, EveryClipIsHandedOnOnce)
{
    const QSet<os::ObjectID> clips{addClip(store::ClipKind::Image), addClip(store::ClipKind::Note),
                                   addClip(store::ClipKind::Link)};
    const auto result = regeneration->regenerateAllCards();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 3);
    EXPECT_EQ(handed.size(), 3);
    EXPECT_EQ(QSet<os::ObjectID>(handed.begin(), handed.end()), clips);
}

} // namespace
