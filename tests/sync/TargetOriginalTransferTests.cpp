/*
 * Exercises the transfer of clip files to and from a sync target, where an upload leaves a blob
 * stored under the digest of its bytes and a small JSON record per clip and role. Two machines
 * share one in-memory cloud and one manual clock, so what one uploads the other can download.
 * Results are read in three places: the files in the cloud, the read and write counters on each
 * machine's own target, and the ledger kept in that machine's defaults. Later tests swap in a
 * folder on disk, use the ledger alone, or add a clip library to cover eviction and deletion.
 */
#include "OriginalsFixture.h"
#include "platform/synctarget/FolderSyncTarget.h"
#include "platform/Defaults.h"
#include "store/ClipOperations.h"
#include "store/StoreHooks.h"
#include "sync/FileDigest.h"
#include "sync/OriginalRecord.h"

#include <QDirIterator>
#include <QtConcurrent>

namespace kovi::sync::test {
namespace {

using Role = OriginalSync::Role;

// Raw settings keys behind the ledger. Using them directly lets a test tell a list that was never
// stored from an empty one, or plant a value the ledger itself would not write.
const QString kImageList = QStringLiteral("originalSyncUploadedImageIDs");
const QString kVideoList = QStringLiteral("videoSyncUploadedIDs");
const QString kEvicted = QStringLiteral("originalSyncEvictedFileBytes");

class TargetOriginalTransferTest : public ::testing::Test {
protected:
    // Both machines are constructed from the cloud and the clock, so these two must stay declared
    // ahead of them.
    platform::MemorySyncTarget cloud;
    ManualClock clock;
    Machine a{cloud, clock};
    Machine b{cloud, clock};
    const QUuid id = QUuid::createUuid();

    // Lower-case hex SHA-256, 64 characters, the form that a record's sha256 field and blobPathOf
    // both work with.
    QString digestOf(const QByteArray& bytes) const
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
};

TEST_F(TargetOriginalTransferTest, UploadThenDownloadOnAnotherMachineGivesTheSameBytes)
{
    // 3 * 1048576 + 17 = 3145745 bytes; the odd length means that reading in power-of-two pieces
    // ends on a short one.
    const QByteArray movie = sampleBytes(3 * (1 << 20) + 17, 'm'); // more than one read piece
    a.write(QStringLiteral("clip.mov"), movie);
    a.uploadNow(a.request(Role::video, id, QStringLiteral("clip.mov")));

    EXPECT_TRUE(a.transfer->ledger().uploadedIDs(Role::video).contains(clipIDText(id)));
    const auto record = OriginalRecord::fromJson(cloud.files().value(recordPathOf(Role::video, id)));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record.value().fileName, QStringLiteral("clip.mov"));
    EXPECT_EQ(record.value().sha256, digestOf(movie));
    // The blob's path comes from its content alone, so neither the clip's id nor its file name is
    // needed to find the bytes.
    EXPECT_EQ(cloud.files().value(blobPathOf(digestOf(movie))), movie);
    EXPECT_TRUE(recordPathOf(Role::video, id).endsWith(QStringLiteral("video-") + clipIDText(id) + QStringLiteral(".json")));

    // Plants a stale entry saying 99 bytes of this file were evicted on b. The download brings the
    // file back, so the entry must go and the total below must drop to 0.
    b.defaults.setValue(kEvicted, QVariantMap{{QStringLiteral("clip.mov"), 99}});
    const auto placed = b.transfer->download(Role::video, id, QStringLiteral("clip.mov"));
    ASSERT_TRUE(placed.ok()) << placed.error().description().toStdString();
    EXPECT_EQ(placed.value(), b.rootPath + QStringLiteral("/clip.mov"));
    EXPECT_EQ(b.bytes(QStringLiteral("clip.mov")), movie);
    // A finished download also marks the clip as uploaded on b, since the target evidently holds
    // it already.
    EXPECT_TRUE(b.transfer->ledger().uploadedIDs(Role::video).contains(clipIDText(id)));
    EXPECT_EQ(b.transfer->ledger().evictedBytesTotal(), 0);

