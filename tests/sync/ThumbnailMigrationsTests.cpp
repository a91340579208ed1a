// The per-clip migrations: which clips are starved, what the done lists
// hold, and how missing files count.
#include "SyncFixture.h"
#include "media/ImageEncoders.h"
#include "platform/objectstore/Connection.h"
#include "sync/ThumbnailMigrations.h"

#include <QSemaphore>
#include <atomic>

namespace kovi::sync::test {

namespace {

// Runs the starved-thumbnail and alpha-thumbnail migrations over clips in a test store, with a
// fake transfer that plays the storage mode and the cloud folder. The tests make image files and
// clips, save them, await a run and compare its counts, regenerated first and unresolved second,
// with the clips' thumbnails and the done list in the defaults. That list carries over from one
// run to the next, so a second run shows which clips are skipped and which are tried again. The
// last test blocks a download to stop a run at a known clip.
class ThumbnailMigrationsTest : public SyncStoreTest {
protected:
    void SetUp() override
    {
        SyncStoreTest::SetUp();
        transfer.root = root.path();
        migrations = std::make_unique<ThumbnailMigrations>(controller->container(), *defaults, clock, transfer);
    }
    void TearDown() override
    {
        // Dropped before the base class tears down, because the migrations were built from the
        // base's container and defaults.
        migrations.reset();
        SyncStoreTest::TearDown();
    }
    QByteArray jpeg(int w, int h) { return encoded(noise(w, h, false).scaled(w, h), "JPEG"); }
    QStringList done(SettingsKey key) { return defaults->stringList(key); }
    // The form the done lists hold. QUuid prints lower case and the list lookup is case sensitive,
    // so without toUpper no ID would be found.
    static QString idOf(store::Clip* clip) { return clip->id()->toString(QUuid::WithoutBraces).toUpper(); }

    FakeTransfer transfer;
    std::unique_ptr<ThumbnailMigrations> migrations;
};

TEST_F(ThumbnailMigrationsTest, StarvedCandidatesFollowThumbnailAndPreviewSizes)
{
    // A thumbnail made from this picture comes out at 1500 x 500. No case starts at that size, so
    // the size alone tells whether the migration made it again.
    image(QStringLiteral("long.jpg"), 3000, 1000);
    // The sizes sit on both sides of each limit: a longer side of 1024 or more with a shorter side
    // under 500 is starved. A preview can still spare such a thumbnail: 48 / 24 = 2.0 does, while
    // 48 / 23, about 2.09, does not.
    struct Case {
        const char* what;
        QSize thumbnail;
        std::optional<QSize> preview;
        bool regenerated;
    } const cases[] = {
        {"1024 x 499, no preview", {1024, 499}, std::nullopt, true},
        {"1024 x 500", {1024, 500}, std::nullopt, false},
        {"1023 x 400", {1023, 400}, std::nullopt, false},
        {"preview ratio 2.0", {1200, 480}, QSize(48, 24), false},
        {"preview ratio 2.09", {1200, 480}, QSize(48, 23), true},
    };
    QList<store::Clip*> clips;
    for (const Case& c : cases) {
        store::Clip* clip = clipWithAsset(QStringLiteral("long.jpg"), jpeg(c.thumbnail.width(), c.thumbnail.height()));
        if (c.preview)
            clip->setPreviewData(jpeg(c.preview->width(), c.preview->height()));
        clips << clip;
    }
    // A preview that cannot be decoded gives no ratio, so it does not spare the clip: this one is
    // made again.
    store::Clip* undecodablePreview = clipWithAsset(QStringLiteral("long.jpg"), jpeg(1024, 300));
    undecodablePreview->setPreviewData(QByteArray("not an image"));
    store::Clip* missing = clipWithAsset(QStringLiteral("gone.jpg"), jpeg(1024, 300));
    save();

    // The three regenerated are 1024 x 499, the 2.09 preview and the undecodable preview. The one
    // unresolved is gone.jpg, which has no file.
    const MigrationCounts counts = await(migrations->migrateStarvedThumbnails(ctx()));
    EXPECT_EQ(counts, (MigrationCounts{3, 1}));
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const auto size = media::imageDataPixelSize(thumbnailOf(clips[i]));
        ASSERT_TRUE(size);
        EXPECT_EQ(*size == QSizeF(1500, 500), cases[i].regenerated) << cases[i].what;
        // A clip that was no candidate is not put on the done list either, so membership follows
        // regeneration in both directions.
        EXPECT_EQ(done(SettingsKey::StarvedThumbsDoneIDs).contains(idOf(clips[i])), cases[i].regenerated)
            << cases[i].what;
    }
    EXPECT_EQ(media::imageDataPixelSize(thumbnailOf(undecodablePreview)), std::optional<QSizeF>(QSizeF(1500, 500)));
    EXPECT_FALSE(done(SettingsKey::StarvedThumbsDoneIDs).contains(idOf(missing))) << "unresolved is retried";

