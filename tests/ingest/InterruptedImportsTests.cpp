/*
 * Checks the notes that let a launch clean up after imports that never ended. While an import
 * runs, a note named after its file lies in the pending-imports folder; the repair compares those
 * notes with the files that saved clips use and deletes the files nobody claims, along with
 * leftover temporaries and unlocked partial copies. The tests lay out such leftovers under the
 * fixture's root, run the repair with the fixture's context and look at what survives.
 */
#include "IngestFixture.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/InterruptedImports.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kovi;

namespace {

class InterruptedImports : public test::IngestTest {
protected:
    // Creates missing parent folders first, so a test can place files in ".importing" or "inbox"
    // before anything else has made them.
    QString write(const QString& relative, const QByteArray& bytes = "x")
    {
        const QString path = root.file(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(root.file(relative)); }
};

} // namespace

TEST_F(InterruptedImports, AnImportNotesItsFilesUntilItHasEnded)
{
    // While the poster is made, the copy is noted; afterwards nothing is.
    QStringList notedDuringImport;
    auto services = recordingServices();
    // The poster callback runs in the middle of the import, which makes it the one moment where
    // the test can see the note.
    services.posterFrame = [&](const QString&) -> std::optional<QByteArray> {
        notedDuringImport = QDir(ingest::pendingImportsFolder(root.path())).entryList(QDir::Files);
        return test::imageBytes("PNG", 16, 9);
    };
    // The test builds its own pipeline because the changed services have to be handed over at
    // construction.
    ingest::IngestPipeline noting(controller->container(), root.path(), clock, *defaults, services, {});
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(test::resultOf(ingest::importVideoFile(source(QStringLiteral("v.mp4"), "video"), noting, {id, {}})),
              ingest::ImportOutcome::saved);
    store::Clip* clip = store::fetchClip(id, ctx());
    ASSERT_TRUE(clip);
    EXPECT_EQ(notedDuringImport, QStringList{*clip->videoFileName()});
    EXPECT_TRUE(QDir(ingest::pendingImportsFolder(root.path())).entryList(QDir::Files).isEmpty());
}

TEST_F(InterruptedImports, TheLaunchRepairRemovesOnlyWhatACrashLeft)
{
    const QString orphan = QStringLiteral("0B8E2F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B.mp4");
    const QString kept = QStringLiteral("1B8E2F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B-photo.png");
    const QString unnoted = QStringLiteral("2B8E2F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B-other.png");
    write(orphan);
    // The note is empty: its name alone says which file it stands for.
    write(QStringLiteral(".importing/") + orphan, {});
    write(kept);
    write(QStringLiteral(".importing/") + kept, {});
    write(unnoted); // not Kovi's import in progress: stays
    write(QStringLiteral(".importing/gone.png"), {}); // noted, never written
    write(QStringLiteral(".kovi-0123456789abcdef.tmp"));
    write(QStringLiteral("inbox/.kovi-fedcba9876543210.tmp"));
    write(QStringLiteral(".kovi-someone-elses.tmp"));
    write(QStringLiteral("notes.txt"));
    // This clip uses the noted file, as when a crash comes after the save but before the note is
    // removed. The repair must keep such a file.
    auto* clip = ctx().insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setFileName(kept);
    ASSERT_TRUE(ctx().save().ok());

    // Only the orphan is reported: "kept" belongs to a clip, "gone.png" has no file to remove, and
    // the temporaries go without being listed.
    EXPECT_EQ(ingest::removeInterruptedImportFiles(root.path(), ctx()), QStringList{orphan});
    EXPECT_FALSE(exists(orphan));
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(unnoted));
    EXPECT_FALSE(exists(QStringLiteral(".kovi-0123456789abcdef.tmp")));
    EXPECT_FALSE(exists(QStringLiteral("inbox/.kovi-fedcba9876543210.tmp")));
    EXPECT_TRUE(exists(QStringLiteral(".kovi-someone-elses.tmp")));
    EXPECT_TRUE(exists(QStringLiteral("notes.txt")));
    EXPECT_TRUE(QDir(ingest::pendingImportsFolder(root.path())).entryList(QDir::Files).isEmpty());
}

TEST_F(InterruptedImports, PartialCopiesOfSavesCutShortGoThoseBeingWrittenStay)
{
    const QString stale = QStringLiteral("inbox/.0B8E2F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B.jpg.part");
    const QString writing = QStringLiteral("inbox/.1B8E2F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B.png.part");
    write(stale, QByteArray(4096, 'x'));
    write(writing);
    write(QStringLiteral("inbox/.other-program.png")); // not a save's copy
    // A save still copying holds its part locked.
    const int held = ::open(QFile::encodeName(root.file(writing)).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file, not to the process, so this lock also holds against a
    // second open of the same file from within this test.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(ingest::abandonedInboxPartials(root.file(QStringLiteral("inbox")), false),
              QStringList{QFileInfo(stale).fileName()});
    ingest::removeInterruptedImportFiles(root.path(), ctx());
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(writing));
    EXPECT_TRUE(exists(QStringLiteral("inbox/.other-program.png")));
    ::close(held);
}

TEST_F(InterruptedImports, AContextWhoseConnectionFailsIsAnError)
{
    // The library folder is gone: no connection opens, and the pipeline
    // says so instead of handing out a context without one.
    ingest::IngestPipeline& pipeline = pipe();
    // The first open must succeed, so that the failure below can only come from the removed
    // folder.
    ASSERT_TRUE(pipeline.openWorkContext().ok());
    ASSERT_TRUE(QDir(root.path()).removeRecursively());
    EXPECT_FALSE(pipeline.openWorkContext().ok());
}