    // Present now: no further transfer.
    const int reads = b.target->blobReads;
    EXPECT_TRUE(b.transfer->download(Role::video, id, QStringLiteral("clip.mov")).ok());
    EXPECT_EQ(b.target->blobReads, reads);
}

// Runs one upload per starting state of the target with the remote check on, the last argument of
// request. The counters show what was sent, while the marker and the final cloud content must come
// out the same in each case.
TEST_F(TargetOriginalTransferTest, RemoteCheckMarksWithoutUploadingOnlyWhenTheTargetHoldsTheSameBytes)
{
    const QByteArray image = sampleBytes(4000, 'i');
    const QString blob = blobPathOf(digestOf(image));
    // saves: the record is written; sendsBytes: the blob is written too
    // (content-addressed: bytes already there under their digest are not sent again).
    struct Case {
        const char* name;
        std::function<void(platform::MemorySyncTarget&, const QByteArray& record)> arrange;
        bool saves;
        bool sendsBytes;
    };
    // Only the first case writes nothing. A wrong or missing record costs one record write, and a
    // blob that is absent or has the wrong size costs the blob write as well.
    const QList<Case> cases{
        {"record and blob match", [&](auto& t, const QByteArray& r) { put(t, recordPathOf(Role::image, id), r); put(t, blob, image); }, false, false},
        {"no record", [&](auto& t, const QByteArray&) { put(t, blob, image); }, true, false},
        {"nothing there", [&](auto&, const QByteArray&) {}, true, true},
        {"record names other bytes",
         [&](auto& t, const QByteArray&) {
             // File name and size are right here and the digest is well formed, so the digest is
             // the one field that gives the record away.
             put(t, recordPathOf(Role::image, id), OriginalRecord{QStringLiteral("a.png"), digestOf("x"), 4000}.toJson());
             put(t, blob, image);
         },
         true, false},
        {"blob missing", [&](auto& t, const QByteArray& r) { put(t, recordPathOf(Role::image, id), r); }, true, true},
        {"blob of another size", [&](auto& t, const QByteArray& r) { put(t, recordPathOf(Role::image, id), r); put(t, blob, image.left(10)); }, true, true},
        {"damaged record", [&](auto& t, const QByteArray&) { put(t, recordPathOf(Role::image, id), "{nope"); put(t, blob, image); }, true, false},
    };
    // Compared byte for byte after each upload, so toJson has to give the same text for the same
    // name, digest and size.
    const QByteArray goodRecord = OriginalRecord{QStringLiteral("a.png"), digestOf(image), image.size()}.toJson();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target and machine per case start the counters at zero and keep one case's files
        // out of the next, although all use the same clip id.
        platform::MemorySyncTarget target;
        Machine m(target, clock);
        m.write(QStringLiteral("a.png"), image);
        // Plants the files straight in the cloud, past the counting target of m, so they do not
        // show up in the write counts.
        c.arrange(target, goodRecord);
        m.uploadNow(m.request(Role::image, id, QStringLiteral("a.png"), true));
        EXPECT_EQ(m.target->otherWrites, c.saves ? 1 : 0);
        EXPECT_EQ(m.target->blobWrites, c.sendsBytes ? 1 : 0);
        EXPECT_TRUE(m.transfer->ledger().uploadedIDs(Role::image).contains(clipIDText(id)));
        EXPECT_EQ(target.files().value(blob), image);
        EXPECT_EQ(target.files().value(recordPathOf(Role::image, id)), goodRecord);
    }

    // Without the remote check the bytes always travel again.
    platform::MemorySyncTarget target;
    Machine m(target, clock);
    m.write(QStringLiteral("a.png"), image);
    put(target, blob, image);
    // The right blob is already in place, yet one blob write is expected: with the flag off, the
    // upload does not look for bytes it could reuse.
    m.uploadNow(m.request(Role::image, id, QStringLiteral("a.png"), false));
    EXPECT_EQ(m.target->blobWrites, 1);
}

