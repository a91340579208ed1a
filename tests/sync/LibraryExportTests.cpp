// The exports as their callers start them: the whole library from the store
// (Settings › Data) and one collection's groups (the sidebar's menu).
#include "SyncFixture.h"
#include "sync/CollectionExport.h"
#include "sync/LibraryBackup.h"
#include "sync/LocalOriginals.h"
#include "support/Unprivileged.h"

#include <QProcess>

namespace kovi::sync::test {

namespace {

// Runs LibraryBackup and CollectionExport against a small store and checks the finished zips by
// their entry names. Each test writes images under root, creates clips that name them, saves, then
// starts an export and pumps waitUntil until the callback has delivered a result. Both exports get
// their files through the same LocalOriginals, which sits on a FakeTransfer that a test can point
// at a second folder acting as the cloud. Whole-library runs leave their entry names in listing,
// so a test checks that archivePath is set before it trusts that list.
class LibraryExportTest : public SyncStoreTest {
protected:
    void SetUp() override
    {
        SyncStoreTest::SetUp();
        transfer.root = root.path();
        originals = std::make_unique<LocalOriginals>(transfer, ctx(), root.path());
    }
    // Turns the asynchronous backup into a plain call. The callback writes to locals by reference,
    // so backup and outcome have to stay in scope until the wait ends. If no result arrives, the
    // test is marked failed and a default Outcome is returned.
    LibraryBackup::Outcome backUp()
    {
        LibraryBackup backup(ctx(), originals.get(), clock);
        std::optional<LibraryBackup::Outcome> outcome;
        backup.start({}, [&](const LibraryBackup::Outcome& o) {
            outcome = o;
            // A run without an archive leaves listing as the previous run filled it.
            if (!o.archivePath.isEmpty())
                listing = zipListing(o.archivePath);
        });
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // this function returns an Outcome.
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(LibraryBackup::Outcome{});
    }
    static QStringList zipListing(const QString& zip)
    {
        QProcess p;
        // -Z1 prints one entry name per line and nothing else. unzip has to be on the PATH; if it
        // cannot start, the list comes back empty.
        p.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Declared before originals, which is built on it: members are destroyed in reverse order, so
    // transfer goes last.
    FakeTransfer transfer;
    std::unique_ptr<LocalOriginals> originals;
    QStringList listing;
};

TEST_F(LibraryExportTest, EmptyLibraryHasNothingToExport)
{
    EXPECT_TRUE(backUp().nothingToExport);
}

TEST_F(LibraryExportTest, WholeLibraryBackupLeavesOutAClipWhoseFileTheCloudCannotProvide)
{
    image(QStringLiteral("a.jpg"), 20, 20);
    newClip(QStringLiteral("a"), QStringLiteral("a.jpg"));
    newClip(QStringLiteral("note"));
    save();
    const LibraryBackup::Outcome done = backUp();
    // The clip without a file counts as a card too: a and note make 2.
    EXPECT_EQ(done.cardCount, 2);
    ASSERT_FALSE(done.archivePath.isEmpty()) << done.error.toStdString();
    // Entries sit in a top folder named after the archive, so X.zip holds X/images/a.jpg.
    EXPECT_TRUE(listing.contains(QFileInfo(done.archivePath).completeBaseName() + QStringLiteral("/images/a.jpg")));

    // The transport cannot fetch b.jpg: that clip is left out and named, the rest is backed up.
    store::Clip* b = newClip(QStringLiteral("b"), QStringLiteral("b.jpg"));
    save();
    const LibraryBackup::Outcome partial = backUp();
    EXPECT_FALSE(partial.downloadFailed);
    ASSERT_FALSE(partial.archivePath.isEmpty()) << partial.error.toStdString();
    // Three clips are in the store now; b is skipped, which leaves a and note.
    EXPECT_EQ(partial.cardCount, 2);
    // Skipped clips are named by id in upper case without braces, while QUuid prints lower case,
    // hence toUpper().
    EXPECT_EQ(partial.skippedClips, QStringList{b->id()->toString(QUuid::WithoutBraces).toUpper()});
    EXPECT_TRUE(listing.contains(QFileInfo(partial.archivePath).completeBaseName() + QStringLiteral("/images/a.jpg")));
}

TEST_F(LibraryExportTest, AClipWhoseFileCannotBeReadIsLeftOutAndListed)
{
    image(QStringLiteral("a.jpg"), 20, 20);
    const QString locked = image(QStringLiteral("locked.jpg"), 20, 20);
    newClip(QStringLiteral("a"), QStringLiteral("a.jpg"));
    store::Clip* unreadable = newClip(QStringLiteral("locked"), QStringLiteral("locked.jpg"));
    save();
    ASSERT_TRUE(QFile::setPermissions(locked, {}));

    LibraryBackup::Outcome done;
    {
        // Clearing the mode bits does not stop root from reading a file, so the backup runs under
        // this guard. The block ends it before the checks, and done is declared outside to outlive
        // it.
        kovi::test::Unprivileged unprivileged({root.path()});
        ASSERT_TRUE(unprivileged.ok());
        done = backUp();
    }
    ASSERT_FALSE(done.archivePath.isEmpty()) << done.error.toStdString();
    EXPECT_EQ(done.cardCount, 1);
    EXPECT_EQ(done.skippedClips, QStringList{unreadable->id()->toString(QUuid::WithoutBraces).toUpper()});
    const QString base = QFileInfo(done.archivePath).completeBaseName();
    EXPECT_TRUE(listing.contains(base + QStringLiteral("/images/a.jpg")));
    EXPECT_FALSE(listing.contains(base + QStringLiteral("/images/locked.jpg")));
}

TEST_F(LibraryExportTest, CollectionGroupsHoldOwnImageClipsThenOneGroupPerSubCollection)
{
    image(QStringLiteral("a.jpg"), 20, 20);
    store::ClipCollection* board = newCollection(QStringLiteral("Board"));
    store::ClipCollection* trips = newCollection(QStringLiteral("Trips"), board);
    store::Clip* sky = newClip(QStringLiteral("Sky"), QStringLiteral("a.jpg"));
    store::Clip* note = newClip(QStringLiteral("Note"));
    note->setKind(store::ClipKind::Note);
    store::Clip* rome = newClip(QStringLiteral("Rome"), QStringLiteral("a.jpg"));
    sky->addToCollection(board);
    note->addToCollection(board);
    rome->addToCollection(trips);
    save();

    const auto groups = CollectionExport::groupsOf(*board, root.path());
    ASSERT_EQ(groups.size(), 2);
    EXPECT_FALSE(groups[0].folderName);
    // Board holds Sky and Note directly, but only Sky has an image, so one file remains.
    ASSERT_EQ(groups[0].files.size(), 1);
    EXPECT_EQ(groups[0].files[0].displayName, QStringLiteral("Sky"));
    EXPECT_EQ(groups[1].folderName, std::optional<QString>(QStringLiteral("Trips")));
    EXPECT_EQ(groups[1].files.size(), 1);
    EXPECT_EQ(CollectionExport::archiveName(*board), QStringLiteral("Board.zip"));

    CollectionExport exporter(originals.get(), root.path());
    std::optional<Result<DataExport::CollectionArchive>> zip;
    exporter.start(*board, [&](const Result<DataExport::CollectionArchive>& r) { zip = r; });
    ASSERT_TRUE(waitUntil([&] { return zip.has_value(); }));
    ASSERT_TRUE(zip->ok()) << zip->error().description().toStdString();
    const QString saved = root.file(QStringLiteral("Saved.zip"));
    ASSERT_TRUE(CollectionExport::saveArchive(zip->value().path, saved).ok());
    QStringList names = zipListing(saved);
    // Sorted so that the check does not depend on the order of entries in the zip.
    names.sort();
    // Files are named after the clip with the extension of the original: Sky and Rome both use
    // a.jpg, yet become Sky.jpg and Rome.jpg in different folders.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Board/"), QStringLiteral("Board/Sky.jpg"), QStringLiteral("Board/Trips/"),
                                  QStringLiteral("Board/Trips/Rome.jpg")}));
}

