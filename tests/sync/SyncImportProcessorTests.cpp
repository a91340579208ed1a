// The sync import processor: its start order, the 3-second sweep gate, the
// triggers, and whole sweeps (scan and apply) on a library in a temporary
// folder.
#include "SyncFixture.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/SleepWatcher.h"
#include "store/TagOperations.h"
#include "sync/MediaBackfill.h"
#include "sync/NetworkPolicy.h"
#include "sync/SyncImportProcessor.h"


namespace kovi::sync::test {
namespace {

// Runs a SyncImportProcessor against a real store in a temporary folder, with a fake transport,
// network monitor and manual clock in place of the outside world. The callbacks and the
// sweepStarted signal append to one list, calls, so a test can check the order of steps that reach
// it by different routes. Sweeps are counted at their start and again at their end, and
// finishSweeps() pumps events until the two counts agree. A test fills the library, calls make(),
// fires a trigger and then moves the clock; the scan and apply that follow need the event loop as
// well.
class SyncImportProcessorTest : public SyncStoreTest {
protected:
    void SetUp() override
    {
        SyncStoreTest::SetUp();
        transfer.root = root.path();
        cloud.emplace();
        transfer.cloudFolder = cloud->path();
        // The processor is given this policy and not the monitor, so a monitor.report() in a test
        // reaches it through the policy.
        policy = std::make_unique<NetworkPolicy>(monitor);
    }
    void TearDown() override
    {
        // The processor goes first because its callback uses the backfill, and both go before the
        // base fixture's TearDown because they were built on its store, defaults and clock. Left
        // to member destruction, they would still exist while the base tears down.
        processor.reset();
        backfill.reset();
        SyncStoreTest::TearDown();
    }

    void make(SweepApplier::Hooks hooks = {})
    {
        SyncImportProcessor::Services s;
        s.store = &controller->container();
        s.defaults = defaults.get();
        s.clock = &clock;
        s.originals = &transfer;
        s.network = policy.get();
        s.sleep = &sleepWatcher;
        s.checkEnvironment = [this] { calls << QStringLiteral("environment"); };
        // The backfill pointer is looked at when the callback runs, not when make() runs. A test
        // without a backfill still gets its entry in calls, while a test with one must create it
        // before the trigger.
        s.scheduleMediaBackfill = [this] {
            calls << QStringLiteral("backfill");
            if (backfill)
                backfill->scheduleMediaBackfill();
        };
        s.evictIfOptimizing = [this] { calls << QStringLiteral("evict"); };
        s.fallbackTaggers = {QStringLiteral("apple-fm"), QStringLiteral("apple-fm-vision"), QStringLiteral("vision")};
        s.apply = std::move(hooks);
        processor = std::make_unique<SyncImportProcessor>(std::move(s));
        // The signal writes to the same list as the callbacks, which lets a test see that a sweep
        // came after the eviction.
        QObject::connect(processor.get(), &SyncImportProcessor::sweepStarted, [this] {
            calls << QStringLiteral("sweep");
            ++sweeps;
        });
        QObject::connect(processor.get(), &SyncImportProcessor::sweepFinished, [this] { ++finished; });
    }

    // Lets the scans and applies started so far finish, without moving the clock.
    void finishSweeps()
    {
        // The 30 seconds are real time, since the manual clock stands still here; sweeps that are
        // waiting for their quiet period therefore stay waiting.
        QElapsedTimer timer;
        timer.start();
        while (finished < sweeps && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A failed ASSERT returns from this helper only, so the calling test goes on after a
        // timeout, already marked as failed.
        ASSERT_EQ(finished, sweeps);
    }
    // One whole sweep from now.
    void sweepNow()
    {
        processor->scheduleSweep();
        clock.advance(SyncImportProcessor::kQuietPeriodMs);
        finishSweeps();
    }

    // The clip shows later whether a merge carried the tag's clips over to the tag that is kept.
    store::Tag* tagWithClip(const QString& title)
    {
        store::Tag* tag = newTag(title);
        newClip(title)->addTag(tag);
        return tag;
    }

    FakeTransfer transfer;
    // Stands for the cloud: a file put here but not in root is one that the fake transfer can
    // download.
    std::optional<kovi::test::TempRoot> cloud;
    ManualNetworkPathMonitor monitor;
    std::unique_ptr<NetworkPolicy> policy;
    SleepWatcher sleepWatcher;
    std::unique_ptr<MediaBackfill> backfill; // none: the backfill is only recorded
    std::unique_ptr<SyncImportProcessor> processor;
    QStringList calls;
    int sweeps = 0;
    int finished = 0;
};

// The second start() must add nothing, so calls still holds two entries. Eviction is not part of
// start() itself but waits for the clock to run, even by 0 ms.
TEST_F(SyncImportProcessorTest, StartRunsTheEnvironmentCheckBackfillEvictionAndOneSweepInOrder)
{
    make();
    processor->start();
    processor->start();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("environment"), QStringLiteral("backfill")}));
    clock.advance(0);
    EXPECT_EQ(calls.last(), QStringLiteral("evict"));
    // advance(0) used up no time, so this stops 1 ms short of the quiet period counted from
    // start(), and the next millisecond brings the sweep.
    clock.advance(SyncImportProcessor::kQuietPeriodMs - 1);
    EXPECT_EQ(sweeps, 0);
    clock.advance(1);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("environment"), QStringLiteral("backfill"), QStringLiteral("evict"),
                                  QStringLiteral("sweep")}));
    finishSweeps();
}

