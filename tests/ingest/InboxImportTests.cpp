#include "HeifBytes.h"
#include "IngestFixture.h"
#include "ingest/SourceFile.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/LinkImport.h"
#include "ingest/WebSaves.h"
#include "ingest/CollectionFiling.h"
#include "ingest/DocumentPreview.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace kovi;
namespace DP = kovi::ingest;

namespace {

class Inbox : public test::IngestTest {
protected:
    void SetUp() override
    {
        IngestTest::SetUp();
        inbox = DP::inboxFolder(pipe());
        ASSERT_TRUE(QDir().mkpath(inbox));
    }

    QString place(const QString& name, const QByteArray& bytes)
    {
        const QString path = inbox + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // A pass, then the settle time, after which the re-check starts the
    // imports; returns when they have ended.
    void pass()
    {
        const auto futures = DP::processInbox(pipe());
        clock.advance(DP::kInboxSettleMs);
        for (const auto& f : futures)
            ASSERT_TRUE(test::waitFor(f));
        processEvents();
    }

    bool inInbox(const QString& name) const { return QFileInfo::exists(inbox + QLatin1Char('/') + name); }

    QString inbox;
};

} // namespace

TEST_F(Inbox, ItemIdentifiersComeFromTheName)
{
    const QUuid a = DP::inboxItemID(QStringLiteral("/x/inbox/photo.png"));
    EXPECT_EQ(a, DP::inboxItemID(QStringLiteral("/elsewhere/photo.png")));
    EXPECT_NE(a, DP::inboxItemID(QStringLiteral("/x/inbox/photo.PNG")));
    // SHA-256("kovi-inbox-v1:photo.png"), first 16 bytes, no version bits set.
    const QByteArray digest = QCryptographicHash::hash("kovi-inbox-v1:photo.png", QCryptographicHash::Sha256);
    EXPECT_EQ(a.toRfc4122(), digest.left(16));
    EXPECT_EQ(DP::rejectedMarkerPath(QStringLiteral("/x/inbox/photo.png")),
              QStringLiteral("/x/inbox/.rejected/") + a.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));
}

