// The media backfill run: its one-shot markers, folded reruns, and the
// upload pass with its in-flight set.
#include "SyncFixture.h"
#include "sync/MediaBackfill.h"


namespace kovi::sync::test {

namespace {

class MediaBackfillTest : public SyncStoreTest {
protected:
    void SetUp() override
    {
        SyncStoreTest::SetUp();
        transfer.root = root.path();
        backfill = std::make_unique<MediaBackfill>(controller->container(), *defaults, clock, transfer);
    }
    void TearDown() override
    {
        // The backfill was given the controller's container and the defaults, so it has to go
        // before the base fixture is torn down.
        backfill.reset();
        SyncStoreTest::TearDown();
    }
    // Returns how many runs finished for a number of triggers given back to back. The triggers do
    // not wait for one another: with three, the first starts a run and the other two fold into a
    // single rerun, which makes 2.
    int runAndCount(int schedules)
    {
        int finished = 0;
        const auto connection = QObject::connect(backfill.get(), &MediaBackfill::runFinished, [&] { ++finished; });
        for (int i = 0; i < schedules; ++i)
            backfill->scheduleMediaBackfill();
        EXPECT_TRUE(waitUntil([&] { return !backfill->isRunning(); }));
        // The slot counts into a local variable by reference, so it must be disconnected before
        // this function returns.
        QObject::disconnect(connection);
        return finished;
    }
    bool flag(const char* key) { return defaults->boolValue(QString::fromLatin1(key)); }

    FakeTransfer transfer;
    std::unique_ptr<MediaBackfill> backfill;
};

TEST_F(MediaBackfillTest, RunFillsImagesSetsMarkersAndFoldsTriggersIntoOneRerun)
{
    image(QStringLiteral("a.jpg"), 200, 100);
    store::Clip* clip = newClip(QStringLiteral("a"), QStringLiteral("a.jpg"));
    save();
    // Seeded so that the check for its absence below shows the run removed the key, not that it
    // never existed.
    defaults->setValue(QStringLiteral("videoSyncUploadedIDs"), QStringList{QStringLiteral("X")});

    EXPECT_EQ(runAndCount(3), 2) << "three triggers: one run and one rerun";
    // The run was given the container and not this context, so the clip is refreshed before its
    // fields are read.
    ctx().refresh(clip, false);
    EXPECT_TRUE(clip->previewData());
    EXPECT_FALSE(thumbnailOf(clip).isEmpty());
    EXPECT_TRUE(flag("wStorageThumbMigrationDone"));
    EXPECT_TRUE(flag("opaquePngThumbMigrationDone"));
    EXPECT_TRUE(flag("alphaThumbMigrationDone"));
    EXPECT_TRUE(flag("wStorageLegacyMarkerReset"));
    EXPECT_FALSE(defaults->contains(QStringLiteral("videoSyncUploadedIDs")));
    EXPECT_TRUE(transfer.uploads.isEmpty()) << "sync is off";
}

// The clip names a file that does not exist, so its thumbnail cannot be made. That holds back the
// alpha marker alone; the run still finishes and sets the storage marker.
TEST_F(MediaBackfillTest, AlphaMarkerStaysOffWhileClipsAreUnresolved)
{
    newClip(QStringLiteral("p"), QStringLiteral("missing.png"));
    save();
    EXPECT_EQ(runAndCount(1), 1);
    EXPECT_FALSE(flag("alphaThumbMigrationDone"));
    EXPECT_TRUE(flag("wStorageThumbMigrationDone"));
}

TEST_F(MediaBackfillTest, UploadPassOffersEachMissingOriginalOnceWhileInFlight)
{
    transfer.active = true;
    image(QStringLiteral("a.jpg"), 50, 50);
    image(QStringLiteral("b.jpg"), 50, 50);
    // Opening for writing creates an empty v.mp4, and the temporary closes it at the end of the
    // statement. The upload pass needs the file to exist, not to hold a real video.
    QFile(root.file(QStringLiteral("v.mp4"))).open(QIODevice::WriteOnly);
    store::Clip* a = newClip(QStringLiteral("a"), QStringLiteral("a.jpg"));
    a->setVideoFileName(QStringLiteral("v.mp4"));
    store::Clip* uploaded = newClip(QStringLiteral("b"), QStringLiteral("b.jpg"));
    // One clip names a file that is not there and the next names none, so neither has anything to
    // upload.
    newClip(QStringLiteral("gone"), QStringLiteral("gone.jpg"));
    newClip(QStringLiteral("empty"), QString());
    save();
    // With the legacy reset marked as done, the run has no reason to repeat it, and the uploaded
    // ids seeded next are what the upload pass goes by.
    defaults->setValue(QStringLiteral("wStorageLegacyMarkerReset"), true);
    // The ids are kept in upper case without braces. Clip b is skipped because its id is found in
    // that form.
    defaults->setValue(QStringLiteral("originalSyncUploadedImageIDs"),
                       QStringList{uploaded->id()->toString(QUuid::WithoutBraces).toUpper()});

    EXPECT_EQ(runAndCount(1), 1);
    // Both come from clip a: its image, then its video.
    ASSERT_EQ(transfer.uploads.size(), 2);
    for (const UploadRequest& r : transfer.uploads) {
        EXPECT_EQ(r.clipID, *a->id());
        EXPECT_TRUE(r.checkRemoteFirst);
        EXPECT_FALSE(r.evictAfterUpload);
    }
    EXPECT_EQ(transfer.uploads[0].role, OriginalSync::Role::image);
    EXPECT_EQ(transfer.uploads[1].role, OriginalSync::Role::video);

    EXPECT_EQ(runAndCount(1), 1);
    EXPECT_EQ(transfer.uploads.size(), 2) << "uploads still in flight are not started again";
    // Finishing the futures alone is not enough; the events have to be handled before the next
    // run, so that the in-flight set is emptied. Nothing marked the uploads as done, so both are
    // offered again: 2 + 2 = 4.
    for (auto& p : transfer.pending)
        p->finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(runAndCount(1), 1);
    EXPECT_EQ(transfer.uploads.size(), 4) << "finished without being marked: offered again";
}

TEST(UploadQueue, HoldsAtMostItsCapacity)
{
    FakeTransfer transfer;
    UploadQueue queue(transfer, 2);
    UploadRequest r;
    for (int i = 0; i < 3; ++i) {
        // A fresh id each time means that the third offer is refused for lack of room, not as a
        // duplicate. With a capacity of 2, offers 0 and 1 are taken and 2 is not.
        r.clipID = QUuid::createUuid();
        EXPECT_EQ(queue.offer(r), i < 2);
    }
    EXPECT_EQ(queue.inFlight(), 2);
}

} // namespace
} // namespace kovi::sync::test
