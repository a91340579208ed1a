/*
 * Checks how clips are filed into collections by their source address, and how pictures and videos
 * saved from web pages become clips. The tests put clips into the main context and save them, call
 * a filing or web save function, and then look at the context, the library files and the fixture's
 * lists of follow-up calls. The source address ties the two halves together: a web save whose
 * address already has a clip links that clip into the named collection, but saves a new clip when
 * no collection is named. Failures are brought about by blocking writes to one table, which must
 * be allowed again before a later save to that table can succeed.
 */
#include "IngestFixture.h"
#include "ingest/FileImports.h"
#include "ingest/InboxDoor.h"
#include "ingest/LinkImport.h"
#include "ingest/WebSaves.h"
#include "ingest/CollectionFiling.h"
#include "ingest/DocumentPreview.h"
#include "store/CollectionOperations.h"

#include <gtest/gtest.h>

using namespace kovi;
namespace DP = kovi::ingest;

namespace {

class Filing : public test::IngestTest {
protected:
    // The clip is left unsaved in the context; the tests call save() once their clips are set up.
    store::Clip* clipFrom(const QString& url)
    {
        store::Clip* c = newClip(QStringLiteral("from ") + url, QStringLiteral("f.png"));
        c->setSourceURL(url);
        return c;
    }
    QList<store::ClipCollection*> collections()
    {
        auto r = ctx().fetch<store::ClipCollection>();
        // A failed fetch reads as an empty list, so it shows up as a wrong count in the calling
        // test.
        return r.ok() ? r.value() : QList<store::ClipCollection*>{};
    }
    // The image file a capture route has written before the web save.
    QString capturedFile()
    {
        // The name begins with a new UUID, so repeated calls within one test give separate files.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("-web.png");
        return root.write(name, test::imageBytes());
    }
};

} // namespace

TEST_F(Filing, SourceURLsMatchExactly)
{
    clipFrom(QStringLiteral("https://example.com/a"));
    save();
    EXPECT_TRUE(DP::clipExistsWithSourceURL(QStringLiteral("https://example.com/a"), ctx()));
    // Neither letter case nor a trailing slash is evened out: each spelling counts as a different
    // source.
    EXPECT_FALSE(DP::clipExistsWithSourceURL(QStringLiteral("https://example.com/A"), ctx()));
    EXPECT_FALSE(DP::clipExistsWithSourceURL(QStringLiteral("https://example.com/a/"), ctx()));
}

TEST_F(Filing, LinkingFilesEveryClipOfTheSource)
{
    store::Clip* a = clipFrom(QStringLiteral("https://example.com/a"));
    store::Clip* b = clipFrom(QStringLiteral("https://example.com/a"));
    store::Clip* other = clipFrom(QStringLiteral("https://example.com/b"));
    save();
    // The title is passed with blanks around it and must be stored as "Ideas". The call also saves
    // its own work, which is why no changes are left in the context afterwards.
    DP::linkExistingClip(QStringLiteral("https://example.com/a"), QStringLiteral("  Ideas "), std::nullopt, ctx());
    EXPECT_FALSE(ctx().hasChanges());
    ASSERT_EQ(collections().size(), 1);
    store::ClipCollection* ideas = collections().first();
    EXPECT_EQ(ideas->title(), QStringLiteral("Ideas"));
    EXPECT_TRUE(ideas->contains(a));
    EXPECT_TRUE(ideas->contains(b));
    EXPECT_FALSE(ideas->contains(other));
    EXPECT_EQ(allClips().size(), 3);
}

TEST_F(Filing, ParentsAndBlankTitles)
{
    store::Clip* clip = clipFrom(QStringLiteral("https://example.com/a"));
    save();
    // A parent equal to the collection (letter case aside) is ignored.
    DP::fileIntoCollection(QStringLiteral("Ideas"), QStringLiteral(" ideas"), clip, ctx());
    // Nothing has been saved since the call, so the fetch has to include collections that are
    // still pending in the context.
    ASSERT_EQ(collections().size(), 1);
    EXPECT_FALSE(collections().first()->parent());
    // A real parent is found or created as a main collection.
    DP::fileIntoCollection(QStringLiteral("Chairs"), QStringLiteral("Furniture"), clip, ctx());
    save();
    // The three are Ideas from the first call, and Chairs with its newly made parent Furniture
    // from the second.
    ASSERT_EQ(collections().size(), 3);
    for (store::ClipCollection* c : collections())
        if (c->title() == QStringLiteral("Chairs")) {
            ASSERT_TRUE(c->parent());
            EXPECT_EQ(c->parent()->title(), QStringLiteral("Furniture"));
            EXPECT_TRUE(c->contains(clip));
        }
    // Blank titles file and link nothing.
    DP::fileIntoCollection(QStringLiteral("   "), std::nullopt, clip, ctx());
    // The address does have a clip, so it is the blank title alone that stops the linking.
    DP::linkExistingClip(QStringLiteral("https://example.com/a"), QStringLiteral("\n "), std::nullopt, ctx());
    EXPECT_EQ(collections().size(), 3);
    EXPECT_FALSE(ctx().hasChanges());
}