    EXPECT_EQ(await(migrations->migrateStarvedThumbnails(ctx())), (MigrationCounts{0, 1})) << "done clips are skipped";
}

// A narrow image's thumbnail of its own full size (the import's card of a
// 450 x 1100 picture) looks starved but is what the rule makes: it is marked
// done without being made again, and no later run looks at it.
TEST_F(ThumbnailMigrationsTest, AThumbnailTheRuleWouldMakeAlikeIsOnlyMarkedDone)
{
    image(QStringLiteral("narrow.jpg"), 450, 1100);
    const QByteArray thumbnail = jpeg(450, 1100);
    store::Clip* clip = clipWithAsset(QStringLiteral("narrow.jpg"), thumbnail);
    save();

    EXPECT_EQ(await(migrations->migrateStarvedThumbnails(ctx())), (MigrationCounts{0, 0}));
    // The bytes are compared, not the size, since a thumbnail made again would also be 450 x 1100.
    EXPECT_EQ(thumbnailOf(clip), thumbnail) << "not made again";
    EXPECT_TRUE(done(SettingsKey::StarvedThumbsDoneIDs).contains(idOf(clip)));
    EXPECT_EQ(await(migrations->migrateStarvedThumbnails(ctx())), (MigrationCounts{0, 0}));
}

TEST_F(ThumbnailMigrationsTest, MissingFilesDependOnStorageModeAndSync)
{
    struct Case {
        const char* what;
        bool optimizing;
        bool syncActive;
        bool inCloud;
        MigrationCounts counts;
        bool markedDone;
    } const cases[] = {
        {"optimize: marked done, counted nowhere", true, false, false, {0, 0}, true},
        {"sync off: unresolved", false, false, true, {0, 1}, false},
        {"sync on, download fails: unresolved", false, true, false, {0, 1}, false},
        {"sync on, downloaded: regenerated", false, true, true, {1, 0}, true},
    };
    const QString cloud = root.file(QStringLiteral("cloud"));
    QDir().mkpath(cloud);
    transfer.cloudFolder = cloud;
    int n = 0;
    for (const Case& c : cases) {
        // The extension is in upper case, so the last case can only count 1 if the migration picks
        // up .PNG as well as .png.
        const QString name = QStringLiteral("pic%1.PNG").arg(n++);
        // The picture goes into the cloud folder and not beside the clip's own path, so in every
        // case the local file is missing when the run starts.
        if (c.inCloud)
            image(QStringLiteral("cloud/") + name, 64, 64, true);
        store::Clip* clip = newClip(QStringLiteral("p"), name);
        save();
        transfer.optimizing = c.optimizing;
        transfer.active = c.syncActive;
        defaults->remove(SettingsKey::AlphaThumbsDoneIDs);
        const MigrationCounts counts = await(migrations->migrateAlphaThumbnails(ctx()));
        EXPECT_EQ(counts, c.counts) << c.what;
        if (c.counts.regenerated > 0) {
            EXPECT_TRUE(thumbnailOf(clip).startsWith("\x89PNG")) << c.what;
            EXPECT_TRUE(clip->previewData().value_or(QByteArray()).startsWith("\x89PNG")) << c.what;
            EXPECT_EQ(done(SettingsKey::AlphaThumbsDoneIDs).contains(idOf(clip)), c.markedDone) << c.what;
        }
        // Without this an earlier clip would be a candidate again. The second case's file is in
        // the cloud, so the third case, with sync on, would download it and count {1, 1} instead
        // of {0, 1}.
        ctx().deleteObject(clip);
        save();
    }
}

TEST_F(ThumbnailMigrationsTest, ChangedClipsAreSavedEveryTenAndTheDoneListFollows)
{
    image(QStringLiteral("a.png"), 40, 40);
    QList<store::Clip*> clips;
    for (int i = 0; i < 25; ++i)
        clips << newClip(QStringLiteral("c"), QStringLiteral("a.png"));
    save();
    QList<int> writes;
    // Records the length of the whole list at each write, so the numbers are running totals and
    // not the size of each batch.
    QObject::connect(defaults.get(), &Defaults::changed, [&](const QString& key) {
        if (key == SettingsKey::AlphaThumbsDoneIDs)
            writes << int(defaults->stringList(key).size());
    });
    EXPECT_EQ(await(migrations->migrateAlphaThumbnails(ctx())), (MigrationCounts{25, 0}));
    // Two full batches of ten, then the remaining five written at the end of the run.
    EXPECT_EQ(writes, (QList<int>{10, 20, 25}));
    EXPECT_EQ(sqlCount(QStringLiteral("SELECT COUNT(*) FROM ClipAsset")), 25) << "saved to the store";
    EXPECT_EQ(await(migrations->migrateAlphaThumbnails(ctx())), (MigrationCounts{0, 0}));
    EXPECT_EQ(writes.size(), 3) << "no candidate: the done list is not written";
}

// Quitting while the alpha migration fetches originals: the stop comes while
// a clip's file is being downloaded, past the first save of ten clips. The
// run goes no further than that download (no encode of its clip, no later
// clip), what the save of ten wrote stays with its done list, the clip made
// and not yet saved is dropped, and the store is whole; a later run makes
// the clips that were left.
TEST_F(ThumbnailMigrationsTest, AStopEndsTheRunBetweenStepsAndKeepsWhatWasSaved)
{
    // With ten clips to a save this makes 14 clips and stops in the 12th download: 1 to 10 are
    // saved, 11 is made but unsaved, 12 is being fetched, and 13 and 14 are not begun.
    constexpr int kClips = ThumbnailMigrations::kSaveEvery + 4;
    constexpr int kStopAt = ThumbnailMigrations::kSaveEvery + 2; // the download under way at the stop
    const QString cloud = root.file(QStringLiteral("cloud"));
    QDir().mkpath(cloud);
    transfer.cloudFolder = cloud;
    transfer.active = true;
    QList<store::Clip*> clips;
    for (int i = 0; i < kClips; ++i) {
        const QString name = QStringLiteral("pic%1.png").arg(i);
        image(QStringLiteral("cloud/") + name, 48, 48, true);
        clips << newClip(QStringLiteral("p"), name);
    }
    save();

    std::atomic<int> downloads{0};
    QSemaphore inside, release;
    // At the chosen download the hook reports through one semaphore and waits on the other. The
    // test's own thread releases it, so the hook has to run on a different one, hence the atomic
    // counter.
    transfer.downloading = [&](const QString&) {
        if (++downloads == kStopAt) {
            inside.release();
            release.acquire();
        }
    };
    QFuture<MigrationCounts> run = migrations->migrateAlphaThumbnails(ctx());
    ASSERT_TRUE(waitUntil([&] { return inside.available() > 0; }));
    // The stop is set while the download is still held. Released first, the run could move on to
    // the next clip before it learned of the stop.
    migrations->stop();
    release.release();
    const MigrationCounts counts = await(run);

    // The 11th clip was made but not saved, so it is not counted; the interrupted 12th does not
    // count as unresolved.
    EXPECT_EQ(counts, (MigrationCounts{ThumbnailMigrations::kSaveEvery, 0}));
    EXPECT_EQ(downloads.load(), kStopAt) << "no clip after the stop is fetched";
    EXPECT_EQ(sqlCount(QStringLiteral("SELECT COUNT(*) FROM ClipAsset")), ThumbnailMigrations::kSaveEvery);
    const QStringList doneIDs = done(SettingsKey::AlphaThumbsDoneIDs);
    EXPECT_EQ(doneIDs.size(), ThumbnailMigrations::kSaveEvery);
    for (int i = 0; i < kClips; ++i) {
        const bool saved = i < ThumbnailMigrations::kSaveEvery;
        // Looks at the clips in the context too: the unsaved thumbnail of the 11th must be gone
        // from there, not just absent from the store.
        EXPECT_EQ(thumbnailOf(clips[i]).startsWith("\x89PNG"), saved) << "clip " << i;
        EXPECT_EQ(doneIDs.contains(idOf(clips[i])), saved) << "clip " << i;
    }

    // The store is whole: SQLite's check with the functions its indexes use.
    (void)store::clipModel();
    os::Connection db;
    ASSERT_TRUE(db.open(storePath()).ok());
    QStringList problems;
    {
        // SQLite answers with the single row "ok" when it finds nothing wrong, and otherwise with
        // a row for each problem.
        os::Statement st = db.prepare(QByteArrayLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(st.isValid());
        while (st.step())
            problems << st.text(0);
    }
    EXPECT_EQ(problems, QStringList{QStringLiteral("ok")});

    transfer.downloading = {};
    migrations = std::make_unique<ThumbnailMigrations>(controller->container(), *defaults, clock, transfer);
    // The done list spares the first ten, so 14 - 10 = 4 clips remain, among them the dropped 11th
    // and the interrupted 12th.
    EXPECT_EQ(await(migrations->migrateAlphaThumbnails(ctx())), (MigrationCounts{kClips - ThumbnailMigrations::kSaveEvery, 0}))
        << "a later run makes the clips that were left";
}

} // namespace
} // namespace kovi::sync::test
