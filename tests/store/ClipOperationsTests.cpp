// Clip operations: lookups, notes, filing with the exclusion rule, deletion.
#include "StoreFixture.h"

#include "store/ClipOperations.h"

#include <QFile>

using namespace kovi;
using namespace kovi::store;

namespace {

// Runs the functions that look up, create, file and delete clips, and checks the outcome in the
// context, in the database and on disk under root. SetUp replaces four store hooks with recorders
// that append to calls, so a test can see which clean-up steps a deletion ran, in what order, and
// that none ran when it failed. Failures are provoked on both sides: a main file that cannot be
// removed and a database write that is refused.
class ClipOperationsTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        // The base goes first, so nothing it sets up can replace the recorders installed below.
        StoreTest::SetUp();
        storeHooks().originalsDeleted = [this](const std::optional<QUuid>& id) { calls << "originals:" + (id ? id->toString() : "none"); };
        // A missing name is recorded as "-" and keeps its place in the list, so the test can tell
        // an absent name from one that was never passed.
        storeHooks().forgetEvictedBytes = [this](const QList<std::optional<QString>>& names) {
            QStringList n;
            for (const auto& name : names)
                n << name.value_or("-");
            calls << "evicted:" + n.join(',');
        };
        storeHooks().evictImages = [this](const os::ObjectID& id) { calls << "images:" + id.uriString(); };
        storeHooks().discardProgress = [this](const os::ObjectID& id) { calls << "progress:" + id.uriString(); };
    }

    QString touch(const QString& name) { return root.write(name, "bytes"); }

    QStringList calls;
};

TEST_F(ClipOperationsTest, FetchesFindClipsByIdOnly)
{
    Clip* a = newClip("a");
    Clip* b = newClip("b");
    auto* anonymous = ctx().insert<Clip>();
    save();
    EXPECT_EQ(fetchClip(*a->id(), ctx()), a);
    EXPECT_EQ(fetchClip(QUuid::createUuid(), ctx()), nullptr);
    EXPECT_TRUE(fetchClips({}, ctx()).isEmpty());
    // The random id matches nothing and is skipped, and "a" is asked for twice but returned once.
    // Comparing as sets leaves the order open; since a set would hide a repeated clip, the size is
    // checked separately.
    auto both = fetchClips({*b->id(), QUuid::createUuid(), *a->id(), *a->id()}, ctx());
    EXPECT_EQ(QSet<Clip*>(both.begin(), both.end()), (QSet<Clip*>{a, b}));
    EXPECT_EQ(both.size(), 2);
    EXPECT_FALSE(anonymous->id().has_value());
}

TEST_F(ClipOperationsTest, NewNoteIsSavedBareAndOfferedToSmartCollections)
{
    QList<os::ObjectID> offered;
    // The hook holds a reference to the local list and is called later from the event loop, so
    // processEvents() has to run before this test ends.
    storeHooks().smartAutoAdd = [&](const os::ObjectID& id, os::Context&) { offered << id; };
    auto note = createNoteClip(ctx());
    ASSERT_TRUE(note.ok());
    Clip* c = note.value();
    EXPECT_TRUE(c->id().has_value());
    EXPECT_EQ(c->kind(), QStringLiteral("note"));
    EXPECT_EQ(c->createdAt(), clock.now());
    EXPECT_FALSE(c->title() || c->note() || c->fileName() || c->sourceURL());
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_TRUE(offered.isEmpty()); // offered after the call returns, on the main thread
    processEvents();
    EXPECT_EQ(offered, QList<os::ObjectID>{c->objectID()});
}

TEST_F(ClipOperationsTest, FilingFollowsTheExclusionRule)
{
    Clip* clip = newClip("c");
    ClipCollection* smart = newCollection("Smart", nullptr, true);
    ClipCollection* plain = newCollection("Plain");
    smart->addExcludedClip(clip);
    plain->addExcludedClip(clip); // a plain collection's exclusions are never touched
    save();

    // An unrelated unsaved edit serves as a probe: had the empty call saved, hasChanges() would be
    // false.
    clip->setNote(QStringLiteral("pending"));
    ASSERT_TRUE(addClip(clip, {}, ctx()).ok());
    EXPECT_TRUE(ctx().hasChanges()); // an empty set saves nothing

    // Both collections start out excluding the clip. Filing it lifts the exclusion in the smart
    // one only, so the plain one ends up both containing and excluding it.
    ASSERT_TRUE(addClip(clip, {smart, plain}, ctx()).ok());
    EXPECT_FALSE(smart->excludes(clip));
    EXPECT_TRUE(plain->excludes(clip));
    EXPECT_TRUE(smart->contains(clip) && plain->contains(clip));

    // Taking the clip out of a smart collection excludes it again, the reverse of filing.
    ASSERT_TRUE(removeClip(clip, smart, ctx()).ok());
    EXPECT_FALSE(smart->contains(clip));
    EXPECT_TRUE(smart->excludes(clip));
    ASSERT_TRUE(removeClip(clip, plain, ctx()).ok());
    EXPECT_FALSE(plain->contains(clip));
    EXPECT_FALSE(ctx().hasChanges());
}

