// Originals of several libraries on one real target, a folder and
// `rclone serve webdav`, on a manual clock: blobs nobody names any more go
// after the grace period and no sooner, a machine that was away keeps what it
// needs or uploads it again, a download that comes before its upload is done
// once the record appears, and many uploads at once all arrive.
#include "RcloneWebDav.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/synctarget/FolderSyncTarget.h"
#include "platform/synctarget/WebDavSyncTarget.h"
#include "support/FutureResult.h"
#include "support/TempRoot.h"
#include "sync/BlobCollection.h"
#include "sync/OriginalRecord.h"
#include "sync/SyncWorker.h"
#include "sync/TargetOriginalTransfer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace kovi;
using namespace kovi::sync;

namespace {

using Role = OriginalSync::Role;
// In milliseconds, 86400000 a day. The ll suffix makes the arithmetic 64-bit: forty days are
// 3456000000, more than a 32-bit int holds.
constexpr qint64 kDay = 24ll * 60 * 60 * 1000;

// A file that cannot be opened reads as empty, so comparing it with real bytes fails the test
// without a separate check.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Forwards to another target; beforeWrite runs before each write of a file.
class HookedTarget final : public platform::SyncTarget {
public:
    // beforeWrite must not be empty, since calling an empty std::function throws. library() adds
    // this wrapper only when it was given a hook.
    HookedTarget(std::unique_ptr<platform::SyncTarget> inner, std::function<void(const QString&)> beforeWrite)
        : m_inner(std::move(inner)), m_beforeWrite(std::move(beforeWrite))
    {
    }
    QString describe() const override { return m_inner->describe(); }
    Result<QList<platform::SyncEntry>> list(const QString& f) override { return m_inner->list(f); }
    Result<QStringList> listFolders(const QString& f) override { return m_inner->listFolders(f); }
    Result<std::optional<platform::SyncEntry>> stat(const QString& p) override { return m_inner->stat(p); }
    Result<QByteArray> read(const QString& p) override { return m_inner->read(p); }
    Status readToFile(const QString& p, const QString& l) override { return m_inner->readToFile(p, l); }
    Status write(const QString& p, const QByteArray& d) override
    {
        // The hook finishes before the write reaches the inner target, so it can change the target
        // between what the caller has just checked and what it is about to write.
        m_beforeWrite(p);
        return m_inner->write(p, d);
    }
    Status writeFromFile(const QString& p, const QString& l) override
    {
        m_beforeWrite(p);
        return m_inner->writeFromFile(p, l);
    }
    Status remove(const QString& p) override { return m_inner->remove(p); }

private:
    std::unique_ptr<platform::SyncTarget> m_inner;
    std::function<void(const QString&)> m_beforeWrite;
};

// One library: its own storage root, settings and transfer of originals.
struct Library {
    Library(std::unique_ptr<platform::SyncTarget> target, Clock& clock) : defaults(Defaults::inMemory())
    {
        defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
        TargetOriginalTransfer::Services services;
        services.defaults = defaults.get();
        services.clock = &clock;
        services.storageRoot = root.path();
        // Has to come before the target is moved into the services below, after which the pointer
        // is null.
        const auto joined = setUpSyncTarget(*target);
        EXPECT_TRUE(joined.ok());
        // The id is copied into the closure, because joined is gone when the constructor returns
        // while the transfer may ask again at any time.
        services.joinedTargetId = [id = joined.valueOr(QString())] { return std::optional<QString>(id); };
        services.target = std::move(target);
        transfer = std::make_unique<TargetOriginalTransfer>(std::move(services));
    }