TEST_F(TargetOriginalTransferTest, FailedUploadLeavesTheListsUnchanged)
{
    a.write(QStringLiteral("a.png"), sampleBytes(500, 'a'));
    // Breaks the upload at two different target operations. Either way the settings key must not
    // even be created, and no record may appear, since a record claims that the original can be
    // fetched.
    for (auto op : {platform::MemorySyncTarget::Op::write, platform::MemorySyncTarget::Op::stat}) {
        cloud.failNext(op);
        a.uploadNow(a.request(Role::image, id, QStringLiteral("a.png")));
        EXPECT_FALSE(a.defaults.contains(kImageList));
        EXPECT_FALSE(cloud.files().contains(recordPathOf(Role::image, id)));
    }
    // A missing local file is a failure too.
    a.uploadNow(a.request(Role::image, id, QStringLiteral("gone.png")));
    EXPECT_FALSE(a.defaults.contains(kImageList));

    // The same request succeeds afterwards, so a failed upload leaves nothing behind that blocks a
    // retry.
    a.uploadNow(a.request(Role::image, id, QStringLiteral("a.png")));
    EXPECT_TRUE(a.transfer->ledger().uploadedIDs(Role::image).contains(clipIDText(id)));
}

TEST_F(TargetOriginalTransferTest, UploadsOfOneOriginalShareAndTheQueueIsBounded)
{
    // Makes blob writes stop inside the target until a permit is released, which keeps the first
    // upload running while the others are asked for.
    a.target->holdBlobWrites = true;
    a.write(QStringLiteral("a.png"), sampleBytes(100, 'a'));
    const auto first = a.transfer->upload(a.request(Role::image, id, QStringLiteral("a.png")));
    // Waits until the first upload is really inside its blob write; without this the second
    // request might not overlap it.
    a.target->entered.acquire();
    const auto again = a.transfer->upload(a.request(Role::image, id, QStringLiteral("a.png")));
    EXPECT_FALSE(again.isFinished());

    // Fill the queue with other clips; the one past the bound is refused at once.
    QList<QFuture<void>> queued;
    // Counts from 1 because the held upload already takes one place. With a bound of 4, for
    // example, the loop would add 3, and the repeated request for the first clip takes no place of
    // its own.
    for (int i = 1; i < TargetOriginalTransfer::kMaxQueuedUploads; ++i) {
        const QString name = QStringLiteral("f%1.png").arg(i);
        a.write(name, sampleBytes(50, char(i)));
        queued << a.transfer->upload(a.request(Role::image, QUuid::createUuid(), name));
    }
    a.write(QStringLiteral("extra.png"), sampleBytes(50, 'x'));
    const QUuid extra = QUuid::createUuid();
    // The future is finished although the target is still held, so the request was turned away
    // instead of waiting for a place.
    EXPECT_TRUE(a.transfer->upload(a.request(Role::image, extra, QStringLiteral("extra.png"))).isFinished());

    a.target->holdBlobWrites = false;
    // One permit for each accepted upload, so none stays blocked even if it reached the hold
    // before the flag was cleared.
    a.target->released.release(TargetOriginalTransfer::kMaxQueuedUploads);
    a.transfer->waitForIdle();
    EXPECT_TRUE(again.isFinished());
    const auto listed = a.transfer->ledger().uploadedIDs(Role::image);
    // The first upload plus kMaxQueuedUploads - 1 others. The repeated request adds neither an id
    // nor a blob write, and the refused clip stays unlisted.
    EXPECT_EQ(listed.size(), TargetOriginalTransfer::kMaxQueuedUploads);
    EXPECT_FALSE(listed.contains(clipIDText(extra)));
    EXPECT_EQ(a.target->blobWrites, TargetOriginalTransfer::kMaxQueuedUploads);
}

TEST_F(TargetOriginalTransferTest, OverlappingDownloadsOfOneFileMakeOneTransfer)
{
    const QByteArray image = sampleBytes(2000, 'o');
    a.write(QStringLiteral("o.png"), image);
    a.uploadNow(a.request(Role::image, id, QStringLiteral("o.png")));

    b.target->holdBlobReads = true;
    auto first = b.transfer->downloadInBackground(Role::image, id, QStringLiteral("o.png"));
    // The first download is now stuck in its blob read, so the file is not yet in place when the
    // second one is asked for.
    b.target->entered.acquire();
    auto second = b.transfer->downloadInBackground(Role::image, id, QStringLiteral("o.png"));
    // Spins until the second download has joined the first. Releasing the read earlier could let
    // the first finish, and the second would then just find the file present, giving the same read
    // count without any overlap.
    while (b.transfer->joinedDownloads() < 1)
        QThread::yieldCurrentThread();
    // A single permit is enough because a single read is expected; reads are still on hold, so a
    // second one would find no permit.
    b.target->released.release();
    first.waitForFinished();
    second.waitForFinished();

    ASSERT_TRUE(first.result().ok());
    ASSERT_TRUE(second.result().ok());
    EXPECT_EQ(second.result().value(), first.result().value());
    EXPECT_EQ(b.target->blobReads, 1);
    EXPECT_EQ(b.bytes(QStringLiteral("o.png")), image);
}