TEST_F(Filing, AFailedLinkUndoesOnlyItsOwnChanges)
{
    store::Clip* a = clipFrom(QStringLiteral("https://example.com/a"));
    store::Clip* unrelated = newClip(QStringLiteral("before"));
    save();
    // Another edit of the main context, not saved yet.
    unrelated->setTitle(QStringLiteral("edited"));
    // The draft is pending in the very table whose writes are about to fail. Rolling back the
    // whole context would lose it along with the edited title, so the failed link has to withdraw
    // just Ideas, Parent and the clip's membership.
    store::ClipCollection* draft = newCollection(QStringLiteral("Draft"));

    failWritesTo(QStringLiteral("ClipCollection"));
    DP::linkExistingClip(QStringLiteral("https://example.com/a"), QStringLiteral("Ideas"), QStringLiteral("Parent"), ctx());
    // Writes must work again before the save() below, which stores the draft.
    allowWritesTo(QStringLiteral("ClipCollection"));

    EXPECT_TRUE(a->clipCollections().isEmpty());
    QStringList titles;
    for (store::ClipCollection* c : collections())
        titles.append(*c->title());
    EXPECT_EQ(titles, QStringList{QStringLiteral("Draft")}) << "Ideas and Parent are gone, the draft stays";
    EXPECT_FALSE(draft->isDeleted());
    EXPECT_EQ(unrelated->title(), QStringLiteral("edited")) << "the other edit is kept";
    save();
    // Counts rows in the database itself, so collections merely hidden from the context would
    // still be noticed. The one row is the draft.
    EXPECT_EQ(sqlCount(QStringLiteral("SELECT COUNT(*) FROM ClipCollection")), 1);
}

TEST_F(Filing, WebImageDuplicateLinksInsteadOfSaving)
{
    store::Clip* first = clipFrom(QStringLiteral("https://example.com/a"));
    save();
    const QString file = capturedFile();
    bool savedCalled = false;
    test::waitFor(DP::saveWebImage(
        {QStringLiteral("Ideas"), QStringLiteral("https://example.com/a"), std::nullopt, QStringLiteral("t")}, file,
        pipe(), [&](const os::ObjectID&) { savedCalled = true; }));
    EXPECT_FALSE(savedCalled);
    // The captured file is handed over to the save. When an existing clip is linked instead, no
    // clip will use the file, so it has to be removed.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(allClips().size(), 1);
    ASSERT_EQ(first->clipCollections().size(), 1);
    EXPECT_EQ(first->clipCollections().first()->title(), QStringLiteral("Ideas"));
}

TEST_F(Filing, WebImageWithBlankCollectionIsSaved)
{
    clipFrom(QStringLiteral("https://example.com/a"));
    save();
    // The address already has a clip, but without a usable collection title there is nothing to
    // link it into, so the picture is saved as a further clip. No title and a title of blanks must
    // act alike.
    for (const std::optional<QString>& collection : {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        const QString file = capturedFile();
        QList<os::ObjectID> saved;
        // Choosing the id here lets the test fetch exactly this clip afterwards.
        const QUuid id = QUuid::createUuid();
        test::waitFor(DP::saveWebImage({collection, QStringLiteral("https://example.com/a"), std::nullopt, QString(),
                                        QStringLiteral("a note"), id},
                                       file, pipe(), [&](const os::ObjectID& oid) { saved.append(oid); }));
        EXPECT_TRUE(QFileInfo::exists(file));
        ASSERT_EQ(saved.size(), 1);
        store::Clip* clip = store::fetchClip(id, ctx());
        ASSERT_TRUE(clip);
        // The clip refers to the captured file under its own name; this route doesn't make a
        // renamed copy.
        EXPECT_EQ(clip->fileName(), QFileInfo(file).fileName());
        EXPECT_FALSE(clip->title()) << "an empty title is not stored";
        EXPECT_EQ(clip->note(), QStringLiteral("a note"));
        EXPECT_TRUE(clip->clipCollections().isEmpty());
    }
    // Follow-ups can still be queued for this thread, so its events are run before the calls are
    // counted, one per round.
    processEvents();
    EXPECT_EQ(analyzed.size(), 2);
    EXPECT_EQ(favicons.size(), 2);
}

TEST_F(Filing, WebImageFiledIntoANewCollection)
{
    const QString file = capturedFile();
    const QUuid id = QUuid::createUuid();
    test::waitFor(DP::saveWebImage(
        {QStringLiteral("Moodboard"), QString(), std::nullopt, std::nullopt, std::nullopt, id}, file, pipe()));
    store::Clip* clip = store::fetchClip(id, ctx());
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->sourceURL()) << "an empty source is not stored";
    // Without a source address there is no site to take an icon from.
    EXPECT_TRUE(favicons.isEmpty());
    ASSERT_EQ(clip->clipCollections().size(), 1);
    EXPECT_EQ(clip->clipCollections().first()->title(), QStringLiteral("Moodboard"));
    EXPECT_FALSE(ctx().hasChanges());
}