TEST_F(SyncImportProcessorTest, TenRemoteChangesWithinASecondGiveOneSweepThreeSecondsAfterTheFirst)
{
    make();
    for (int i = 0; i < 10; ++i) {
        processor->remoteChangesArrived();
        clock.advance(100);
    }
    // The loop has already moved the clock by 10 x 100 = 1000 ms since the first change, so this
    // lands 1 ms before the quiet period ends. If later changes restarted the period, the sweep
    // would not come with the next millisecond.
    clock.advance(SyncImportProcessor::kQuietPeriodMs - 1000 - 1);
    EXPECT_EQ(sweeps, 0);
    clock.advance(1);
    EXPECT_EQ(sweeps, 1);
    finishSweeps();
    // Ten more quiet periods bring no sweep, which shows that the nine later changes were absorbed
    // and not queued.
    clock.advance(10 * SyncImportProcessor::kQuietPeriodMs);
    EXPECT_EQ(sweeps, 1);
}

TEST_F(SyncImportProcessorTest, AChangeDuringASweepSchedulesTheNextOne)
{
    make();
    processor->remoteChangesArrived();
    clock.advance(SyncImportProcessor::kQuietPeriodMs);
    ASSERT_EQ(sweeps, 1);
    // The scan has started and the apply has not run yet.
    processor->remoteChangesArrived();
    // The gate is free again once a sweep has started, so a change that the running scan may have
    // missed is not lost.
    EXPECT_TRUE(processor->isSweepScheduled());
    clock.advance(SyncImportProcessor::kQuietPeriodMs);
    EXPECT_EQ(sweeps, 2);
    finishSweeps();
}

TEST_F(SyncImportProcessorTest, WakingAndNetworkChangesRestartTheBackfillAndScheduleASweep)
{
    make();
    processor->start();
    // The sweep from start() is played out and calls is cleared, so what is compared below comes
    // from the two triggers alone.
    clock.advance(SyncImportProcessor::kQuietPeriodMs);
    finishSweeps();
    calls.clear();

    emit sleepWatcher.didWake();
    monitor.report({true, false, false});
    // The backfill is asked for at once by each trigger, while the sweep waits for the clock.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("backfill"), QStringLiteral("backfill")}));
    clock.advance(SyncImportProcessor::kQuietPeriodMs);
    EXPECT_EQ(calls.last(), QStringLiteral("sweep"));
    EXPECT_EQ(sweeps, 2) << "both triggers fell into one quiet period";
    finishSweeps();
}

TEST_F(SyncImportProcessorTest, WakingDuringABackfillRunGivesOneRerunAndOneSweep)
{
    // The backfill gets a clip with a real image in the storage root to work on.
    image(QStringLiteral("a.jpg"), 64, 48);
    newClip(QStringLiteral("a"), QStringLiteral("a.jpg"));
    save();
    backfill = std::make_unique<MediaBackfill>(controller->container(), *defaults, clock, transfer);
    int runs = 0;
    QObject::connect(backfill.get(), &MediaBackfill::runFinished, [&runs] { ++runs; });
    make();
    processor->start();
    ASSERT_TRUE(backfill->isRunning());
    // Both wakes arrive while the first run is under way and before the clock has moved, so they
    // share one rerun and fall into the quiet period that start() opened.
    emit sleepWatcher.didWake();
    emit sleepWatcher.didWake();
    ASSERT_TRUE(waitUntil([&] { return runs == 2 && !backfill->isRunning() && finished == sweeps; }));
    // Time enough for a third run or a second sweep to show itself, if one had been queued.
    clock.advance(10 * SyncImportProcessor::kQuietPeriodMs);
    EXPECT_EQ(runs, 2) << "the first run and one rerun";
    EXPECT_EQ(sweeps, 1) << "the start's sweep absorbed both wakes";
    finishSweeps();
}