TEST_F(TargetOriginalTransferTest, FailedOrDamagedDownloadLeavesNoFileBehind)
{
    const QByteArray image = sampleBytes(3000, 'd');
    a.write(QStringLiteral("d.png"), image);
    a.uploadNow(a.request(Role::image, id, QStringLiteral("d.png")));
    const QString blob = blobPathOf(digestOf(image));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Only domain and code are compared, which leaves the wording of the message free to
        // change.
        Error expected; // its domain and code
    };
    // The cases share one cloud and run in order without repair in between. The truncated blob
    // replaces the damaged one, and the record is dropped last because each case after that would
    // fail with missingRecord instead of its own error.
    const QList<Case> cases{
        {"connection drops mid-file", [&] { b.target->breakNextBlobRead = true; }, Error{QStringLiteral("Gated"), 1}},
        {"target unreachable", [&] { cloud.failNext(platform::MemorySyncTarget::Op::stat); },
         Error{platform::MemorySyncTargetError::injected}},
        {"blob damaged", [&] { QByteArray bad = image; bad[5] = 'X'; put(cloud, blob, bad); }, Error{OriginalSyncError::damaged}},
        {"blob truncated", [&] { put(cloud, blob, image.left(100)); }, Error{OriginalSyncError::damaged}},
        {"no record", [&] { drop(cloud, recordPathOf(Role::image, id)); }, Error{OriginalSyncError::missingRecord}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto placed = b.transfer->download(Role::image, id, QStringLiteral("d.png"));
        ASSERT_FALSE(placed.ok());
        EXPECT_EQ(placed.error().domain, c.expected.domain);
        EXPECT_EQ(placed.error().code, c.expected.code);
        // Looks at every file the machine has, not just d.png, so a partly written file under
        // another name would fail this too.
        EXPECT_EQ(b.everyFile(), QStringList());
        EXPECT_FALSE(b.defaults.contains(kImageList));
    }
    // Unsafe names never leave the storage root.
    EXPECT_FALSE(b.transfer->download(Role::image, id, QStringLiteral("../d.png")).ok());
}

TEST_F(TargetOriginalTransferTest, EnsureLocalImageAnswersWithoutTheTargetWhenItCan)
{
    a.write(QStringLiteral("here.png"), "x");
    // Sync is off and the next ten stat calls would fail, so the answers below cannot depend on
    // reaching the target.
    cloud.failNext(platform::MemorySyncTarget::Op::stat, 10);
    a.defaults.setValue(QStringLiteral("iCloudSyncEnabled"), false);
    auto present = a.transfer->ensureLocalImage(std::nullopt, QStringLiteral("here.png"));
    // Checked before result(), which would otherwise wait for the future and hide that the answer
    // was not immediate.
    ASSERT_TRUE(present.isFinished());
    EXPECT_EQ(present.result().value(), a.rootPath + QStringLiteral("/here.png"));
    // A file name can be lacking in two ways, no value or an empty string, and both must give
    // notAvailable.
    for (const auto& name : {std::optional<QString>(), std::optional<QString>(QString())}) {
        auto none = a.transfer->ensureLocalImage(id, name);
        ASSERT_TRUE(none.isFinished());
        EXPECT_TRUE(none.result().error().is(OriginalSyncError::notAvailable));
    }
    // Records are filed by clip id, so without an id a file that is not on disk has nowhere to be
    // fetched from.
    auto noID = a.transfer->ensureLocalImage(std::nullopt, QStringLiteral("missing.png"));
    ASSERT_TRUE(noID.isFinished());
    EXPECT_TRUE(noID.result().error().is(OriginalSyncError::notAvailable));
    // With neither a video nor a document name the result is a success holding an empty path,
    // unlike the image call, which reports an error.
    auto neither = a.transfer->ensureLocalVideoOrDocument(id, std::nullopt, QString());
    ASSERT_TRUE(neither.isFinished());
    EXPECT_EQ(neither.result().value(), QString());
}

