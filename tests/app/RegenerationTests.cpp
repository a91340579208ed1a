// "Regenerate all cards" hands every clip of the library to the analysis,
// once each, reports how many it handed on, and tells when their analyses
// have all ended.
#include "app/SettingsCardRegeneration.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <optional>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

template <typename Pred>
bool waitUntil(Pred done)
{
    QDeadlineTimer deadline(10'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Clips are active from the moment they are handed on until finished.
class ActiveClips final : public analysis::AnalysisProgress {
public:
    bool begin(const os::ObjectID& id, os::Context&) override
    {
        active.insert(id);
        Q_EMIT changed();
        return true;
    }
    void setPhase(const os::ObjectID&, analysis::AnalysisPhase) override {}
    void finish(const os::ObjectID& id) override
    {
        active.remove(id);
        Q_EMIT changed();
    }
    QSet<os::ObjectID> activeIDs() const override { return active; }
    int batchTotal() const override { return int(active.size()); }
    QSet<os::ObjectID> active;
};

class Regeneration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(persistence.open().ok());
        regeneration.emplace(
            persistence.mainContext(),
            [this](const os::ObjectID& id) {
                handed.append(id);
                if (beginsAnalysis)
                    progress.begin(id, persistence.mainContext());
            },
            progress);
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
    ActiveClips progress;
    bool beginsAnalysis = true;
    int ended = 0;
    std::optional<app::SettingsCardRegeneration> regeneration;
};

TEST_F(Regeneration, AnEmptyLibraryHandsOnNothing)
{
    const auto result = regeneration->regenerateAllCards([this] { ++ended; });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 0);
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(Regeneration, EveryClipIsHandedOnOnce)
{
    const QSet<os::ObjectID> clips{addClip(store::ClipKind::Image), addClip(store::ClipKind::Note),
                                   addClip(store::ClipKind::Link)};
    const auto result = regeneration->regenerateAllCards([this] { ++ended; });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), 3);
    EXPECT_EQ(handed.size(), 3);
    EXPECT_EQ(QSet<os::ObjectID>(handed.begin(), handed.end()), clips);
}

// The run ends when the last of its clips leaves the analysis, once; a clip
// of another run still in analysis does not hold it.
TEST_F(Regeneration, TheRunEndsOnceNoneOfItsClipsIsInAnalysis)
{
    const os::ObjectID first = addClip(store::ClipKind::Image);
    const os::ObjectID second = addClip(store::ClipKind::Link);
    const os::ObjectID other(nullptr, QUuid::createUuid()); // a clip saved meanwhile
    progress.active.insert(other);
    ASSERT_TRUE(regeneration->regenerateAllCards([this] { ++ended; }).ok());
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0);
    progress.finish(first);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0) << "one clip is still in analysis";
    progress.finish(second);
    EXPECT_TRUE(waitUntil([&] { return ended == 1; }));
    progress.finish(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);

    // Clips that never enter the analysis (no file to read) end the run at once.
    beginsAnalysis = false;
    ASSERT_TRUE(regeneration->regenerateAllCards([this] { ++ended; }).ok());
    EXPECT_TRUE(waitUntil([&] { return ended == 2; }));
}

} // namespace
