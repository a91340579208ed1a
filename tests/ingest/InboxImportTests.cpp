#include "HeifBytes.h"
#include "IngestFixture.h"
#include "ingest/SourceFile.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/LinkImport.h"
#include "ingest/WebSaves.h"
#include "ingest/CollectionFiling.h"
#include "ingest/DocumentPreview.h"
#include "support/CapturedLog.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <QDeadlineTimer>
#include <atomic>
#include <thread>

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

// A 4 × 4 grey baseline TIFF, uncompressed, in one strip.
QByteArray tiffBytes()
{
    QByteArray out("II*\0\x08\0\0\0", 8);
    const auto le16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto le32 = [&](quint32 v) { le16(quint16(v & 0xFFFF)), le16(quint16(v >> 16)); };
    const quint16 entries[][3] = {{256, 3, 4}, {257, 3, 4}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                  {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 3, 4}, {279, 4, 16}};
    le16(9);
    for (const auto& e : entries) {
        le16(e[0]);
        le16(e[1]);
        le32(1);
        le32(e[2]);
    }
    le32(0);
    return out + QByteArray(16, '\x80');
}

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
    place(QStringLiteral("scan.tif"), tiffBytes());                // both spellings
    place(QStringLiteral("scan.tiff"), tiffBytes());
    const QStringList ignored{QStringLiteral("notes.txt"), QStringLiteral("noext"), QStringLiteral(".hidden.png"),
                              QStringLiteral("download.png.part"), QStringLiteral("write.jpg.tmp")};
    for (const QString& name : ignored)
        place(name, test::imageBytes());

    pass();
    EXPECT_EQ(allClips().size(), 8);
    for (const QString& name : QStringList{QStringLiteral("Shot.PNG"), QStringLiteral("movie.mp4"),
                                           QStringLiteral("paper.svg"), QStringLiteral("site.weburl"),
                                           QStringLiteral("pic.bmp"), QStringLiteral("phone.heif"),
                                           QStringLiteral("scan.tif"), QStringLiteral("scan.tiff")}) {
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

namespace {

// A picture with detail, so that its pieces are of some size.
QByteArray detailedImage(const char* format)
{
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 7, (x * y) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray isoBox(const char* type, const QByteArray& body)
{
    QByteArray out(4, 0);
    qToBigEndian<quint32>(quint32(body.size() + 8), out.data());
    return out + QByteArray(type, 4) + body;
}

// The boxes of an MP4: its type, its media and its index (after the media,
// as a camera writes it).
QByteArray mp4Boxes()
{
    return isoBox("ftyp", QByteArray("isom\0\0\2\0isommp41", 16)) + isoBox("mdat", QByteArray(2000, 'v'))
        + isoBox("moov", isoBox("mvhd", QByteArray(100, '\0')));
}

QByteArray checksumOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Writers that pause between pieces: one keeps the file open throughout (a
// copy, `dd`), one opens, appends and closes it for each piece. Passes run
// all the while; what becomes a clip is the whole file, once.
TEST_F(Inbox, AFileWrittenInPiecesWithPausesBecomesOneWholeClip)
{
    struct Writer {
        QString name;
        QByteArray bytes;
        bool keepsItOpen;
    };
    const QList<Writer> writers{{QStringLiteral("copied.jpg"), detailedImage("JPEG"), true},
                                {QStringLiteral("appended.png"), detailedImage("PNG"), false}};
    constexpr int kPieces = 3;
    std::atomic<int> piecesWritten{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (const Writer& w : writers) {
        threads.emplace_back([this, w, &piecesWritten, &finished] {
            const QByteArray path = QFile::encodeName(inbox + QLatin1Char('/') + w.name);
            int fd = -1;
            const qsizetype piece = w.bytes.size() / kPieces + 1;
            for (int i = 0; i < kPieces; ++i) {
                if (fd < 0)
                    fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                const QByteArray part = w.bytes.mid(i * piece, piece);
                EXPECT_EQ(::write(fd, part.constData(), size_t(part.size())), part.size());
                if (!w.keepsItOpen) {
                    ::close(fd);
                    fd = -1;
                }
                ++piecesWritten;
                if (i + 1 < kPieces)
                    std::this_thread::sleep_for(std::chrono::seconds(2)); // the writer pauses
            }
            if (fd >= 0)
                ::close(fd);
            ++finished;
        });
    }
    const auto clipsAreWhole = [&] {
        for (store::Clip* clip : allClips()) {
            const auto name = clip->title();
            const auto it = std::find_if(writers.begin(), writers.end(),
                                         [&](const Writer& w) { return DP::fileTitle(w.name) == name; });
            if (it == writers.end()
                || checksumOf(root.file(*clip->fileName()))
                    != QCryptographicHash::hash(it->bytes, QCryptographicHash::Sha256))
                return false;
        }
        return true;
    };
    // Each piece is looked at by passes (the second a settle time after the
    // first) before the writer goes on.
    int seen = 0;
    while (finished < int(writers.size())) {
        QDeadlineTimer progress(20000);
        while (piecesWritten == seen && finished < int(writers.size()) && !progress.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(progress.hasExpired());
        seen = piecesWritten;
        // The file closed between pieces is also named as closed, as the
        // watcher names it. A file still held open has an import that waits:
        // the passes wait for the imports that started.
        for (int i = 0; i < 2; ++i) {
            DP::processInbox(pipe(), {}, {writers[1].name});
            clock.advance(DP::kInboxSettleMs);
            QDeadlineTimer idle(30000);
            while (pipe().inboxWorkers().activeThreadCount() > 0 && !idle.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            processEvents();
        }
        ASSERT_TRUE(clipsAreWhole()) << "a clip was made of part of a file";
    }
    for (auto& t : threads)
        t.join();
    QDeadlineTimer deadline(30000);
    while (allClips().size() < writers.size() && !deadline.hasExpired())
        pass();
    ASSERT_EQ(allClips().size(), writers.size());
    EXPECT_TRUE(clipsAreWhole());
    for (const Writer& w : writers) {
        EXPECT_FALSE(inInbox(w.name)) << w.name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(DP::rejectedMarkerPath(inbox + QLatin1Char('/') + w.name)));
    }
}

// A file that ends before its image, video or document does never becomes
// a clip: it stays, with its reason in ".rejected", and is imported once it
// is whole. A damaged one says so.
TEST_F(Inbox, AFileCutShortIsRefusedWithItsReasonUntilItIsWhole)
{
    struct Case {
        const char* name;
        QByteArray whole;
        qsizetype kept;
        const char* reason = "cut short";
    };
    const QByteArray jpeg = detailedImage("JPEG"), png = detailedImage("PNG"), mp4 = mp4Boxes();
    const QByteArray pdf = test::pdfBytes(QPageSize::A6), svg = test::svgBytes(40, 30), tiff = tiffBytes();
    QByteArray corruptPng = png;
    qToBigEndian<quint32>(qFromBigEndian<quint32>(png.constData() + 8) + 1, corruptPng.data() + 8); // IHDR's length
    const Case cases[] = {{"cut.jpg", jpeg, jpeg.size() * 2 / 3},
                          {"cut.png", png, png.size() - 1},
                          {"cut.mp4", mp4, mp4.size() / 2},
                          {"index-missing.mov", mp4, mp4.size() - 116}, // up to the index, which is not there
                          {"cut.pdf", pdf, pdf.size() / 2},
                          {"cut.svg", svg, svg.size() - 3},
                          {"cut.tif", tiff, tiff.size() - 8}, // the strip is not all there
                          {"corrupt.png", corruptPng, corruptPng.size(), "damaged"}};
    for (const Case& c : cases)
        place(QString::fromLatin1(c.name), c.whole.left(c.kept));
    pass();
    EXPECT_TRUE(allClips().isEmpty());
    EXPECT_TRUE(libraryFiles().isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = inbox + QLatin1Char('/') + QString::fromLatin1(c.name);
        EXPECT_TRUE(inInbox(QString::fromLatin1(c.name)));
        EXPECT_TRUE(QFileInfo::exists(DP::rejectedMarkerPath(path)));
        QString why = DP::rejectedMarkerPath(path);
        why.replace(QStringLiteral(".json"), QStringLiteral(".why.txt"));
        QFile reason(why);
        ASSERT_TRUE(reason.open(QIODevice::ReadOnly));
        const QByteArray text = reason.readAll();
        EXPECT_TRUE(text.startsWith(QByteArray(c.name) + ": ")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
    }

    // The rest arrives: each is imported whole, its record and reason go.
    for (const int i : {0, 4, 5, 6})
        place(QString::fromLatin1(cases[i].name), cases[i].whole);
    pass();
    EXPECT_EQ(allClips().size(), 4);
    for (const int i : {0, 4, 5, 6}) {
        SCOPED_TRACE(cases[i].name);
        const QString path = inbox + QLatin1Char('/') + QString::fromLatin1(cases[i].name);
        EXPECT_FALSE(inInbox(QString::fromLatin1(cases[i].name)));
        EXPECT_TRUE(store::fetchClip(DP::inboxItemID(path), ctx()));
        const QString marker = DP::rejectedMarkerPath(path);
        EXPECT_FALSE(QFileInfo::exists(marker));
        EXPECT_FALSE(QFileInfo::exists(QString(marker).replace(QStringLiteral(".json"), QStringLiteral(".why.txt"))));
    }
    store::Clip* photo = store::fetchClip(DP::inboxItemID(inbox + QStringLiteral("/cut.jpg")), ctx());
    ASSERT_TRUE(photo && photo->fileName());
    EXPECT_EQ(checksumOf(root.file(*photo->fileName())), QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256));
}

// A title from a file's name or a page keeps to one line, as every title does.
TEST_F(Inbox, TitlesFromNamesAndPagesKeepToOneLine)
{
    const QString path = place(QStringLiteral("Two\nLines\t.png"), test::imageBytes());
    pass();
    const store::Clip* fromFile = store::fetchClip(DP::inboxItemID(path), ctx());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->title(), QStringLiteral("Two Lines"));

    linkPreview.title = QStringLiteral("Breaking:\r\n  the page\u2028title\n");
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(test::resultOf(DP::importLink(QUrl(QStringLiteral("https://example.com/news")), pipe(), {id, {}})),
              DP::ImportOutcome::saved);
    const store::Clip* fromPage = store::fetchClip(id, ctx());
    ASSERT_TRUE(fromPage);
    EXPECT_EQ(fromPage->title(), QStringLiteral("Breaking: the page title"));
}

// A whole file whose writer has not let it go yet (still flushing, or about
// to write more) waits, even when named as closed; once let go it is imported.
TEST_F(Inbox, AFileHeldOpenForWritingWaitsUntilItsWriterLetsGo)
{
    const QString path = inbox + QStringLiteral("/held.png");
    const QByteArray png = test::imageBytes("PNG", 32, 24);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
    {
        QFile reader(path); // a reader is no writer
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        EXPECT_EQ(DP::heldOpenForWriting(path), true);
    }
    for (int i = 0; i < 3; ++i) {
        DP::processInbox(pipe(), {}, {QStringLiteral("held.png")});
        clock.advance(DP::kInboxSettleMs);
        QDeadlineTimer idle(30000);
        while (pipe().inboxWorkers().activeThreadCount() > 0 && !idle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        processEvents();
    }
    EXPECT_TRUE(allClips().isEmpty());
    EXPECT_TRUE(inInbox(QStringLiteral("held.png")));
    EXPECT_FALSE(QFileInfo::exists(DP::rejectedMarkerPath(path)));

    ::close(fd);
    EXPECT_EQ(DP::heldOpenForWriting(path), false);
    pass();
    ASSERT_EQ(allClips().size(), 1);
    EXPECT_FALSE(inInbox(QStringLiteral("held.png")));
}

// A flood of broken files: the records of refusals stay bounded (the newest
// are kept, and those beyond are not tried again on every pass), a record
// goes with its file, and each per-file error line is written once per
// interval and then summed up.
TEST_F(Inbox, AFloodOfBrokenFilesLeavesBoundedRecordsAndSummedUpLines)
{
    test::CapturedLog log;
    const QString rejected = inbox + QStringLiteral("/.rejected");
    const auto records = [&] {
        QStringList markers = QDir(rejected).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        const QStringList reasons = QDir(rejected).entryList({QStringLiteral("*.why.txt")}, QDir::Files, QDir::Name);
        for (QString& m : markers)
            m.chop(5);
        QStringList reasonIDs;
        for (QString r : reasons)
            reasonIDs << r.chopped(8);
        EXPECT_EQ(markers, reasonIDs) << "every record keeps its reason, and no reason outlives its record";
        return markers;
    };
    const auto linesWith = [&](const char* text) {
        return log.lines().filter(QString::fromUtf8(text));
    };
    const QByteArray cutPng = detailedImage("PNG").left(300);
    const int flood = 3000;
    QStringList names;
    for (int i = 0; i < flood; ++i) {
        names << QStringLiteral("broken-%1.png").arg(i, 4, 10, QLatin1Char('0'));
        place(names.last(), i % 2 ? QByteArray("not an image at all") : cutPng);
    }
    // A name that decides nothing about a record: a file moved into the
    // folder for its unreadable name stays.
    ASSERT_TRUE(QDir().mkpath(rejected));
    QFile moved(rejected + QStringLiteral("/caf_.png"));
    ASSERT_TRUE(moved.open(QIODevice::WriteOnly));
    moved.write(test::imageBytes());
    moved.close();

    pass();
    EXPECT_TRUE(allClips().isEmpty());
    const QStringList kept = records();
    EXPECT_EQ(kept.size(), DP::RejectionRecords::kKept);
    EXPECT_TRUE(QFileInfo::exists(rejected + QStringLiteral("/caf_.png")));
    for (const QString& name : names)
        ASSERT_TRUE(inInbox(name)) << name.toStdString();
    EXPECT_EQ(linesWith("retained for recovery").size(), 1);
    EXPECT_EQ(linesWith("An import's file is incomplete").size(), 1);

    // Unchanged files are not tried again, recorded or not.
    pass();
    EXPECT_EQ(records(), kept);
    EXPECT_EQ(log.lines().size(), 2);

    // Files leave the inbox: their records go with them, the others stay.
    QStringList gone;
    for (const QString& name : names) {
        const QString id = DP::inboxItemID(inbox + QLatin1Char('/') + name).toString(QUuid::WithoutBraces).toUpper();
        if (gone.size() < 5 && kept.contains(id)) {
            ASSERT_TRUE(QFile::remove(inbox + QLatin1Char('/') + name));
            gone << id;
        }
    }
    pass();
    QStringList left = kept;
    for (const QString& id : gone)
        left.removeAll(id);
    EXPECT_EQ(records(), left);

    // The next interval: one more refusal is the newest record, and each
    // line is written again with the count of those held back.
    clock.advance(log::kRepeatIntervalMs);
    const QString late = place(QStringLiteral("late.png"), cutPng);
    pass();
    EXPECT_TRUE(QFileInfo::exists(DP::rejectedMarkerPath(late)));
    EXPECT_EQ(records().size(), left.size() + 1);
    EXPECT_EQ(linesWith("retained for recovery"),
              (QStringList{"kovi.ingest An inbox item that can't be imported was retained for recovery",
                           "kovi.ingest An inbox item that can't be imported was retained for recovery … repeated 2999 times",
                           "kovi.ingest An inbox item that can't be imported was retained for recovery"}));
    EXPECT_EQ(linesWith("An import's file is incomplete").size(), 3);
    EXPECT_EQ(linesWith("An import's file is incomplete … repeated 1499 times").size(), 1);
}

// Records an earlier run left count toward the bound: the oldest (by when
// they were written) go first, and whatever else lies in the folder stays.
TEST(RejectionRecords, RecordsOfAnEarlierRunGoOldestFirst)
{
    test::TempRoot root;
    const QString folder = root.file(QStringLiteral(".rejected"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList ids;
    for (int i = 0; i < DP::RejectionRecords::kKept; ++i) {
        ids << QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        for (const char* suffix : {".json", ".why.txt"}) {
            const QString path = root.write(QStringLiteral(".rejected/") + ids.last() + QLatin1String(suffix), "{}");
            // Dated in the order of ids; their names sort in another.
            struct utimbuf at {time_t(1'600'000'000 + i), time_t(1'600'000'000 + i)};
            ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &at), 0);
        }
    }
    const QString stray = root.write(QStringLiteral(".rejected/notes.why.txt"), "a person's own file");

    DP::RejectionRecords records(folder);
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(records.record(fresh, {12, 34.5}, "fresh.png: Kovi can't read it\n").ok());
    QStringList expected = ids.mid(1);
    expected << fresh;
    EXPECT_EQ(records.onDisk(), expected);
    for (const char* suffix : {".json", ".why.txt"}) {
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + ids.first() + QLatin1String(suffix)));
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + ids[1] + QLatin1String(suffix)));
    }
    EXPECT_TRUE(QFileInfo::exists(stray));
    EXPECT_TRUE(records.refusedBefore(fresh, {12, 34.5}));
    EXPECT_FALSE(records.refusedBefore(fresh, {13, 34.5}));

    // Only the records of files still in the inbox stay.
    records.keepOnly({ids[7], fresh});
    EXPECT_EQ(records.onDisk(), (QStringList{ids[7], fresh}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 5);
}