TEST_F(TargetOriginalTransferTest, ChangingTheTargetResetsTheUploadMarkers)
{
    OriginalLedger& ledger = a.transfer->ledger();
    ledger.markUploaded(id, Role::image);
    a.transfer->checkEnvironment(); // first check: stored, lists kept
    EXPECT_TRUE(ledger.uploadedIDs(Role::image).contains(clipIDText(id)));
    a.transfer->checkEnvironment();
    EXPECT_TRUE(ledger.uploadedIDs(Role::image).contains(clipIDText(id)));

    ledger.recordEvictedBytes(QStringLiteral("e.png"), 10);
    // Changes how the target describes itself, which is what checkEnvironment compares with the
    // stored text.
    a.target->m_describe = QStringLiteral("https://dav.example/kovi");
    a.transfer->checkEnvironment();
    // Upload markers speak about the old target and are dropped. The evicted byte counts speak
    // about files gone from this disk, so they survive the change.
    EXPECT_TRUE(ledger.uploadedIDs(Role::image).isEmpty());
    EXPECT_EQ(ledger.evictedBytesTotal(), 10);
    // The new description is stored, so the next check compares against it.
    EXPECT_EQ(a.defaults.stringValue(QStringLiteral("originalSyncCloudKitEnvironment")), QStringLiteral("https://dav.example/kovi"));
}