TEST_F(Filing, WebImageSavesOffTheCallingThread)
{
    // With the save lock held by the calling (GUI) thread, a save on that
    // thread could not finish; on the workers it waits for the lock instead.
    const QString file = capturedFile();
    const QUuid id = QUuid::createUuid();
    QFuture<DP::ImportOutcome> future;
    {
        // Held in a block of its own, because the lock has to be released before the test waits
        // for the result. Waiting with the lock held would block the very save being waited for.
        QMutexLocker held(&pipe().saveLock());
        future = DP::saveWebImage({std::nullopt, QStringLiteral("https://example.com/b"), std::nullopt, std::nullopt,
                                   std::nullopt, id},
                                  file, pipe());
        EXPECT_FALSE(future.isFinished()) << "the save waits on a worker, not on the caller";
    }
    ASSERT_TRUE(test::waitFor(future));
    EXPECT_EQ(future.result(), DP::ImportOutcome::saved);
    EXPECT_TRUE(store::fetchClip(id, ctx()));
}

TEST_F(Filing, WebVideoSaves)
{
    QList<os::ObjectID> saved;
    const QUuid id = QUuid::createUuid();
    // The address and the note come with blanks around them and are stored trimmed. The extension
    // "M P 4!" is cleaned to "mp4" before it goes into the file name.
    test::waitFor(DP::saveWebVideo({QStringLiteral("Clips"), QStringLiteral("  https://example.com/v \n"), std::nullopt,
                                    std::nullopt, QStringLiteral(" note "), id},
                                   QStringLiteral("M P 4!"), "video", pipe(),
                                   [&](const os::ObjectID& oid) { saved.append(oid); }));
    store::Clip* clip = store::fetchClip(id, ctx());
    ASSERT_TRUE(clip);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(clip->kind(), QStringLiteral("video"));
    EXPECT_FALSE(clip->title());
    EXPECT_EQ(clip->sourceURL(), QStringLiteral("https://example.com/v"));
    EXPECT_EQ(clip->note(), QStringLiteral("note"));
    EXPECT_TRUE(clip->videoFileName()->endsWith(QLatin1String("-web.mp4")));
    EXPECT_TRUE(clip->fileName()->endsWith(QLatin1String("-poster.png")));
    // A UUID without braces is 36 characters, 32 digits and four hyphens. Comparing that prefix
    // shows that video and poster each have their own.
    EXPECT_NE(clip->videoFileName()->left(36), clip->fileName()->left(36));
    EXPECT_EQ(clip->clipCollections().size(), 1);
    processEvents();
    ASSERT_EQ(analyzed.size(), 1);
    // The poster is what gets analyzed, not the video file.
    EXPECT_TRUE(analyzed.first().second.endsWith(*clip->fileName()));

    // The same page again into a collection: linked, nothing written.
    const QStringList files = libraryFiles();
    test::waitFor(DP::saveWebVideo({QStringLiteral("Other"), QStringLiteral("https://example.com/v")},
                                   QStringLiteral("webm"), "video", pipe()));
    // An unchanged file list shows that the second save kept neither a video nor a poster. The
    // existing clip is now in both Clips and Other.
    EXPECT_EQ(libraryFiles(), files);
    EXPECT_EQ(allClips().size(), 1);
    EXPECT_EQ(clip->clipCollections().size(), 2);

    // Blank source: no duplicate check, no source stored.
    test::waitFor(DP::saveWebVideo({QStringLiteral("Other"), QStringLiteral("   ")}, QString(), "video", pipe()));
    EXPECT_EQ(allClips().size(), 2);
}

TEST_F(Filing, FailedWebVideoLeavesNoFiles)
{
    // The first failure comes at the poster, when a video copy may already exist. The second comes
    // at the save, when both video and poster have to be cleared away.
    posterAvailable = false;
    test::waitFor(DP::saveWebVideo({}, QStringLiteral("mp4"), "v", pipe()));
    EXPECT_TRUE(libraryFiles().isEmpty());

    posterAvailable = true;
    failWritesTo(QStringLiteral("Clip"));
    bool savedCalled = false;
    test::waitFor(DP::saveWebVideo({QStringLiteral("New")}, QStringLiteral("mp4"), "v", pipe(),
                                   [&](const os::ObjectID&) { savedCalled = true; }));
    allowWritesTo(QStringLiteral("Clip"));
    EXPECT_FALSE(savedCalled);
    EXPECT_TRUE(libraryFiles().isEmpty()) << libraryFiles().join(u',').toStdString();
    EXPECT_FALSE(ctx().hasChanges()) << "the clip and its new collection are withdrawn";
}
