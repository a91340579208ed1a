// The sweep's apply on its own: how many re-tags start, which clips are
// skipped, what happens when an original cannot be made local, and which
// duplicate survives.
#include "SyncFixture.h"
#include "sync/SweepApplier.h"

namespace kovi::sync::test {
namespace {

// The hooks capture the fixture and read its fields when they are called, so a test may change
// modelInstalled or analysing after make() and the next sweep sees it.
class SweepApplierTest : public SyncStoreTest {
protected:
    void SetUp() override
    {
        SyncStoreTest::SetUp();
        transfer.root = root.path();
        hooks.retagModelInstalled = [this] { return modelInstalled; };
        hooks.isAnalysing = [this](const os::ObjectID& id) { return analysing.contains(id); };
        hooks.reanalyze = [this](const os::ObjectID& id) { reanalysed << id; };
    }
    void TearDown() override
    {
        // The applier was built on the store's context and the defaults, so it has to go before
        // the base class takes them down.
        applier.reset();
        SyncStoreTest::TearDown();
    }
    // Called by the tests after they have set the hooks they need, since the hooks are handed over
    // here.
    void make() { applier = std::make_unique<SweepApplier>(ctx(), *defaults, transfer, hooks); }

    // Applies the plan and waits for its steps and the re-tag look-ups.
    void apply(const SweepPlan& plan, qsizetype expectedReanalyses)
    {
        // The done callback alone is not enough, as re-tag look-ups can finish after it.
        // expectedReanalyses is a running total, because reanalysed is not cleared between sweeps.
        bool done = false;
        applier->apply(plan, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done && reanalysed.size() >= expectedReanalyses; }));
    }

    FakeTransfer transfer;
    std::optional<kovi::test::TempRoot> cloud;
    SweepApplier::Hooks hooks;
    std::unique_ptr<SweepApplier> applier;
    bool modelInstalled = true;
    QSet<os::ObjectID> analysing;
    QList<os::ObjectID> reanalysed;
};

TEST_F(SweepApplierTest, StartsAtMostFourRetagsPerSweepAndSkipsClipsAlreadyStartedOrBeingAnalysed)
{
    SweepPlan plan;
    QList<store::Clip*> clips;
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("c%1.png").arg(i);
        image(name, 4, 4);
        clips << newClip(name, name);
        plan.retagCandidates << *clips.last()->id();
        // The pending list holds ids as upper-case text without braces, while the candidates are
        // plain ids.
        plan.retagPending << clips.last()->id()->toString(QUuid::WithoutBraces).toUpper();
    }
    save();
    // The second clip is busy. It must not use up one of the four starts, so the sweep goes on to
    // the fifth clip: 0, 2, 3 and 4.
    analysing.insert(clips[1]->objectID());
    make();

    apply(plan, 4);
    // The look-ups run in parallel: the order of the re-analyses is free.
    const auto ids = [](const QList<os::ObjectID>& list) { return QSet<os::ObjectID>(list.begin(), list.end()); };
    EXPECT_EQ(ids(reanalysed), (QSet<os::ObjectID>{clips[0]->objectID(), clips[2]->objectID(), clips[3]->objectID(),
                                                  clips[4]->objectID()}));
    // All seven are stored, not just those started, so the remaining ones are not forgotten.
    EXPECT_EQ(defaults->stringList(QStringLiteral("retagPendingClipIDs")).size(), 7);

    analysing.clear();
    // The plan is the same one. Clips 0, 2, 3 and 4 are skipped as already started, which leaves
    // 1, 5 and 6, and the total rises from four to seven.
    apply(plan, 7);
    EXPECT_EQ(ids(reanalysed.mid(4)), (QSet<os::ObjectID>{clips[1]->objectID(), clips[5]->objectID(),
                                                          clips[6]->objectID()}));
}

TEST_F(SweepApplierTest, ARetagWhoseOriginalCannotBeFetchedIsTriedAgainNextSweep)
{
    // No file is written for this clip and the transfer has no cloud folder yet, so the original
    // can be found nowhere.
    store::Clip* clip = newClip(QStringLiteral("far"), QStringLiteral("far.png"));
    save();
    SweepPlan plan;
    plan.retagCandidates << *clip->id();
    make();

    apply(plan, 0);
    // Expecting zero re-analyses waits for nothing but the callback, so the failed look-up is
    // awaited here. Its id has to leave the dispatched set, or the next sweep would skip the clip
    // as already started.
    ASSERT_TRUE(waitUntil([&] { return applier->dispatchedRetagIDs().isEmpty(); }));
    EXPECT_TRUE(reanalysed.isEmpty());

    // The original arrives on the target: the next sweep downloads it and re-tags.
    cloud.emplace();
    transfer.cloudFolder = cloud->path();
    // image() creates the file under the storage root. Moving it away leaves the cloud folder with
    // the only copy, so the re-tag depends on a download.
    QFile::rename(image(QStringLiteral("far.png"), 4, 4), cloud->file(QStringLiteral("far.png")));
    apply(plan, 1);
    EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("far.png"))));
}

TEST_F(SweepApplierTest, WithoutAnInstalledModelNothingIsRetaggedButThePendingListIsStored)
{
    modelInstalled = false;
    store::Clip* clip = newClip(QStringLiteral("a"), QStringLiteral("a.png"));
    image(QStringLiteral("a.png"), 4, 4);
    save();
    SweepPlan plan;
    plan.retagCandidates << *clip->id();
    plan.retagPending << QStringLiteral("PENDING");
    make();
    apply(plan, 0);
    EXPECT_TRUE(applier->dispatchedRetagIDs().isEmpty());
    EXPECT_EQ(defaults->stringList(QStringLiteral("retagPendingClipIDs")), QStringList{QStringLiteral("PENDING")});
}

TEST_F(SweepApplierTest, TheOldestDuplicateSurvivesAndTiesGoToTheSmallerRecordName)
{
    store::Tag* a = newTag(QStringLiteral("a"));
    store::Tag* b = newTag(QStringLiteral("b"));
    store::Tag* undated = newTag(QStringLiteral("c"));
    undated->setCreatedAt(std::nullopt);
    save();
    hooks.recordName = [&](const os::ObjectID& id) -> std::optional<QString> {
        // A gets the larger name, so that where A wins it must be by its date and not by its name.
        return id == a->objectID() ? QStringLiteral("tag-zzz") : QStringLiteral("tag-aaa");
    };
    make();

    // The undated tag comes first in the list and still loses: a missing date does not count as
    // the earliest.
    EXPECT_EQ(applier->pickSurvivor({undated, b, a}), a) << "earliest date";
    b->setCreatedAt(a->createdAt());
    EXPECT_EQ(applier->pickSurvivor({a, b}), b) << "equal dates: the smaller record name";
    // The same pair the other way round, since the survivor must not depend on the order in which
    // the duplicates are listed.
    EXPECT_EQ(applier->pickSurvivor({b, a}), b);
}

} // namespace
} // namespace kovi::sync::test