TEST_F(Inbox, AcceptedFilesBecomeClipsOthersStay)
{
    place(QStringLiteral("Shot.PNG"), test::imageBytes());
    place(QStringLiteral("movie.mp4"), "video");
    place(QStringLiteral("paper.svg"), test::svgBytes(20, 10));
    place(QStringLiteral("site.weburl"), "\n\n  https://example.com/page  \n\n");
    place(QStringLiteral("pic.bmp"), test::imageBytes("BMP"));
    place(QStringLiteral("phone.heif"), test::heifBytes(16, 12)); // as drops take it
    const QStringList ignored{QStringLiteral("notes.txt"), QStringLiteral("noext"), QStringLiteral(".hidden.png"),
                              QStringLiteral("download.png.part"), QStringLiteral("write.jpg.tmp")};
    for (const QString& name : ignored)
        place(name, test::imageBytes());

    pass();
    EXPECT_EQ(allClips().size(), 6);
    for (const QString& name : QStringList{QStringLiteral("Shot.PNG"), QStringLiteral("movie.mp4"),
                                           QStringLiteral("paper.svg"), QStringLiteral("site.weburl"),
                                           QStringLiteral("pic.bmp"), QStringLiteral("phone.heif")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(inInbox(name));
        EXPECT_TRUE(store::fetchClip(DP::inboxItemID(inbox + QLatin1Char('/') + name), ctx()));
    }
    EXPECT_EQ(store::fetchClip(DP::inboxItemID(inbox + QStringLiteral("/site.weburl")), ctx())->sourceURL(),
              QStringLiteral("https://example.com/page"));
    for (const QString& name : ignored)
        EXPECT_TRUE(inInbox(name)) << name.toStdString();
}

TEST_F(Inbox, RefusedItemsStayWithTheirRecordUntilTheyChange)
{
    const QString bad = place(QStringLiteral("bad.png"), "not an image at all");
    place(QStringLiteral("ftp.weburl"), "ftp://example.com/file");
    place(QStringLiteral("nohost.weburl"), "https://");
    place(QStringLiteral("binary.weburl"), QByteArray("\xff\xfe\xfa https://example.com", 23));
    pass();
    EXPECT_TRUE(allClips().isEmpty());
    for (const QString& name : QStringList{QStringLiteral("bad.png"), QStringLiteral("ftp.weburl"), QStringLiteral("nohost.weburl"),
                                QStringLiteral("binary.weburl")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(inInbox(name));
        EXPECT_TRUE(QFileInfo::exists(DP::rejectedMarkerPath(inbox + QLatin1Char('/') + name)));
    }
    QFile marker(DP::rejectedMarkerPath(bad));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const auto record = DP::RejectedInput::decode(marker.readAll());
    marker.close();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bytes, QFileInfo(bad).size());
    const double modified = QFileInfo(bad).lastModified().toMSecsSinceEpoch() / 1000.0 - 978307200.0;
    EXPECT_NEAR(record->modifiedAt, modified, 0.002);

    // Skipped while unchanged: the record is not written again.
    struct utimbuf old {1000000, 1000000};
    ASSERT_EQ(::utime(QFile::encodeName(marker.fileName()).constData(), &old), 0);
    pass();
    EXPECT_EQ(QFileInfo(marker.fileName()).lastModified().toSecsSinceEpoch(), 1000000);
    EXPECT_TRUE(inInbox(QStringLiteral("bad.png")));
    EXPECT_TRUE(allClips().isEmpty());

    // Rewritten with a real image: imported, record gone.
    place(QStringLiteral("bad.png"), test::imageBytes());
    pass();
    EXPECT_FALSE(inInbox(QStringLiteral("bad.png")));
    EXPECT_FALSE(QFileInfo::exists(DP::rejectedMarkerPath(bad)));
    EXPECT_EQ(allClips().size(), 1);
}

TEST_F(Inbox, RecordsRoundTripExactly)
{
    const DP::RejectedInput record{123456789, 787654321.123456789};
    const auto back = DP::RejectedInput::decode(record.encoded());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    const QJsonObject o = QJsonDocument::fromJson(record.encoded()).object();
    EXPECT_EQ(o.keys(), (QStringList{QStringLiteral("bytes"), QStringLiteral("modifiedAt")}));
    EXPECT_FALSE(DP::RejectedInput::decode("{\"bytes\":\"1\",\"modifiedAt\":2}"));
    EXPECT_FALSE(DP::RejectedInput::decode("[]"));
}

TEST_F(Inbox, RetriedItemsStayWithoutARecord)
{
    // A save that fails may succeed later: the item stays, unrecorded.
    failWritesTo(QStringLiteral("Clip"));
    const QString video = place(QStringLiteral("clip.mov"), "video");
    pass();
    allowWritesTo(QStringLiteral("Clip"));
    EXPECT_TRUE(inInbox(QStringLiteral("clip.mov")));
    EXPECT_FALSE(QFileInfo::exists(DP::rejectedMarkerPath(video)));
    EXPECT_TRUE(allClips().isEmpty());
    EXPECT_TRUE(libraryFiles().isEmpty());

    pass();
    EXPECT_FALSE(inInbox(QStringLiteral("clip.mov")));
    EXPECT_EQ(allClips().size(), 1);
}

TEST_F(Inbox, AVideoThatCanNeverImportIsRejectedOnce)
{
    // No poster can be made of it: rejected with its record, not copied
    // again on the passes that follow.
    int posterAttempts = 0;
    const QString video = place(QStringLiteral("corrupt.mp4"), "not a video");
    auto services = recordingServices();
    services.posterFrame = [&](const QString&) -> std::optional<QByteArray> {
        ++posterAttempts;
        return std::nullopt;
    };
    ingest::IngestPipeline counting(controller->container(), root.path(), clock, *defaults, services, {});
    auto passWith = [&] {
        const auto futures = DP::processInbox(counting);
        clock.advance(DP::kInboxSettleMs);
        for (const auto& f : futures)
            ASSERT_TRUE(test::waitFor(f));
        processEvents();
    };
    passWith();
    passWith();
    passWith();
    EXPECT_EQ(posterAttempts, 1);
    EXPECT_TRUE(inInbox(QStringLiteral("corrupt.mp4")));
    EXPECT_TRUE(QFileInfo::exists(DP::rejectedMarkerPath(video)));
    EXPECT_TRUE(allClips().isEmpty());
    EXPECT_TRUE(libraryFiles().isEmpty());
}

TEST_F(Inbox, AFileRenamedOverTheNameDuringItsImportStays)
{
    // While the first version is being imported (its poster is being made),
    // another file is renamed over its name: the new one is not removed.
    const QString path = place(QStringLiteral("take.mp4"), "first version");
    const QString replacement = source(QStringLiteral("take.mp4"), "second version");
    auto services = recordingServices();
    services.posterFrame = [&](const QString&) -> std::optional<QByteArray> {
        // rename(2) replaces the name at once, as a writer finishing a download does.
        EXPECT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);
        return test::imageBytes("PNG", 16, 9);
    };
    ingest::IngestPipeline racing(controller->container(), root.path(), clock, *defaults, services, {});
    const auto futures = DP::processInbox(racing);
    clock.advance(DP::kInboxSettleMs);
    for (const auto& f : futures)
        ASSERT_TRUE(test::waitFor(f));
    processEvents();
    ASSERT_EQ(allClips().size(), 1);
    ASSERT_TRUE(inInbox(QStringLiteral("take.mp4"))) << "the second version was deleted without being imported";
    QFile left(path);
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_EQ(left.readAll(), QByteArray("second version"));
}