TEST_F(SyncImportProcessorTest, TheSweepMergesDuplicateTagsAndCollectionsIntoTheOldest)
{
    store::Tag* oldest = tagWithClip(QStringLiteral("Moodboard"));
    // Differs from the first title by case and a leading space, the next one by case and a
    // trailing newline; all three count as the same title.
    tagWithClip(QStringLiteral(" moodboard"));
    tagWithClip(QStringLiteral("MOODBOARD\n"));
    tagWithClip(QStringLiteral("Café"));
    tagWithClip(QStringLiteral("Cafe")); // accents are not folded
    store::ClipCollection* keptCollection = newCollection(QStringLiteral("Moodboard"));
    store::ClipCollection* other = newCollection(QStringLiteral(" moodboard"));
    // This clip is only in the duplicate, so finding it in the kept collection proves that the
    // members moved.
    store::Clip* inOther = newClip(QStringLiteral("in other"));
    other->addClip(inOther);
    store::ClipCollection* parentA = newCollection(QStringLiteral("A"));
    store::ClipCollection* parentB = newCollection(QStringLiteral("B"));
    // Equal titles under different parents are not duplicates, and neither are the two blank
    // titles below.
    newCollection(QStringLiteral("Ideas"), parentA);
    newCollection(QStringLiteral("ideas"), parentB);
    newCollection(QStringLiteral("   "));
    newCollection(QStringLiteral(" "));
    save();

    make();
    sweepNow();

    auto tags = store::fetchAllTags(ctx());
    ASSERT_TRUE(tags.ok());
    QStringList titles;
    for (store::Tag* t : tags.value())
        titles << t->title().value_or(QString());
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Cafe"), QStringLiteral("Café"), QStringLiteral("Moodboard")}));
    EXPECT_FALSE(oldest->isDeleted());
    EXPECT_EQ(oldest->clips().size(), 3);

    auto collections = ctx().fetch<store::ClipCollection>();
    ASSERT_TRUE(collections.ok());
    // Eight collections were made and one was merged away: " moodboard" into "Moodboard".
    EXPECT_EQ(collections.value().size(), 7);
    EXPECT_FALSE(keptCollection->isDeleted());
    EXPECT_TRUE(other->isDeleted());
    EXPECT_TRUE(keptCollection->contains(inOther));
}

TEST_F(SyncImportProcessorTest, AMissingOriginalIsDownloadedAndAnotherSweepFollows)
{
    store::Clip* clip = newClip(QStringLiteral("from B"), QStringLiteral("b.png"));
    clip->setVideoFileName(QStringLiteral("gone.mp4")); // nowhere: its download fails
    save();
    // image() writes into the storage root, so the file is copied to the cloud folder and then
    // removed locally, which leaves the clip without its original.
    QFile::copy(image(QStringLiteral("b.png"), 8, 8), cloud->file(QStringLiteral("b.png")));
    QFile::remove(root.file(QStringLiteral("b.png")));

    make();
    int materialized = 0;
    QObject::connect(processor.get(), &SyncImportProcessor::syncFilesMaterialized, [&materialized] { ++materialized; });
    sweepNow();
    ASSERT_TRUE(waitUntil([&] { return materialized > 0; }));
    EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("b.png"))));
    EXPECT_EQ(materialized, 1);
    // waitUntil() moves the clock 50 ms a round and stops in the round that saw the signal, so the
    // new quiet period cannot have run out yet.
    EXPECT_TRUE(processor->isSweepScheduled()) << "a further sweep after the download";
    clock.advance(SyncImportProcessor::kQuietPeriodMs);
    EXPECT_EQ(sweeps, 2);
    finishSweeps();
}

TEST_F(SyncImportProcessorTest, OptimizedStorageLeavesMissingOriginalsOnTheTarget)
{
    newClip(QStringLiteral("from B"), QStringLiteral("b.png"));
    save();
    image(QStringLiteral("b.png"), 8, 8);
    QFile::rename(root.file(QStringLiteral("b.png")), cloud->file(QStringLiteral("b.png")));
    // The mode is set in the defaults; the fake transfer's own optimizing flag stays false. The
    // file is in the cloud folder, so its absence below is not due to a failed download.
    defaults->setValue(QStringLiteral("storageMode"), QStringLiteral("optimize"));

    make();
    sweepNow();
    // A download would have led to a further sweep, which would start within this period.
    clock.advance(SyncImportProcessor::kQuietPeriodMs);
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("b.png"))));
    EXPECT_EQ(sweeps, 1);
}

} // namespace
} // namespace kovi::sync::test