    // A new clip whose original is uploaded as the analysis does.
    QUuid save(const QString& name, const QByteArray& bytes)
    {
        // A fresh id on each call makes equal bytes saved twice two clips with two records, though
        // they share one blob.
        const QUuid id = QUuid::createUuid();
        root.write(name, bytes);
        // Waits for the end of the upload but does not report its outcome; tests look at
        // uploaded(), uploadFailures() or the blobs instead.
        transfer->upload(request(id, name, false)).waitForFinished();
        return id;
    }
    // What the media backfill offers for a clip off the uploaded list.
    UploadRequest request(const QUuid& id, const QString& name, bool checkRemoteFirst) const
    {
        UploadRequest r;
        r.role = Role::image;
        r.clipID = id;
        r.path = root.file(name);
        r.fileName = name;
        r.checkRemoteFirst = checkRemoteFirst;
        return r;
    }
    void remove(const QUuid& id)
    {
        // The deletion is carried on in the background. Waiting for idle lets the next line of a
        // test count on the record being gone, which a following collect() needs to find the blob
        // unnamed.
        transfer->clipsDeleted(id);
        transfer->waitForIdle();
    }
    BlobCollection::Outcome collect()
    {
        const auto outcome = kovi::test::resultServingEvents(transfer->collectUnnamedBlobs());
        // A failed collection is recorded without stopping the test, and a default Outcome is
        // returned so that the caller still has something to compare.
        EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error().description().toStdString());
        return outcome.ok() ? outcome.value() : BlobCollection::Outcome{};
    }
    // Asks this library's own ledger, not the target. The two can differ: a marker stays set when
    // another machine has removed the record and the blob.
    bool uploaded(const QUuid& id) const { return transfer->ledger().isUploaded(id, Role::image); }

    kovi::test::TempRoot root;
    std::unique_ptr<Defaults> defaults;
    // Destroyed before the defaults and the root, which the transfer uses through a plain pointer
    // and a path.
    std::unique_ptr<TargetOriginalTransfer> transfer;
};

// Lower-case hex, the form in which the target names its blob files, so the result can be compared
// with blobs() directly.
QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Deterministic content: equal seed and size mean one digest, and a different seed or size means
// another blob. Tests rely on this both to share a blob and to keep blobs apart.
QByteArray bytesOf(char seed, int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 13);
    return b;
}

// Runs each test twice, once per kind of target. Every Library gets a target object of its own,
// and what they have in common is the folder behind it and the clock.
class OriginalsOnTarget : public ::testing::TestWithParam<const char*> {
protected:
    ManualClock clock;
    kovi::test::TempRoot shared; // the folder target, or the folder rclone serves
    kovi::sync::test::RcloneWebDav server;
    // Holds pointers so that the references given out by library() stay valid when the vector
    // grows; tests keep the first ones while adding more.
    std::vector<std::unique_ptr<Library>> libraries;

    // Compares the text, since == on two const char pointers would compare addresses.
    bool webDav() const { return QLatin1String(GetParam()) == QLatin1String("webdav"); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing server is
        // reported once with its reason and not as a string of transfer errors.
        if (webDav())
            ASSERT_TRUE(server.start(shared.path())) << server.error().toStdString();
    }
    // The libraries go while the clock, the server and the shared folder are still there, since
    // their transfers may use all three.
    void TearDown() override { libraries.clear(); }

    Library& library(std::function<void(const QString&)> beforeWrite = {})
    {
        std::unique_ptr<platform::SyncTarget> target;
        if (webDav()) {
            auto made = platform::WebDavSyncTarget::create(
                server.url(), {QString::fromLatin1(kovi::sync::test::RcloneWebDav::kUser), QString::fromLatin1(kovi::sync::test::RcloneWebDav::kPassword)});
            EXPECT_TRUE(made.ok());
            target = std::move(made.value());
        } else {
            target = std::make_unique<platform::FolderSyncTarget>(shared.path());
        }
        // The hook sits outside the real target, so it sees the writes of this one library and not
        // those of the others.
        if (beforeWrite)
            target = std::make_unique<HookedTarget>(std::move(target), std::move(beforeWrite));
        libraries.push_back(std::make_unique<Library>(std::move(target), clock));
        return *libraries.back();
    }

    // The blobs the target holds, by digest.
    QSet<QString> blobs() const
    {
        // Reads the shared folder on disk for both kinds of target, as rclone serves that same
        // folder. This shows what is really stored, independent of the code under test. A folder
        // that does not exist yet gives an empty set.
        QSet<QString> out;
        QDirIterator it(shared.path() + QStringLiteral("/blobs/sha256"), QDir::Files);
        while (it.hasNext())
            out << QFileInfo(it.next()).fileName();
        return out;
    }
};