// Joins a folder target, uploads once, then replaces the folder behind the transfer's back.
// Neither an upload nor a deletion may touch what now stands at that path.
TEST(TargetIdentityTest, OriginalsGoNowhereButToTheJoinedTarget)
{
    // What stands at the target's path when an upload starts.
    struct Case {
        const char* what;
        std::function<void(const QString& path)> replace;
    };
    const Case cases[] = {
        {"an empty folder, as an unmounted share's mount point", [](const QString&) {}},
        {"another library's target", [](const QString& path) {
             platform::FolderSyncTarget other(path);
             // Sets up a complete target of its own at the same path, so a check that merely looks
             // for a valid target there would be fooled.
             ASSERT_TRUE(setUpSyncTarget(other).ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // parent holds the share, root the local originals, and away takes the real share once it
        // is moved.
        kovi::test::TempRoot parent, root, away;
        const QString path = parent.file(QStringLiteral("share"));
        ASSERT_TRUE(QDir().mkpath(path));
        platform::FolderSyncTarget folder(path);
        const auto joined = setUpSyncTarget(folder);
        ASSERT_TRUE(joined.ok());
        ManualClock clock;
        auto defaults = Defaults::inMemory();
        defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
        // The id returned by the setup is what ties this library to that one target; a folder at
        // the right path is not enough.
        defaults->setValue(QStringLiteral("syncTargetId"), joined.value());
        TargetOriginalTransfer::Services services;
        services.defaults = defaults.get();
        services.clock = &clock;
        services.storageRoot = root.path();
        services.target = std::make_unique<platform::FolderSyncTarget>(path);
        TargetOriginalTransfer transfer(std::move(services));

        // Joined: the upload lands.
        root.write(QStringLiteral("first.png"), sampleBytes(3000, 'f'));
        UploadRequest first;
        first.clipID = QUuid::createUuid();
        first.path = root.file(QStringLiteral("first.png"));
        first.fileName = QStringLiteral("first.png");
        transfer.upload(first).waitForFinished();
        // Shows that the setup works while the real target is there, so the later failure comes
        // from the swap alone.
        ASSERT_EQ(transfer.uploadFailures().count, 0);
        ASSERT_TRUE(QFile::exists(path + QLatin1Char('/') + recordPathOf(Role::image, first.clipID)));

        // The share goes; something else stands at its path.
        ASSERT_TRUE(QDir().rename(path, away.file(QStringLiteral("share"))));
        ASSERT_TRUE(QDir().mkpath(path));
        c.replace(path);
        // Lists files at any depth, hidden ones included, so that a stray temporary file would
        // show up as a difference.
        QStringList before;
        for (QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            before << it.next();

        root.write(QStringLiteral("second.png"), sampleBytes(3000, 's'));
        // Copies the first request to keep its other settings, then replaces the three fields that
        // name the clip and its file.
        UploadRequest second = first;
        second.clipID = QUuid::createUuid();
        second.path = root.file(QStringLiteral("second.png"));
        second.fileName = QStringLiteral("second.png");
        transfer.upload(second).waitForFinished();
        // Deleting a clip normally removes its record from the target, so this path has to respect
        // the swap as well.
        transfer.clipsDeleted(first.clipID);
        transfer.waitForIdle();

        QStringList after;
        for (QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            after << it.next();
        EXPECT_EQ(after, before) << "something was written to what is not the target";
        EXPECT_FALSE(transfer.ledger().uploadedIDs(Role::image).contains(clipIDText(second.clipID)));
        const auto failures = transfer.uploadFailures();
        // Exactly one: the refused upload counts as a failure, the deletion does not.
        EXPECT_EQ(failures.count, 1);
        EXPECT_TRUE(failures.lastError.startsWith(QStringLiteral("Sync target not found at ") + path))
            << failures.lastError.toStdString();
    }
}

TEST(OriginalLedgerTest, EvictedBytesReadAsEmptyUnlessEveryValueIsAnInteger)
{
    auto defaults = Defaults::inMemory();
    OriginalLedger ledger(*defaults);
    EXPECT_EQ(ledger.evictedBytesTotal(), 0);
    // The string "7" spoils the whole map: the total is 0, not 5 from the good entry and not 12
    // from a conversion.
    defaults->setValue(kEvicted, QVariantMap{{QStringLiteral("a"), 5}, {QStringLiteral("b"), QStringLiteral("7")}});
    EXPECT_EQ(ledger.evictedBytesTotal(), 0);
    // The new entry starts a fresh map, so the total is 3; keeping the old entry for a would have
    // given 8.
    ledger.recordEvictedBytes(QStringLiteral("c"), 3); // replaces the odd map
    EXPECT_EQ(ledger.evictedBytesTotal(), 3);
    ledger.recordEvictedBytes(QStringLiteral("d"), 4);
    // No value, an empty name and an unknown name are passed over. Only c is removed, so 3 + 4
    // leaves 4.
    ledger.forgetEvictedBytes({std::nullopt, QString(), QStringLiteral("c"), QStringLiteral("zz")});
    EXPECT_EQ(ledger.evictedBytesTotal(), 4);
    ledger.markUploaded(QUuid::createUuid(), Role::document);
    ledger.markUploaded(QUuid(), Role::document);
    ledger.markUploaded(QUuid(), Role::document);
    // One random id plus the null id, which was marked twice but is listed once.
    EXPECT_EQ(ledger.uploadedIDs(Role::document).size(), 2);
}

// Eviction and deletion, on a library ---------------------------------------

class OriginalEvictionTest : public SyncStoreTest {
protected:
    platform::MemorySyncTarget cloud;
    // Held by pointer because it takes the base fixture's defaults, root and container, which are
    // ready to use only after the base SetUp.
    std::unique_ptr<Machine> m;
    const QByteArray photo = sampleBytes(5000, 'p');

    void SetUp() override
    {
        SyncStoreTest::SetUp();
        // Gives the target an identity. Without this file eviction removes nothing, as a later
        // test shows.
        put(cloud, QStringLiteral("format.json"), R"({"format":"kovi-sync","version":1,"id":"target-one"})");
        m = std::make_unique<Machine>(cloud, clock, defaults.get(), root.path(), &controller->container());
        defaults->setValue(QStringLiteral("storageMode"), QStringLiteral("optimize"));
    }
    void TearDown() override
    {
        // The machine goes first because it was built on objects that belong to the base fixture.
        m.reset();
        SyncStoreTest::TearDown();
    }
    // Saves the clip before uploading its file under the clip's id. All clips made here carry the
    // same photo, so they have separate records but share one blob.
    store::Clip* uploadedClip(const QString& name)
    {
        store::Clip* clip = newClip(QStringLiteral("c"), name);
        save();
        m->write(name, photo);
        m->uploadNow(m->request(Role::image, *clip->id(), name));
        return clip;
    }
    // Runs one eviction pass to its end and returns how many files it removed.
    int evict() { return await(m->transfer->evictIfOptimizing()); }
    QString blobOfPhoto() const
    {
        return blobPathOf(QString::fromLatin1(QCryptographicHash::hash(photo, QCryptographicHash::Sha256).toHex()));
    }
};

// Uploads a clip, spoils one thing on the target, then runs a pass. The local file may go only if
// record and blob still match it; in any doubt it stays.
TEST_F(OriginalEvictionTest, EvictsOnlyWhatTheTargetHoldsIntact)
{
    struct Case {
        const char* name;
        std::function<void(const QUuid&)> arrange;
        bool evicted;
    };
    const QList<Case> cases{
        {"intact", [](const QUuid&) {}, true},
        {"blob missing", [&](const QUuid&) { drop(cloud, blobOfPhoto()); }, false},
        {"blob of another size", [&](const QUuid&) { put(cloud, blobOfPhoto(), photo.left(4999)); }, false},
        {"blob with other bytes of the same size",
         [&](const QUuid&) { QByteArray bad = photo; bad[0] = 'Z'; put(cloud, blobOfPhoto(), bad); }, false},
        {"record missing", [&](const QUuid& id) { drop(cloud, recordPathOf(Role::image, id)); }, false},
        {"record names other bytes",
         [&](const QUuid& id) {
             // The size is right and the digest has the usual 64 characters, so only comparing
             // digests reveals the mismatch.
             put(cloud, recordPathOf(Role::image, id),
                         OriginalRecord{QStringLiteral("x.png"), QString(64, QLatin1Char('a')), photo.size()}.toJson());
         },
         false},
        {"target unreachable", [&](const QUuid&) { cloud.failNext(platform::MemorySyncTarget::Op::stat, 2); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("p%1.png").arg(n++);
        // The cases share one blob, and the one before may have removed or altered it.
        put(cloud, blobOfPhoto(), photo);
        store::Clip* clip = uploadedClip(name);
        c.arrange(*clip->id());
        // Clears the count so that the total reflects this case alone: 5000 if the file went,
        // otherwise 0.
        defaults->remove(kEvicted);
        EXPECT_EQ(evict(), c.evicted ? 1 : 0);
        EXPECT_EQ(m->has(name), !c.evicted);
        EXPECT_EQ(m->transfer->ledger().evictedBytesTotal(), c.evicted ? photo.size() : 0);
        // Nothing else evicts on the next pass either way.
        if (c.evicted)
            EXPECT_EQ(evict(), 0);
        // A spared file would still be a candidate and would raise the count of a later case, so
        // its clip is removed here.
        ctx().deleteObject(clip);
        save();
    }
}

TEST_F(OriginalEvictionTest, RefusesUnlessOptimizingOnTheSameTargetAndWaitsForImports)
{
    store::Clip* clip = uploadedClip(QStringLiteral("a.png"));
    defaults->setValue(QStringLiteral("storageMode"), QStringLiteral("downloadOriginals"));
    EXPECT_EQ(evict(), 0);
    defaults->setValue(QStringLiteral("storageMode"), QStringLiteral("optimize"));
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), false);
    EXPECT_EQ(evict(), 0);
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);

    // Another target behind the same address: eviction pauses and says so.
    put(cloud, QStringLiteral("format.json"), R"({"format":"kovi-sync","version":1,"id":"target-two"})");
    EXPECT_EQ(evict(), 0);
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("originalSyncAccountMismatch")));
    put(cloud, QStringLiteral("format.json"), R"({"format":"kovi-sync","version":1,"id":"target-one"})");
    // A target the sync engine has not marked yet: nothing goes.
    drop(cloud, QStringLiteral("format.json"));
    EXPECT_EQ(evict(), 0);
    put(cloud, QStringLiteral("format.json"), R"({"format":"kovi-sync","version":1,"id":"target-one"})");

    // A clip in analysis is spared for this pass.
    m->inAnalysis = {clip->objectID()};
    // The right target is back and the mode allows eviction, so the analysis entry is what spares
    // the file; once it is cleared, the same clip is evicted below.
    EXPECT_EQ(evict(), 0);
    EXPECT_FALSE(defaults->boolValue(QStringLiteral("originalSyncAccountMismatch")));
    m->inAnalysis.clear();

    // While an import runs, the pass waits for it.
    m->importing = true;
    auto pass = m->transfer->evictIfOptimizing();
    // Moves the manual clock through 20 polling intervals and lets pending events run each time,
    // so the pass has had many chances to go ahead too early.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        clock.advance(TargetOriginalTransfer::kImportPollMs);
    }
    EXPECT_FALSE(pass.isFinished());
    EXPECT_TRUE(m->has(QStringLiteral("a.png")));
    m->importing = false;
    // The pass that was waiting carries on by itself once the import ends; it does not have to be
    // started again.
    EXPECT_EQ(await(pass), 1);
    EXPECT_FALSE(m->has(QStringLiteral("a.png")));
}

TEST_F(OriginalEvictionTest, UploadWithEvictionRemovesTheFileOnlyAfterTheTargetConfirmsIt)
{
    store::Clip* clip = newClip(QStringLiteral("v"));
    clip->setVideoFileName(QStringLiteral("v.mov"));
    save();
    m->write(QStringLiteral("v.mov"), photo);
    // The last two arguments are the remote check, off, and eviction after the upload, on. The
    // file is gone when the call returns, and its 5000 bytes are counted.
    m->uploadNow(m->request(Role::video, *clip->id(), QStringLiteral("v.mov"), false, true));
    EXPECT_FALSE(m->has(QStringLiteral("v.mov")));
    EXPECT_EQ(m->transfer->ledger().evictedBytesTotal(), photo.size());

    // The same bytes found already on the target with the remote check: marked, not evicted.
    store::Clip* other = newClip(QStringLiteral("w"));
    save();
    m->write(QStringLiteral("w.mov"), photo);
    // The last part of the blob path is the digest itself. The blob is there from the first
    // upload, so with this record the target holds everything for the second clip.
    put(cloud, recordPathOf(Role::video, *other->id()),
                OriginalRecord{QStringLiteral("w.mov"), blobOfPhoto().section(QLatin1Char('/'), -1), photo.size()}.toJson());
    m->uploadNow(m->request(Role::video, *other->id(), QStringLiteral("w.mov"), true, true));
    EXPECT_TRUE(m->has(QStringLiteral("w.mov")));
    EXPECT_TRUE(m->transfer->ledger().uploadedIDs(Role::video).contains(clipIDText(*other->id())));
}

TEST_F(OriginalEvictionTest, DeletingAClipCommitsThenForgetsItsOriginals)
{
    // Connects store::deleteClip to the transfer; the cleanup checked below is triggered through
    // these hooks.
    m->transfer->installStoreHooks(storeHooks());
    store::Clip* clip = uploadedClip(QStringLiteral("gone.png"));
    const QUuid id = *clip->id();
    // Evicts first so that there is a byte count for the deletion to forget, besides the marker
    // and the record.
    EXPECT_EQ(evict(), 1);
    ASSERT_EQ(m->transfer->ledger().evictedBytesTotal(), photo.size());

    ASSERT_TRUE(store::deleteClip(clip, ctx()).ok());
    // The target is cleaned up in the background after the deletion has been committed, so the
    // checks have to wait for it.
    m->transfer->waitForIdle();
    EXPECT_FALSE(m->transfer->ledger().uploadedIDs(Role::image).contains(clipIDText(id)));
    EXPECT_FALSE(cloud.files().contains(recordPathOf(Role::image, id)));
    EXPECT_EQ(m->transfer->ledger().evictedBytesTotal(), 0);
    EXPECT_EQ(sqlCount(QStringLiteral("SELECT COUNT(*) FROM Clip")), 0);

    // With sync off the records stay.
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), false);
    // The upload still writes its record with sync off, so finding it at the end shows that the
    // deletion left it alone.
    store::Clip* kept = uploadedClip(QStringLiteral("kept.png"));
    const QUuid keptID = *kept->id();
    ASSERT_TRUE(store::deleteClip(kept, ctx()).ok());
    m->transfer->waitForIdle();
    EXPECT_TRUE(cloud.files().contains(recordPathOf(Role::image, keptID)));
    // The hooks lead to a transfer that TearDown destroys, so they are taken out while it still
    // exists.
    TargetOriginalTransfer::removeStoreHooks(storeHooks());
}

} // namespace
} // namespace kovi::sync::test