TEST_F(Inbox, AnItemSwappedForALinkAfterItWasOpenedIsReadFromTheOpenFile)
{
    // What is validated, hashed and copied is the file that was opened: a
    // name swapped for a link to a file outside the inbox changes nothing.
    const QByteArray inside = test::imageBytes("PNG", 8, 6, Qt::red);
    const QByteArray outside = test::imageBytes("PNG", 9, 7, Qt::blue);
    const QString path = place(QStringLiteral("swap.png"), inside);
    const QString secret = source(QStringLiteral("secret.png"), outside);
    auto opened = ingest::SourceFile::open(path);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(secret, path));
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(ingest::importOpenFile(opened.value(), pipe(), {id, {}}, {}), DP::ImportOutcome::saved);
    store::Clip* clip = store::fetchClip(id, ctx());
    ASSERT_TRUE(clip);
    QFile copy(root.file(*clip->fileName()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), inside);

    // And a link in the inbox is never opened at all.
    EXPECT_FALSE(ingest::SourceFile::open(path).ok());
}

TEST_F(Inbox, ARepeatIsDroppedAReusedNameIsImported)
{
    const QString path = place(QStringLiteral("pic.png"), test::imageBytes("PNG", 8, 6, Qt::red));
    pass();
    ASSERT_EQ(allClips().size(), 1);

    // The same file again: deleted, no second clip.
    place(QStringLiteral("pic.png"), test::imageBytes("PNG", 8, 6, Qt::red));
    pass();
    EXPECT_FALSE(inInbox(QStringLiteral("pic.png")));
    EXPECT_EQ(allClips().size(), 1);

    // Another picture under the same name: a clip of its own, with a new id.
    place(QStringLiteral("pic.png"), test::imageBytes("PNG", 8, 6, Qt::blue));
    pass();
    EXPECT_FALSE(inInbox(QStringLiteral("pic.png")));
    const auto clips = allClips();
    ASSERT_EQ(clips.size(), 2);
    EXPECT_EQ(clips[0]->id(), DP::inboxItemID(path));
    EXPECT_NE(clips[1]->id(), DP::inboxItemID(path));

    // And that one repeated is a repeat too.
    place(QStringLiteral("pic.png"), test::imageBytes("PNG", 8, 6, Qt::blue));
    pass();
    EXPECT_FALSE(inInbox(QStringLiteral("pic.png")));
    EXPECT_EQ(allClips().size(), 2);
}

TEST_F(Inbox, AFileStillBeingWrittenWaits)
{
    const QByteArray full = test::imageBytes("PNG", 64, 64);
    place(QStringLiteral("slow.png"), full.left(full.size() / 2));
    auto futures = DP::processInbox(pipe());
    ASSERT_EQ(futures.size(), 1);
    clock.advance(DP::kInboxSettleMs / 2);
    processEvents();
    EXPECT_FALSE(futures.first().isFinished());

    // The writer goes on; a pass now sees the change and waits again.
    {
        QFile f(inbox + QStringLiteral("/slow.png"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(full.mid(full.size() / 2));
    }
    clock.advance(DP::kInboxSettleMs / 2); // the scheduled re-check finds it changed
    processEvents();
    EXPECT_FALSE(futures.first().isFinished());
    EXPECT_TRUE(allClips().isEmpty());

    clock.advance(DP::kInboxSettleMs);
    ASSERT_TRUE(test::waitFor(futures.first()));
    processEvents();
    ASSERT_EQ(allClips().size(), 1);
    EXPECT_EQ(QFileInfo(root.file(*allClips().first()->fileName())).size(), full.size());
}

// A file dated the settle time or longer before the clock's now has kept its
// content that long and starts in the first pass; a younger date (or one
// ahead of the clock) waits for the re-check.
TEST_F(Inbox, AFileDatedLongEnoughAgoStartsInTheFirstPass)
{
    struct Case {
        const char* name;
        qint64 ageMs;
        bool startsAtOnce;
    };
    const Case cases[] = {{"old.png", 2 * DP::kInboxSettleMs, true},
                          {"settled.png", DP::kInboxSettleMs, true},
                          {"young.png", DP::kInboxSettleMs / 5, false},
                          {"ahead.png", -60000, false}};
    int width = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = place(QString::fromLatin1(c.name), test::imageBytes("PNG", width++, 6));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(clock.now().addMSecs(-c.ageMs), QFileDevice::FileModificationTime));
        }
        const auto futures = DP::processInbox(pipe());
        ASSERT_EQ(futures.size(), 1);
        if (c.startsAtOnce) {
            ASSERT_TRUE(test::waitFor(futures.first()));
            EXPECT_FALSE(inInbox(QString::fromLatin1(c.name)));
        } else {
            processEvents();
            EXPECT_FALSE(futures.first().isFinished());
            clock.advance(DP::kInboxSettleMs);
            ASSERT_TRUE(test::waitFor(futures.first()));
        }
        processEvents();
    }
    EXPECT_EQ(allClips().size(), 4);
}