TEST_P(OriginalsOnTarget, ABlobGoesOnlyWhenNoRecordNamesItForTheGracePeriod)
{
    Library& a = library();
    Library& b = library();
    const QByteArray shared = bytesOf('s', 5000), own = bytesOf('o', 7000);
    const QUuid aShared = a.save(QStringLiteral("a1.png"), shared);
    const QUuid aOwn = a.save(QStringLiteral("a2.png"), own);
    const QUuid bShared = b.save(QStringLiteral("b1.png"), shared); // the same bytes, one blob
    // Three clips but two blobs, because a1.png and b1.png have the same digest.
    ASSERT_EQ(blobs(), (QSet<QString>{digestOf(shared), digestOf(own)}));

    // Deleted on A, kept on B.
    a.remove(aShared);
    a.remove(aOwn);
    BlobCollection::Outcome outcome = a.collect();
    // The shared blob is still named by B's record although A has deleted its clip; only the 7000
    // bytes that A alone had start to wait.
    EXPECT_EQ(outcome.named, 1);
    EXPECT_EQ(outcome.waiting, 1);
    EXPECT_EQ(outcome.removed, 0);

    // Every machine counts from the moment the blob was first seen unnamed.
    clock.advance(29 * kDay);
    // B has not collected before, yet the blob counts as waiting and not as new: the time of first
    // sight is kept where all machines can read it.
    outcome = b.collect();
    EXPECT_EQ(outcome.removed, 0);
    EXPECT_EQ(outcome.waiting, 1);

    // 29 days, then one day and a millisecond, put the clock just past 30 days after A's first
    // collection.
    clock.advance(1 * kDay + 1);
    outcome = b.collect();
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(outcome.removedBytes, own.size());
    EXPECT_EQ(blobs(), QSet<QString>{digestOf(shared)});

    // B's clip still opens on a third machine.
    Library& c = library();
    const auto placed = c.transfer->download(Role::image, bShared, QStringLiteral("b1.png"));
    ASSERT_TRUE(placed.ok()) << placed.error().description().toStdString();
    EXPECT_EQ(readFile(c.root.file(QStringLiteral("b1.png"))), shared);
}