TEST_F(ClipOperationsTest, DeleteRemovesTheClipThenItsFilesAndTellsTheOthers)
{
    Clip* clip = newClip("video", QStringLiteral("A-poster.png"));
    clip->setVideoFileName(QStringLiteral("A.mp4"));
    const QString poster = touch("A-poster.png"), movie = touch("A.mp4");
    save();
    // Both ids are copied while the clip still exists, since it must not be read after the
    // deletion.
    const QString uri = clip->objectID().uriString();
    const QString id = clip->id()->toString();

    ASSERT_TRUE(deleteClip(clip, ctx()).ok());
    EXPECT_FALSE(QFile::exists(poster));
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 0);
    // The list is compared in order. The third name passed on is absent for this clip and shows as
    // "-".
    EXPECT_EQ(calls, (QStringList{"originals:" + id, "evicted:A-poster.png,A.mp4,-", "images:" + uri, "progress:" + uri}));
}

TEST_F(ClipOperationsTest, DeleteSucceedsWithoutFiles)
{
    // Three ways of having no file: a name whose file is missing, no name at all, and an empty
    // name. The second clip also has no id, which the recorder writes as "none".
    Clip* missing = newClip("gone", QStringLiteral("missing.png"));
    auto* note = ctx().insert<Clip>();
    note->setKind(ClipKind::Note);
    Clip* emptyName = newClip("empty", QString(""));
    save();
    for (Clip* c : {missing, note, emptyName})
        EXPECT_TRUE(deleteClip(c, ctx()).ok());
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 0);
    EXPECT_EQ(calls.filter("originals:").size(), 3); // the note still runs every step
}

TEST_F(ClipOperationsTest, DeleteStopsWhenTheMainFileCannotBeRemoved)
{
    Clip* clip = newClip("locked", QStringLiteral("locked.png"));
    // A folder with something in it takes the place of the image, and removing it as a file fails
    // whatever rights the test runs with.
    QDir(root.path()).mkdir("locked.png");
    QFile::copy(touch("inside"), root.file("locked.png/inside"));
    save();
    const Status s = deleteClip(clip, ctx());
    EXPECT_FALSE(s.ok());
    // The failure has to leave the clip alive in the context as well as in the table, with no
    // clean-up hook called.
    EXPECT_FALSE(clip->isDeleted());
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 1);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ClipOperationsTest, AFailedDeleteSaveKeepsTheFiles)
{
    Clip* clip = newClip("kept", QStringLiteral("kept.png"));
    const QString file = touch("kept.png");
    save();
    // Here the database refuses, so the file must still be there: a clip that stays may not lose
    // its image.
    failWritesTo("Clip");
    EXPECT_FALSE(deleteClip(clip, ctx()).ok());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 1);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ClipOperationsTest, DeleteNeverFollowsAStoredNameOutOfTheLibrary)
{
    const QString outside = root.write("outside.png", "keep me");
    QDir(root.path()).mkdir("lib");
    // A second library nested in the first, so "../outside.png" would escape it.
    controller.reset();
    auto created = PersistenceController::create({root.file("lib"), {}, {}}, *defaults, clock);
    ASSERT_TRUE(created.ok());
    controller = std::move(created.value());
    // The two names cover both ways out of the folder: climbing up with ".." and an absolute path.
    Clip* clip = newClip("evil", QStringLiteral("../outside.png"));
    clip->setVideoFileName(QStringLiteral("/etc/hostname"));
    save();
    // Such names do not make the deletion fail; the clip goes and the files they point to stay.
    EXPECT_TRUE(deleteClip(clip, ctx()).ok());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists("/etc/hostname"));
}

} // namespace
