// The Data tab: the library size fixture, the sync rows, the upload poll, the
// storage mode, the backup export flow and the search index switch.
#include "SettingsFixture.h"

#include "settings/DataSettingsModel.h"
#include "settings/LibrarySize.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/ClipModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace kovi;
using namespace kovi::settings;

namespace {

QByteArray bytes(int n) { return QByteArray(n, 'x'); }

// An empty folder and a path that does not exist both give a default LibrarySize, so a missing
// library is reported as zero bytes and not as an error.
TEST(LibrarySizeTest, EmptyFolderIsFourZeros)
{
    kovi::test::TempRoot root;
    EXPECT_EQ(computeLibrarySize(root.path()), LibrarySize{});
    EXPECT_EQ(computeLibrarySize(root.file("missing")), LibrarySize{});
}

TEST(LibrarySizeTest, CountsTopLevelFilesByKindTheStoreAndEveryExternalFile)
{
    kovi::test::TempRoot root;
    root.write("a.jpg", bytes(100));
    root.write("B.PNG", bytes(20));          // upper-case extension counts
    root.write("c.heic", bytes(3));
    root.write("clip.mp4", bytes(1000));
    root.write("clip.webm", bytes(7));
    root.write("doc.pdf", bytes(50));
    root.write("logo.svg", bytes(5));
    root.write("notes.txt", bytes(999));     // counts nowhere
    root.write("ClipModel.sqlite", bytes(4096));
    root.write("ClipModel.sqlite-wal", bytes(200));
    root.write("OtherModel.sqlite", bytes(300)); // not the library's store
    QDir dir(root.path());
    dir.mkpath("folder.png");                // a folder is not a file
    dir.mkpath("inbox");
    root.write("inbox/waiting.jpg", bytes(5000)); // sub-folders are not descended into
    // mkpath also makes the missing parents, so this one call creates the support folder and the
    // external data folder inside it.
    dir.mkpath(".ClipModel_SUPPORT/_EXTERNAL_DATA/deep/er");
    root.write(".ClipModel_SUPPORT/_EXTERNAL_DATA/one", bytes(11));
    // A dot file two folders down: it is counted only if the walk of the external data folder
    // descends and includes hidden files.
    root.write(".ClipModel_SUPPORT/_EXTERNAL_DATA/deep/er/.hidden", bytes(13));
    root.write(".ClipModel_SUPPORT/other", bytes(17)); // outside the external data folder

    const LibrarySize size = computeLibrarySize(root.path());
    // 100 + 20 + 3 for the jpg, the upper-case PNG and the heic. The 5000 bytes in inbox would
    // show up here if sub-folders were read.
    EXPECT_EQ(size.images, 123);
    EXPECT_EQ(size.videos, 1007);
    // 50 for the pdf and 5 for the svg, which counts as a document and not as an image.
    EXPECT_EQ(size.documents, 55);
    // The store, its write-ahead log, and 11 + 13 = 24 bytes of external data. The 300 bytes of
    // the other store and the 17 beside the external data folder are left out.
    EXPECT_EQ(size.syncAssets, 4096 + 200 + 24);
    // The total adds up the four kinds, here 5505 bytes; the 999 bytes of notes.txt belong to none
    // and so are missing from it as well.
    EXPECT_EQ(size.total(), 123 + 1007 + 55 + 4096 + 200 + 24);
}

// Cards live inside the store: a library of cards is counted at their size.
TEST(LibrarySizeTest, CardsInTheStoreAreCounted)
{
    kovi::test::TempRoot root;
    ManualClock clock;
    auto defaults = Defaults::inMemory();
    {
        // The file name has to be the one computeLibrarySize counts as the store. The opened store
        // lives only in this inner block, so it is gone before the folder is measured.
        auto opened = os::PersistentStore::open(store::clipModel(), root.file("ClipModel.sqlite"), {clock, *defaults});
        ASSERT_TRUE(opened.ok());
        os::Context& ctx = opened.value()->mainContext();
        for (int i = 0; i < 20; ++i) {
            auto* clip = ctx.insert<store::Clip>();
            clip->setId(QUuid::createUuid());
            auto* asset = ctx.insert<store::ClipAsset>();
            // The buffer starts with undefined content; the loop below sets every byte before it
            // is used.
            QByteArray card(50'000, Qt::Uninitialized);
            // Contents differ by card and by position: card 0 begins 0, 138, 25 and card 1 begins
            // 131, 18. The largest sum, 19 * 131 + 49,999 * 7919, is about 396 million and fits an
            // int.
            for (int j = 0; j < card.size(); ++j)
                card[j] = char((i * 131 + j * 7919) % 251);
            asset->setImageData(card);
            clip->setAsset(asset);
        }
        ASSERT_TRUE(ctx.save().ok());
    }
    const LibrarySize size = computeLibrarySize(root.path());
    // A lower bound of 1,000,000 bytes, because the database adds pages of its own around the card
    // data.
    EXPECT_GE(size.syncAssets, 20 * 50'000);
    // No image, video or document file lies in this folder, so the store has to account for the
    // whole total.
    EXPECT_EQ(size.total(), size.syncAssets);
}

// Builds the Data tab's model over the fakes of the settings fixture. The fakes belong to the
// fixture and are handed over by pointer, so they outlive each model a test makes as a local.
class DataSettingsTest : public kovi::settings::test::SettingsTest {
protected:
    std::unique_ptr<DataSettingsModel> make(LibrarySync* s)
    {
        // The fourth service, the choice of a sync target, is left at its default here; the test
        // that needs one builds its model by hand.
        return std::make_unique<DataSettingsModel>(*defaults, desktop, clock, root.path(),
                                                   DataSettingsModel::Services{s, &backup, &searchIndex});
    }
    // Lets the worker finish and its result arrive on this thread.
    static void settle(DataSettingsModel& model)
    {
        // A round waits for the worker and then runs the queued events that bring its result. The
        // extra rounds cover work that such an event starts in turn.
        for (int i = 0; i < 3; ++i) {
            model.waitForSizes();
            QCoreApplication::processEvents();
        }
    }
};

TEST_F(DataSettingsTest, SizesAreComputedOffTheGuiThread)
{
    root.write("a.jpg", bytes(1500));
    QDir(root.path()).mkpath(".ClipModel_SUPPORT/_EXTERNAL_DATA");
    root.write(".ClipModel_SUPPORT/_EXTERNAL_DATA/t", bytes(500));
    sync.active = false;
    auto model = make(&sync);
    // Nothing is measured by the constructor: until appear() the model shows a placeholder and has
    // no rows.
    EXPECT_EQ(model->sizeOnDiskText(), "Calculating…");
    EXPECT_TRUE(model->breakdown().isEmpty());
    model->appear();
    settle(*model);
    ASSERT_TRUE(model->librarySize());
    // The fixture's library store counts too.
    const qint64 expected = 2000 + storeSize(root.path());
    // Going through byteCountText keeps the check on the number of bytes and independent of how a
    // size is worded.
    EXPECT_EQ(model->sizeOnDiskText(), DataSettingsModel::byteCountText(expected));
    // Each row counts what it names: the images, then the store and its
    // external data; empty kinds have no row.
    const QVariantList rows = model->breakdown();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("label"), "Images");
    EXPECT_EQ(rows[0].toMap().value("value"), DataSettingsModel::byteCountText(1500));
    EXPECT_EQ(rows[1].toMap().value("label"), "Database and previews");
    EXPECT_EQ(rows[1].toMap().value("value"), DataSettingsModel::byteCountText(500 + storeSize(root.path())));
    EXPECT_FALSE(model->showsCloudSize()); // sync not active in this process
    EXPECT_EQ(model->uploadTotal(), 0);
    // With sync inactive the worker measures the folder only and never asks the sync service for a
    // cloud status.
    EXPECT_EQ(sync.computations, 0);

    model->showInFileManager();
    EXPECT_EQ(desktop.shown, QStringList{root.path()});
}

TEST_F(DataSettingsTest, UploadProgressIsPolledWhileFilesArePending)
{
    sync.active = true;
    // 3 of 5 files are uploaded, which gives the row's text and the fraction 3 / 5 = 0.6 checked
    // below.
    sync.snapshot = {1000, 3, 5};
    auto model = make(&sync);
    model->appear();
    settle(*model);
    EXPECT_EQ(sync.computations, 1);
    EXPECT_TRUE(model->showsUploadRow());
    EXPECT_FALSE(model->uploadComplete());
    EXPECT_EQ(model->uploadText(), "Uploading originals… (3 of 5)");
    EXPECT_DOUBLE_EQ(model->uploadFraction(), 0.6);

    sync.snapshot = {1000, 5, 5};
    // The poll runs on the manual clock, so moving it by one interval brings exactly one more
    // pass, with no real waiting. The snapshot is changed first, since that pass reads it.
    clock.advance(DataSettingsModel::uploadPollMs);
    settle(*model);
    EXPECT_EQ(sync.computations, 2);
    EXPECT_TRUE(model->uploadComplete());
    // Three intervals could hold three passes; the count stays at 2 because 5 of 5 ended the poll.
    clock.advance(DataSettingsModel::uploadPollMs * 3); // done: no more passes
    settle(*model);
    EXPECT_EQ(sync.computations, 2);

    // Leaving the tab during the wait ends the poll.
    sync.snapshot = {0, 1, 2};
    // Appearing again starts a new pass even though the last one found the upload complete; 1 of 2
    // leaves a file pending, so another poll is due.
    model->appear();
    settle(*model);
    EXPECT_EQ(sync.computations, 3);
    model->disappear();
    // This interval would bring a fourth pass if disappear() had not ended the wait.
    clock.advance(DataSettingsModel::uploadPollMs);
    settle(*model);
    EXPECT_EQ(sync.computations, 3);
}

TEST_F(DataSettingsTest, NoCountedFilesStopsAfterOnePass)
{
    sync.active = true;
    // A total of 0 means there is nothing to wait for: the poll ends after the first pass and the
    // upload row is hidden, while the cloud size still shows because sync is active.
    sync.snapshot = {0, 0, 0};
    auto model = make(&sync);
    model->appear();
    settle(*model);
    clock.advance(DataSettingsModel::uploadPollMs * 2);
    settle(*model);
    EXPECT_EQ(sync.computations, 1);
    EXPECT_FALSE(model->showsUploadRow());
    EXPECT_TRUE(model->showsCloudSize());
}

TEST_F(DataSettingsTest, SyncBlockTable)
{
    // One row of the table: the sync service's three answers, the stored switch, and the block the
    // tab then shows.
    struct Case {
        bool capable, active, failed, enabled;
        QString block;
    };
    // Where sync is possible, a failed start shows only while the switch is on. Otherwise a switch
    // that differs from the state at launch asks for a restart, on and active shows "active", and
    // off and inactive shows nothing.
    const QList<Case> cases{
        {true, false, false, false, ""},
        {true, false, false, true, "restart"},
        {true, true, false, false, "restart"},
        {true, true, false, true, "active"},
        {true, false, true, true, "failed"},
        {true, false, true, false, ""},
        {false, false, false, true, ""}, // no transport: never a restart notice
    };
    for (const Case& c : cases) {
        sync.isCapable = c.capable;
        sync.active = c.active;
        sync.failed = c.failed;
        // The switch and the fake's answers are set before the model is made, so each row starts
        // with a fresh model that sees only its own values.
        defaults->setValue("iCloudSyncEnabled", c.enabled);
        auto model = make(&sync);
        // The four flags are added to a failure message so that it tells which row of the table
        // failed.
        EXPECT_EQ(model->syncBlock(), c.block) << c.capable << c.active << c.failed << c.enabled;
    }
}

TEST_F(DataSettingsTest, SyncRowsAndTexts)
{
    sync.isCapable = false;
    auto model = make(&sync);
    model->setSyncEnabled(true); // disabled without a transport
    EXPECT_FALSE(defaults->boolValue("iCloudSyncEnabled"));
    EXPECT_EQ(model->syncFooter(), "Sync isn't available in this build.");

    sync.isCapable = true;
    model->setSyncEnabled(true);
    // The fake reports sync as inactive at launch, and the text follows the new position of the
    // switch.
    EXPECT_EQ(model->restartStatusText(), "Turns on after a restart");
    model->setSyncEnabled(false);
    EXPECT_EQ(model->restartStatusText(), "Turns off after a restart");

    EXPECT_EQ(model->lastSyncText(), "Waiting for the first sync…");
    // A stored time of zero reads like no stored time at all, not as a sync in 1970.
    defaults->setValue("iCloudSyncLastSuccess", 0.0);
    EXPECT_EQ(model->lastSyncText(), "Waiting for the first sync…");
    // The time is kept as seconds since the epoch; 300 seconds before the manual clock's now has
    // to read as 5 minutes.
    defaults->setValue("iCloudSyncLastSuccess", double(clock.now().toSecsSinceEpoch() - 300));
    EXPECT_TRUE(model->lastSyncText().contains("5 minutes")) << model->lastSyncText().toStdString();

    // Without a stored error the text is a general sentence; once one is stored, it is shown word
    // for word.
    EXPECT_EQ(model->failedStartText(), "Sync couldn't start.");
    defaults->setValue("iCloudSyncLastError", "no account");
    EXPECT_EQ(model->failedStartText(), "no account");
}

TEST_F(DataSettingsTest, StorageModeStartsEvictionOrASweep)
{
    sync.active = true;
    auto model = make(&sync);
    EXPECT_EQ(model->storageMode(), "downloadOriginals");
    model->setStorageMode("optimize");
    // Choosing the mode already in use does nothing, so the two calls start one eviction.
    model->setStorageMode("optimize");
    EXPECT_EQ(sync.evictions, 1);
    model->setStorageMode("downloadOriginals");
    EXPECT_EQ(sync.sweeps, 1);
    // An unknown mode name is ignored and the stored mode stays as it was.
    model->setStorageMode("bogus");
    EXPECT_EQ(defaults->stringValue("storageMode"), "downloadOriginals");
}

TEST_F(DataSettingsTest, RelaunchQuitsOnlyWhenTheNewInstanceStarted)
{
    auto model = make(&sync);
    // An error text from startNewInstance() means that no successor runs, so quitting now would
    // leave the user with no Kovi at all.
    desktop.startError = "not found";
    model->relaunch();
    EXPECT_EQ(desktop.quits, 0);
    EXPECT_EQ(model->relaunchError(), "Couldn't restart Kovi: not found");
    desktop.startError.reset();
    model->relaunch();
    // The fake counts the failed attempt too, so two starts go with a single quit.
    EXPECT_EQ(desktop.starts, 2);
    EXPECT_EQ(desktop.quits, 1);
}

// Choosing a target: only the newest try counts, a failed save keeps
// nothing, a kept target turns sync on, and a target the environment names
// cannot be changed here.
TEST_F(DataSettingsTest, SyncTargetTriesKeepOnlyTheNewestAnswer)
{
    kovi::settings::test::FakeSyncTarget targets;
    auto model = std::make_unique<DataSettingsModel>(*defaults, desktop, clock, root.path(),
                                                     DataSettingsModel::Services{&sync, &backup, &searchIndex, &targets});
    QSignalSpy kept(model.get(), &DataSettingsModel::targetKept);

    model->testWebDav("https://old.example.org/dav", "me", "pw");
    model->useWebDav("https://cloud.example.org/dav", "me", "secret");
    // Stops the test here if a try is missing, because the answers below are given by index into
    // this list.
    ASSERT_EQ(targets.pending.size(), 2);
    // The user name becomes part of the address; the password does not.
    EXPECT_EQ(targets.tried.last(), QUrl("https://me@cloud.example.org/dav"));
    EXPECT_TRUE(model->targetBusy());
    // Answers the first try after the second has begun. Its error must not show, and the model
    // stays busy with the newer one.
    targets.pending[0](QStringLiteral("The server refused the user name or password."));
    EXPECT_TRUE(model->targetBusy()) << "the older try's answer is dropped";
    EXPECT_FALSE(model->targetFailed());

    // The try itself will succeed, as an empty answer means no error, but storing the target then
    // fails. That has to leave sync off and send no targetKept.
    targets.saveError = "no keyring";
    targets.pending[1](QString());
    EXPECT_TRUE(model->targetFailed());
    EXPECT_EQ(model->targetStatus(), "no keyring");
    EXPECT_TRUE(targets.saved.isEmpty());
    EXPECT_FALSE(model->syncEnabled());
    EXPECT_EQ(kept.count(), 0);

    targets.saveError.clear();
    model->chooseSyncFolder(QUrl::fromLocalFile(root.path()).toString());
    targets.pending.last()(QString());
    EXPECT_FALSE(model->targetFailed());
    EXPECT_EQ(targets.saved, QUrl::fromLocalFile(root.path()));
    EXPECT_TRUE(model->syncEnabled());
    EXPECT_EQ(kept.count(), 1);
    EXPECT_EQ(model->syncTargetKind(), "folder");

    targets.environment = true;
    const qsizetype tries = targets.tried.size();
    model->useWebDav("https://cloud.example.org/dav", "me", "secret");
    // A folder can be given as a plain path as well as a file URL; here neither kind of target may
    // even be tried.
    model->chooseSyncFolder("/tmp");
    EXPECT_EQ(targets.tried.size(), tries) << "the environment's target is not replaced";
    EXPECT_FALSE(model->syncTargetChoosable());
}

TEST_F(DataSettingsTest, ExportFlowStatuses)
{
    auto model = make(&sync);
    model->startExport();
    EXPECT_TRUE(model->isExporting());
    EXPECT_EQ(model->exportStatus(), "Preparing export…");
    // A progress of -1 stands for "no known fraction", as while preparing and while compressing.
    EXPECT_EQ(model->exportProgress(), -1);
    model->startExport(); // one at a time
    EXPECT_EQ(backup.starts, 1);

    // Both ends are included: 0 of 3 gives 0.0 and 3 of 3 gives 1.0, still worded as downloading.
    for (int done = 0; done <= 3; ++done) {
        backup.progress.downloading(done, 3);
        EXPECT_EQ(model->exportStatus(), QString("Downloading originals… (%1 of 3)").arg(done));
        EXPECT_DOUBLE_EQ(model->exportProgress(), done / 3.0);
    }
    // The event loop runs before the status is read, so that an update sent through it has
    // arrived.
    backup.progress.packing(1, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->exportStatus(), "Packing your library… (1 of 4)");
    // With all 4 items packed the text moves on to compressing, and the fraction goes back to
    // unknown.
    backup.progress.packing(4, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->exportStatus(), "Compressing…");
    EXPECT_EQ(model->exportProgress(), -1);

    // Has to be set up before the export ends, because the signal sent at that point already
    // carries the folder.
    const QString downloads = useDownloadsFolder();
    const QString archive = root.write("kovi-backup-2026-12-17.zip", "zip");
    QSignalSpy asked(model.get(), &DataSettingsModel::saveExportRequested);
    // The outcome names the archive and a count of 1. Ending the run clears the status and asks
    // for a place to save; nothing is copied yet.
    backup.done({archive, 1, {}});
    EXPECT_FALSE(model->isExporting());
    EXPECT_TRUE(model->exportStatus().isEmpty());
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().toString(), "kovi-backup-2026-12-17.zip");
    EXPECT_EQ(asked.first().at(1).toUrl(), QUrl::fromLocalFile(downloads)) << "the dialog starts in Downloads";

    // The target exists with other content, so the save has to replace it and not fail or append.
    const QString target = root.write("chosen.zip", "old");
    model->saveExport(target);
    EXPECT_EQ(model->exportStatus(), "Exported 1 card.");
    EXPECT_FALSE(QFile::exists(archive)); // the temporary archive is gone
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "zip");
    // The backup holds the whole library: only its owner may read it, even
    // where it replaced a file others could read.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(DataSettingsTest, ExportEndings)
{
    struct Case {
        BackupExport::Outcome outcome;
        QString status;
    };
    BackupExport::Outcome nothing;
    nothing.nothingToExport = true;
    BackupExport::Outcome canceled;
    canceled.canceled = true;
    BackupExport::Outcome download;
    download.downloadFailed = true;
    BackupExport::Outcome failed;
    failed.error = "disk full";
    const QList<Case> cases{
        {nothing, "Nothing to export yet."},
        {canceled, "Export canceled."},
        {download, "Backup needs originals from your other devices and couldn't download them. Check your internet "
                   "connection and try again."},
        {failed, "Export failed: disk full"},
    };
    for (const Case& c : cases) {
        auto model = make(&sync);
        model->startExport();
        // Cancel is asked for in every case, yet only one ends as canceled: the final status
        // follows the outcome the backup reports, not the request.
        model->cancelExport();
        backup.done(c.outcome);
        EXPECT_EQ(model->exportStatus(), c.status);
        EXPECT_FALSE(model->isExporting());
        EXPECT_EQ(model->exportProgress(), -1);
    }
    EXPECT_EQ(backup.cancels, int(cases.size()));

    // A cancelled save dialog leaves an empty status and no archive.
    auto model = make(&sync);
    model->startExport();
    const QString archive = root.write("kovi-backup-x.zip", "zip");
    backup.done({archive, 2, {}});
    // An empty path stands for a dialog closed without a choice; the temporary archive is removed
    // all the same.
    model->saveExport(QString());
    EXPECT_TRUE(model->exportStatus().isEmpty());
    EXPECT_FALSE(QFile::exists(archive));
}

TEST_F(DataSettingsTest, SearchIndexSwitch)
{
    auto model = make(&sync);
    EXPECT_TRUE(model->desktopSearchEnabled());
    model->setDesktopSearchIndexing(false);
    EXPECT_FALSE(model->desktopSearchEnabled());
    EXPECT_TRUE(model->isRebuildingDesktopSearch());
    EXPECT_EQ(model->desktopSearchStatus(), "Removing cards from desktop search…");
    // The removal has not called back yet, so this request is dropped and not queued.
    model->rebuildDesktopSearchIndex(); // disabled while a change runs
    EXPECT_EQ(searchIndex.rebuilds, 0);
    searchIndex.done();
    EXPECT_FALSE(model->isRebuildingDesktopSearch());
    EXPECT_EQ(model->desktopSearchStatus(), "Cards removed from desktop search.");

    model->setDesktopSearchIndexing(true);
    // The fake keeps the newest callback, so this ends the enabling just asked for and not the
    // earlier removal.
    searchIndex.done();
    EXPECT_EQ(model->desktopSearchStatus(), "Search index enabled.");
    model->rebuildDesktopSearchIndex();
    EXPECT_EQ(model->desktopSearchStatus(), "Rebuilding index in the background…");
    searchIndex.done();
    EXPECT_EQ(model->desktopSearchStatus(), "Search index rebuilt.");
}

} // namespace