TEST_F(LibraryExportTest, OriginalsOnlyTheSyncTargetHoldsAreFetchedIntoBothExports)
{
    // Evicted with storage optimised: the file is in the cloud only.
    kovi::test::TempRoot cloud;
    transfer.cloudFolder = cloud.path();
    transfer.active = true;
    // image() creates the file under root and returns its path; the rename moves it out, so only
    // the cloud folder has it.
    QFile::rename(image(QStringLiteral("far.jpg"), 20, 20), cloud.file(QStringLiteral("far.jpg")));
    store::ClipCollection* board = newCollection(QStringLiteral("Board"));
    newClip(QStringLiteral("Far"), QStringLiteral("far.jpg"))->addToCollection(board);
    save();

    const LibraryBackup::Outcome done = backUp();
    ASSERT_FALSE(done.archivePath.isEmpty()) << done.error.toStdString();
    EXPECT_TRUE(listing.contains(QFileInfo(done.archivePath).completeBaseName() + QStringLiteral("/images/far.jpg")));

    // Removes any copy the backup's fetch left under root, so the collection export has to fetch
    // the file again.
    QFile::remove(root.file(QStringLiteral("far.jpg")));
    CollectionExport exporter(originals.get(), root.path());
    std::optional<Result<DataExport::CollectionArchive>> zip;
    exporter.start(*board, [&](const Result<DataExport::CollectionArchive>& r) { zip = r; });
    ASSERT_TRUE(waitUntil([&] { return zip.has_value(); }));
    ASSERT_TRUE(zip->ok()) << zip->error().description().toStdString();
    const QString saved = root.file(QStringLiteral("Board.zip"));
    ASSERT_TRUE(CollectionExport::saveArchive(zip->value().path, saved).ok());
    EXPECT_TRUE(zipListing(saved).contains(QStringLiteral("Board/Far.jpg")));
}