TEST_P(OriginalsOnTarget, AGracePeriodSetShorterStillCountsWholeDaysAndForeignFilesStay)
{
    Library& a = library();
    // Set in A's own defaults, so the shorter period applies to collections run by A.
    a.defaults->setValue(SettingsKey::OriginalsBlobGraceDays, 2);
    const QUuid id = a.save(QStringLiteral("x.png"), bytesOf('x', 300));
    a.remove(id);
    // Placed directly in the blob folder, which exists only because the save above has put a blob
    // there. Its name is not a digest, so collection must neither count nor remove it.
    QFile foreign(shared.file(QStringLiteral("blobs/sha256/notes.txt")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    // The first collection starts the count; the deletion itself does not.
    EXPECT_EQ(a.collect().waiting, 1);
    // One millisecond short of two days removes nothing, and the next millisecond does: a blob
    // that has waited exactly the full period is due.
    clock.advance(2 * kDay - 1);
    EXPECT_EQ(a.collect().removed, 0);
    clock.advance(1);
    EXPECT_EQ(a.collect().removed, 1);
    EXPECT_EQ(blobs(), QSet<QString>{QStringLiteral("notes.txt")});
}

TEST_P(OriginalsOnTarget, CollectionRunsByItselfSoonAfterStartAndThenDaily)
{
    Library& a = library();
    const QUuid id = a.save(QStringLiteral("s.png"), bytesOf('s', 400));
    a.remove(id);
    a.transfer->scheduleCollection();
    // Waits for the work that a clock step started and then runs the events it left for this
    // thread. The other way round, events posted by the last piece of work would stay undelivered.
    const auto settle = [&] {
        a.transfer->waitForIdle();
        QCoreApplication::processEvents();
    };
    clock.advance(TargetOriginalTransfer::kFirstCollectionMs); // marks the unnamed blob
    settle();
    // The first run only notes the blob as unnamed, so it must still be there.
    ASSERT_EQ(blobs().size(), 1);
    // Each step is settled before the clock moves on, so one run is over before the next is due.
    // Within thirty intervals of the marking run the blob has to be gone.
    for (int day = 0; day < 30; ++day) {
        clock.advance(TargetOriginalTransfer::kCollectionIntervalMs);
        settle();
    }
    EXPECT_TRUE(blobs().isEmpty()) << "removed by the daily run past the grace period";
}

TEST_P(OriginalsOnTarget, AnAbsentMachineKeepsWhatItNeedsAndOneBackLaterUploadsWhatIsGone)
{
    Library& a = library();
    Library& away = library();
    Library& back = library();
    const QByteArray kept = bytesOf('k', 4000), lost = bytesOf('l', 6000);
    const QUuid awayClip = away.save(QStringLiteral("k.png"), kept);
    const QUuid backClip = back.save(QStringLiteral("l.png"), lost);
    EXPECT_FALSE(back.collect().removed); // records its contact with the target
    ASSERT_TRUE(back.uploaded(backClip));

    // Back's record goes while it is away (another machine deleted the clip
    // that back still holds and will bring back).
    a.remove(backClip);
    // Starts the count for the lost blob on day 0; the later steps are measured from here.
    a.collect();
    clock.advance(10 * kDay);
    // Back within the grace period: its markers stay.
    EXPECT_EQ(back.collect().removed, 0);
    // The ledger still says uploaded although the record is gone from the target. Ten days is too
    // short an absence for it to be doubted.
    EXPECT_TRUE(back.uploaded(backClip));
    // Now day 50. The lost blob was marked on day 0, so A's collection may remove it.
    clock.advance(40 * kDay);
    a.collect();
    EXPECT_EQ(blobs(), QSet<QString>{digestOf(kept)}) << "the absent machine's record still names its blob";

    // Back after more than the grace period: every original is checked again
    // and what is gone is uploaded once more.
    int resets = 0;
    QObject::connect(back.transfer.get(), &TargetOriginalTransfer::uploadMarkersReset, [&] { ++resets; });
    // Back's last contact was on day 10, so it has been away for 40 days, more than the 30 of the
    // grace period. That is what clears its markers.
    back.collect();
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(back.uploaded(backClip));
    // Asks for a look at the target first, as the backfill does. Neither record nor blob is there
    // any more, so the file has to be sent in full.
    back.transfer->upload(back.request(backClip, QStringLiteral("l.png"), true)).waitForFinished();
    EXPECT_TRUE(back.uploaded(backClip));
    EXPECT_EQ(blobs(), (QSet<QString>{digestOf(kept), digestOf(lost)}));
    const auto placed = a.transfer->download(Role::image, backClip, QStringLiteral("l.png"));
    ASSERT_TRUE(placed.ok()) << placed.error().description().toStdString();
    EXPECT_EQ(readFile(a.root.file(QStringLiteral("l.png"))), lost);
    const auto other = a.transfer->download(Role::image, awayClip, QStringLiteral("k.png"));
    EXPECT_TRUE(other.ok());
}

TEST_P(OriginalsOnTarget, AnUploadThatFindsItsBlobJustCollectedSendsItAgain)
{
    Library& a = library();
    const QByteArray bytes = bytesOf('r', 2500);
    // B's check sees the unnamed blob; collection takes it just before B's
    // record names it.
    Library* collector = &a;
    // The hook is tied to B's target and A collects through its own, so the collection does not
    // set the hook off again.
    Library& b = library([&](const QString& path) {
        // Only the record is written under originals/. The collection therefore falls after B has
        // decided that the blob need not be sent and before the record that would have protected
        // it exists.
        if (path.startsWith(QLatin1String("originals/")))
            EXPECT_EQ(collector->collect().removed, 1);
    });
    const QUuid gone = a.save(QStringLiteral("r.png"), bytes);
    a.remove(gone);
    a.collect();
    // Past the grace period counted from the collection above. Nobody collects in between, so the
    // blob is overdue but still present when B looks.
    clock.advance(31 * kDay);
    b.root.write(QStringLiteral("same.png"), bytes);
    const QUuid again = QUuid::createUuid();
    b.transfer->upload(b.request(again, QStringLiteral("same.png"), true)).waitForFinished();
    // The blob was removed in the middle of the upload, so finding it here means that B noticed
    // and sent its bytes after the record was written.
    EXPECT_EQ(blobs(), QSet<QString>{digestOf(bytes)});
    EXPECT_TRUE(b.uploaded(again));
    EXPECT_EQ(b.transfer->uploadFailures().count, 0);
}

TEST_P(OriginalsOnTarget, ADownloadThatCameBeforeItsUploadIsDoneWhenTheRecordAppears)
{
    Library& sender = library();
    Library& receiver = library();
    const QByteArray bytes = bytesOf('d', 3000);
    const QUuid id = QUuid::createUuid(), deleted = QUuid::createUuid();
    QList<QUuid> arrived;
    QObject::connect(receiver.transfer.get(), &TargetOriginalTransfer::originalArrived,
                     [&](const QUuid& clip, const QString&) { arrived << clip; });

    // The clip's row arrived first: its original is not on the target yet.
    const auto early = receiver.transfer->download(Role::image, id, QStringLiteral("d.png"));
    ASSERT_FALSE(early.ok());
    EXPECT_FALSE(receiver.transfer->download(Role::image, deleted, QStringLiteral("gone.png")).ok());
    QCoreApplication::processEvents();
    // Both failed downloads are remembered, so that they can be repeated without another call from
    // outside.
    EXPECT_EQ(receiver.transfer->awaitedDownloads(), 2);
    receiver.transfer->clipsDeleted(deleted); // nothing more is tried for it

    clock.advance(TargetOriginalTransfer::kAwaitFirstMs); // still nothing there: tried again later
    receiver.transfer->waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived.count(), 0);
    EXPECT_EQ(receiver.transfer->awaitedDownloads(), 1);

    sender.root.write(QStringLiteral("d.png"), bytes);
    sender.transfer->upload(sender.request(id, QStringLiteral("d.png"), false)).waitForFinished();
    // The pause after a failed repeat may be longer than the first one; twice the first wait is
    // enough to reach the second attempt.
    clock.advance(2 * TargetOriginalTransfer::kAwaitFirstMs);
    QElapsedTimer timer;
    timer.start();
    // The clock is manual but the download takes real time, and its arrival is seen here by
    // running events. The limit of 30 seconds turns a lost arrival into a failure instead of a
    // hang.
    while (arrived.isEmpty() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(arrived, QList<QUuid>{id});
    EXPECT_EQ(readFile(receiver.root.file(QStringLiteral("d.png"))), bytes);
    EXPECT_EQ(receiver.transfer->awaitedDownloads(), 0);
    EXPECT_FALSE(QFileInfo::exists(receiver.root.file(QStringLiteral("gone.png"))));
}

TEST_P(OriginalsOnTarget, ManyUploadsAtOnceAllArrive)
{
    Library& a = library();
    QList<QFuture<void>> uploads;
    QList<QUuid> ids;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("many-%1.png").arg(i);
        // Seed and size both change with i, so no two files share a digest and forty blobs are
        // expected. From i = 31 the seed passes 127 and may turn negative as a char, but it stays
        // different for each file.
        a.root.write(name, bytesOf(char('a' + i), 2000 + i));
        ids << QUuid::createUuid();
        uploads << a.transfer->upload(a.request(ids.last(), name, false));
    }
    // Waiting starts only after all uploads have been handed over, so they are pending together.
    for (QFuture<void>& f : uploads)
        f.waitForFinished();
    EXPECT_EQ(a.transfer->uploadFailures().count, 0) << a.transfer->uploadFailures().lastError.toStdString();
    EXPECT_EQ(blobs().size(), 40);
    for (const QUuid& id : ids)
        EXPECT_TRUE(a.uploaded(id));
}

// The second argument names the variants, so a test ends in /folder or /webdav and one kind of
// target can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Targets, OriginalsOnTarget, ::testing::Values("folder", "webdav"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