TEST_F(Inbox, PassesShareOneImportPerFile)
{
    place(QStringLiteral("a.png"), test::imageBytes());
    const auto first = DP::processInbox(pipe());
    clock.advance(DP::kInboxSettleMs);
    const auto second = DP::processInbox(pipe());
    const auto third = DP::processInbox(pipe());
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    ASSERT_EQ(third.size(), 1);
    ASSERT_TRUE(test::waitFor(third.first()));
    EXPECT_TRUE(first.first().isFinished());
    EXPECT_TRUE(second.first().isFinished());
    processEvents();
    EXPECT_EQ(allClips().size(), 1);
    EXPECT_EQ(analyzed.size(), 1) << "one import ran";
}

TEST_F(Inbox, SymbolicLinksAreNeverImportedNorDeleted)
{
    const QString target = source(QStringLiteral("real.png"), test::imageBytes());
    ASSERT_TRUE(QFile::link(target, inbox + QStringLiteral("/link.png")));
    pass();
    EXPECT_TRUE(QFileInfo(inbox + QStringLiteral("/link.png")).isSymLink());
    EXPECT_TRUE(allClips().isEmpty());
}

TEST_F(Inbox, MissingInboxGivesNothing)
{
    ASSERT_TRUE(QDir(inbox).removeRecursively());
    EXPECT_TRUE(DP::processInbox(pipe()).isEmpty());
}

TEST_F(Inbox, AFileWhoseNameIsNotUtf8IsMovedToRejectedWithTheReason)
{
    const QByteArray raw = QFile::encodeName(inbox) + "/caf\xe9-scan.png"; // Latin-1, not UTF-8
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray png = test::imageBytes();
    ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
    ::close(fd);
    place(QStringLiteral("fine.png"), test::imageBytes());

    pass();
    EXPECT_EQ(allClips().size(), 1) << "the other file is imported as ever";
    struct stat st {};
    EXPECT_NE(::lstat(raw.constData(), &st), 0) << "still in the inbox";
    const QString moved = inbox + QStringLiteral("/.rejected/caf_-scan.png");
    EXPECT_TRUE(QFileInfo(moved).isFile());
    QFile why(moved + QStringLiteral(".why.txt"));
    ASSERT_TRUE(why.open(QIODevice::ReadOnly));
    EXPECT_TRUE(why.readAll().contains("not valid UTF-8"));
}

// The card decode of every inbox import waits for its pixels in the
// pipeline's admission: while the budget is taken, nothing is decoded.
TEST_F(Inbox, CardDecodesWaitForTheirPixelsInThePipelinesAdmission)
{
    std::optional<media::DecodeAdmission::Ticket> wholeBudget =
        pipe().decodeAdmission().admit(pipe().decodeAdmission().budget());
    place(QStringLiteral("a.png"), test::imageBytes("PNG", 64, 48));
    const auto futures = DP::processInbox(pipe());
    clock.advance(DP::kInboxSettleMs);
    ASSERT_EQ(futures.size(), 1);
    EXPECT_FALSE(test::waitFor(futures.first(), 500)) << "decoded beside a decode that holds the whole budget";
    EXPECT_TRUE(allClips().isEmpty());

    wholeBudget.reset();
    ASSERT_TRUE(test::waitFor(futures.first()));
    processEvents();
    ASSERT_EQ(allClips().size(), 1);
    EXPECT_TRUE(allClips().first()->previewData().has_value());
    EXPECT_EQ(pipe().decodeAdmission().bytesInFlight(), 0);
}