TEST_F(LibraryExportTest, AClipDeletedWhileItsOriginalIsFetchedIsLeftOutWithoutAFileLeftBehind)
{
    kovi::test::TempRoot cloud;
    transfer.cloudFolder = cloud.path();
    transfer.active = true;
    QFile::rename(image(QStringLiteral("far.jpg"), 20, 20), cloud.file(QStringLiteral("far.jpg")));
    image(QStringLiteral("near.jpg"), 20, 20);
    store::Clip* far = newClip(QStringLiteral("Far"), QStringLiteral("far.jpg"));
    newClip(QStringLiteral("Near"), QStringLiteral("near.jpg"));
    save();

    // backUp() is not used here because the deletion has to fall between start() and the wait.
    LibraryBackup backup(ctx(), originals.get(), clock);
    std::optional<LibraryBackup::Outcome> outcome;
    backup.start({}, [&](const LibraryBackup::Outcome& o) {
        outcome = o;
        if (!o.archivePath.isEmpty())
            listing = zipListing(o.archivePath);
    });
    // The fetch is queued; its result reaches this thread only after the deletion.
    ctx().deleteObject(far);
    save();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->archivePath.isEmpty()) << outcome->error.toStdString();
    EXPECT_FALSE(outcome->downloadFailed);
    EXPECT_EQ(outcome->cardCount, 1);
    // A deleted clip is no longer part of the library, so it is not reported as skipped, unlike
    // one whose file cannot be read.
    EXPECT_TRUE(outcome->skippedClips.isEmpty());
    const QString base = QFileInfo(outcome->archivePath).completeBaseName();
    EXPECT_TRUE(listing.contains(base + QStringLiteral("/images/near.jpg")));
    EXPECT_FALSE(listing.contains(base + QStringLiteral("/images/far.jpg")));
    // No clip refers to far.jpg any more, so a fetched copy under root would be an orphan.
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("far.jpg"))))
        << "the fetched original of a deleted clip stays";
}

} // namespace
} // namespace kovi::sync::test
