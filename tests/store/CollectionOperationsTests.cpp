// Collection operations: find-or-create, order, moving and nesting with their
// coded errors, membership toggles, smart queries, merging and deletion.
#include "StoreFixture.h"

#include "store/CollectionOperations.h"
#include "store/StoredSearchQuery.h"

using namespace kovi;
using namespace kovi::store;

namespace {

// Wraps find-or-create and the formatting of refusals, so that a test can compare the whole error,
// domain and code and text, in one string comparison.
class CollectionOperationsTest : public test::StoreTest {
protected:
    // A failed call is recorded as a test failure but doesn't stop the test; the caller then gets
    // null. The result isn't saved here, so tests call save() themselves when they need stored
    // rows.
    ClipCollection* find(const QString& name, ClipCollection* parent = nullptr)
    {
        auto r = findOrCreateCollection(name, parent, ctx());
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : nullptr;
    }
    int collectionCount() { return ctx().count({"ClipCollection", {}, {}, 0}).value(); }
    // "<domain> <code>: <text>" of a refusal, as the user's toast shows its text.
    static QString refusal(const Status& s)
    {
        return s.ok() ? QStringLiteral("ok")
                      : s.error().domain + QLatin1Char(' ') + QString::number(s.error().code) + QStringLiteral(": ")
                + s.error().description();
    }
    // Builds the expected string in exactly the form refusal() gives. Codes count from 1, so
    // refused(3) reads texts[2], the clash with a main collection's name. Only 1 to 6 are valid
    // arguments, and the order of the texts must follow the error codes.
    static QString refused(int code)
    {
        static const char* const texts[] = {
            "This collection is no longer available.",
            "Drop onto the Collections heading or a main collection.",
            "A main collection with this name already exists. Rename this subcollection first.",
            "Choose another normal main collection.",
            "Move this collection's subcollections out first.",
            "A subcollection with this name already exists here. Rename this collection first.",
        };
        return QStringLiteral("Kovi.Collections ") + QString::number(code) + QStringLiteral(": ")
            + QString::fromUtf8(texts[code - 1]);
    }
};

TEST_F(CollectionOperationsTest, FindOrCreateMatchesTrimmedTitlesIgnoringCaseOnly)
{
    ClipCollection* ete = newCollection(QStringLiteral("Été"));
    save();
    // Trimming leaves "éTÉ", which equals "Été" once case is ignored. Accents still count, so
    // "Ete" below becomes a collection of its own.
    EXPECT_EQ(find(QStringLiteral("  éTÉ \n")), ete);
    ClipCollection* other = find(QStringLiteral("Ete"));
    EXPECT_NE(other, ete);
    EXPECT_EQ(other->title(), QStringLiteral("Ete"));
    EXPECT_EQ(other->colorHex(), QStringLiteral("#0A84FF"));
    EXPECT_EQ(other->createdAt(), clock.now());
    EXPECT_TRUE(other->isInserted()); // the caller saves
    // This title brings its own icon at creation, while an ordinary title such as "Ete" gets none.
    EXPECT_EQ(find(QStringLiteral("Saved from Instagram"))->iconName(), QStringLiteral("brand.instagram"));
    EXPECT_FALSE(other->iconName().has_value());
}

TEST_F(CollectionOperationsTest, FindOrCreateUnderASubcollectionSearchesWhereItCreates)
{
    ClipCollection* main = newCollection("Main");
    ClipCollection* sub = newCollection("Sub", main);
    ClipCollection* smart = newCollection("Smart", nullptr, true);
    save();
    // A subcollection can't hold another one, so the new collection lands beside Sub, under Main.
    ClipCollection* first = find("Refs", sub);
    EXPECT_EQ(first->parent(), main);
    save();
    // The search has to use the same redirected parent as the creation. Looking among Sub's own
    // children would find nothing and insert a second "Refs" on each call.
    EXPECT_EQ(find("refs", sub), first); // asked twice: one collection
    EXPECT_EQ(find("REFS", main), first);
    // A smart collection can't be a parent either, and here the fallback is the main level.
    ClipCollection* underSmart = find("Loose", smart);
    EXPECT_EQ(underSmart->parent(), nullptr);
    save();
    EXPECT_EQ(find("loose", smart), underSmart);
    // Main, Sub, Smart, Refs and Loose: the repeated lookups added no rows.
    EXPECT_EQ(collectionCount(), 5);
}

TEST_F(CollectionOperationsTest, SortIndexesFollowTheHighestOfAnyLevel)
{
    // With no collections at all, numbering starts at 1.
    EXPECT_EQ(nextCollectionSortIndex(ctx()), 1);
    ClipCollection* a = find("A");
    EXPECT_EQ(a->sortIndex(), 1);
    ClipCollection* sub = newCollection("Sub", a);
    // The highest index now belongs to a subcollection. B is a main collection, yet it gets 9 + 1
    // = 10 and not 2, because the maximum is taken over all levels. The 9 hasn't been saved at
    // this point, so pending values count too.
    sub->setSortIndex(9);
    EXPECT_EQ(find("B")->sortIndex(), 10);
}

TEST_F(CollectionOperationsTest, ResolvePrefersAMainCollection)
{
    ClipCollection* parent = newCollection("Parent");
    ClipCollection* sub = newCollection("Refs", parent);
    save();
    // With no main collection of that name, the subcollection is an acceptable match.
    EXPECT_EQ(resolveCollection(" refs ", ctx()).value(), sub);
    // Differs from the subcollection only in case and level, so both match "refs" from here on and
    // the level decides.
    ClipCollection* main = newCollection("REFS");
    save();
    EXPECT_EQ(resolveCollection("refs", ctx()).value(), main);
    // With no match on either level, a main collection is inserted and left for the caller to
    // save.
    ClipCollection* created = resolveCollection("New one", ctx()).value();
    EXPECT_EQ(created->parent(), nullptr);
    EXPECT_TRUE(created->isInserted());
}

TEST_F(CollectionOperationsTest, ToggleAddsAllUnlessAllAreIn)
{
    Clip* a = newClip("a");
    Clip* b = newClip("b");
    ClipCollection* smart = newCollection("Smart", nullptr, true);
    smart->addClip(a);
    save();
    // Only a is a member, so the toggle adds the missing b and doesn't take a out.
    ASSERT_TRUE(toggleClips({a, b}, smart, ctx()).ok());
    // Counts entries of the list and not distinct clips: a appears twice, which makes 3.
    EXPECT_EQ(memberCount({a, b, a}, smart), 3);
    // Now both are members, so the same call removes them. A smart collection also records removed
    // clips as exclusions.
    ASSERT_TRUE(toggleClips({a, b}, smart, ctx()).ok());
    EXPECT_EQ(memberCount({a, b}, smart), 0);
    EXPECT_EQ(smart->excludedClipSet(), (QSet<Clip*>{a, b}));
    // Adding a clip again lifts its exclusion; a stays excluded because it wasn't part of this
    // call.
    ASSERT_TRUE(toggleClips({b}, smart, ctx()).ok());
    EXPECT_EQ(smart->excludedClipSet(), QSet<Clip*>{a});
}

TEST_F(CollectionOperationsTest, FailedMembershipSavesRestoreWhatTheyChanged)
{
    Clip* a = newClip("a");
    Clip* b = newClip("b");
    ClipCollection* smart = newCollection("Smart", nullptr, true);
    ClipCollection* plain = newCollection("Plain");
    smart->addClip(a);
    smart->addExcludedClip(b);
    plain->addClip(a);
    save();
    // Blocks the join table that holds the memberships, so the save fails after the objects in
    // memory have already been changed.
    failWritesTo("Clip_clipCollections_ClipCollection_clips");
    // a is a member and b isn't, so this takes the adding path: b would join and lose its
    // exclusion. Both sets must return to their earlier state, or memory would disagree with the
    // store.
    EXPECT_FALSE(toggleClips({a, b}, smart, ctx()).ok());
    EXPECT_EQ(smart->clipSet(), QSet<Clip*>{a});
    EXPECT_EQ(smart->excludedClipSet(), QSet<Clip*>{b});
    // The removal spans two collections, so a failure has to restore both of them, exclusions
    // included.
    EXPECT_FALSE(removeClips({a, b}, {smart, plain}, ctx()).ok());
    EXPECT_EQ(smart->clipSet(), QSet<Clip*>{a});
    EXPECT_EQ(smart->excludedClipSet(), QSet<Clip*>{b});
    EXPECT_EQ(plain->clipSet(), QSet<Clip*>{a});
    allowWritesTo("Clip_clipCollections_ClipCollection_clips");
    // The same call with writes allowed shows that the failure left nothing behind that blocks a
    // retry. b was never a member but remains excluded, and a joins it.
    ASSERT_TRUE(removeClips({a, b}, {smart, plain}, ctx()).ok());
    EXPECT_TRUE(smart->clipSet().isEmpty());
    EXPECT_EQ(smart->excludedClipSet(), (QSet<Clip*>{a, b}));
    // Only the smart collection remembers removals; a plain one just loses the member.
    EXPECT_TRUE(plain->excludedClipSet().isEmpty());
}

TEST_F(CollectionOperationsTest, MovingToTheMainLevel)
{
    ClipCollection* a = newCollection("A");
    ClipCollection* b = newCollection("B");
    ClipCollection* sub = newCollection("Sub", a);
    // Its title equals that of main collection B when case is ignored. That is allowed while it
    // sits under A and only matters once it is moved up.
    ClipCollection* clash = newCollection("b", a);
    a->setSortIndex(1);
    b->setSortIndex(2);
    save();

    EXPECT_EQ(refusal(moveCollection(clash, nullptr, ctx())), refused(3));
    EXPECT_EQ(clash->parent(), a);
    // The target has to be the main level itself, given as null, or a main collection; Sub is
    // neither.
    EXPECT_EQ(refusal(moveCollection(a, sub, ctx())), refused(2));
    // Dropping a collection onto itself succeeds without doing anything. The index staying 1
    // proves it, since renumbering would have made it 0.
    EXPECT_TRUE(moveCollection(a, a, ctx()).ok());
    EXPECT_EQ(a->sortIndex(), 1);
    EXPECT_FALSE(ctx().hasChanges());

    // Dropping onto a main collection inserts before it. The order becomes A, Sub, B, and the main
    // level is renumbered from 0, so A goes from 1 to 0 and Sub takes 1.
    ASSERT_TRUE(moveCollection(sub, b, ctx()).ok());
    EXPECT_EQ(sub->parent(), nullptr);
    EXPECT_EQ((QList<qint64>{a->sortIndex(), sub->sortIndex(), b->sortIndex()}), (QList<qint64>{0, 1, 2}));

    failWritesTo("ClipCollection");
    // Success would give B, A, Sub. After the failed save the indexes must read 0, 1, 2 as before.
    EXPECT_FALSE(moveCollection(b, a, ctx()).ok());
    EXPECT_EQ((QList<qint64>{a->sortIndex(), sub->sortIndex(), b->sortIndex()}), (QList<qint64>{0, 1, 2}));
    allowWritesTo("ClipCollection");
    ctx().rollback();
    ClipCollection* gone = newCollection("Gone");
    save();
    // The deletion is still unsaved, yet the collection already counts as gone.
    ctx().deleteObject(gone);
    EXPECT_EQ(refusal(moveCollection(gone, nullptr, ctx())), refused(1));
}

TEST_F(CollectionOperationsTest, NestingKeepsOneLevelAndSmartCollectionsApart)
{
    ClipCollection* main = newCollection("Main");
    ClipCollection* other = newCollection("Other");
    ClipCollection* sub = newCollection("Sub", main);
    ClipCollection* smart = newCollection("Smart", nullptr, true);
    ClipCollection* parentOfOne = newCollection("Parent");
    newCollection("Child", parentOfOne);
    ClipCollection* sameName = newCollection("sub");
    save();

    // The first four refusals share code 4: the target is a subcollection, the target is smart,
    // the moved collection is smart, and the target is the collection itself.
    EXPECT_EQ(refusal(nestCollection(other, sub, ctx())), refused(4));
    EXPECT_EQ(refusal(nestCollection(other, smart, ctx())), refused(4));
    EXPECT_EQ(refusal(nestCollection(smart, main, ctx())), refused(4));
    EXPECT_EQ(refusal(nestCollection(main, main, ctx())), refused(4));
    // Parent has a child, so nesting it would put that child two levels deep.
    EXPECT_EQ(refusal(nestCollection(parentOfOne, main, ctx())), refused(5));
    // "sub" and Main's existing "Sub" are the same name when case is ignored.
    EXPECT_EQ(refusal(nestCollection(sameName, main, ctx())), refused(6));
    // Already in place, so this is a success with nothing to do. The check after it also shows
    // that none of the refusals left a pending change.
    EXPECT_TRUE(nestCollection(sub, main, ctx()).ok());
    EXPECT_FALSE(ctx().hasChanges());

    // Read before the call, because nesting uses up this value: the moved collection goes to the
    // end.
    const qint64 next = nextCollectionSortIndex(ctx());
    ASSERT_TRUE(nestCollection(other, main, ctx()).ok());
    EXPECT_EQ(other->parent(), main);
    EXPECT_EQ(other->sortIndex(), next);

    failWritesTo("ClipCollection");
    // Parent and index are both changed before the save, so both are compared after it fails. The
    // index has to be read beforehand.
    const qint64 before = parentOfOne->children().first()->sortIndex();
    ClipCollection* child = parentOfOne->children().first();
    EXPECT_FALSE(nestCollection(child, main, ctx()).ok());
    EXPECT_EQ(child->parent(), parentOfOne);
    EXPECT_EQ(child->sortIndex(), before);
}

TEST_F(CollectionOperationsTest, SmartQueriesAreStoredAndClearedWithTheirExclusions)
{
    Clip* clip = newClip("c");
    ClipCollection* c = newCollection("S", nullptr, true);
    c->addExcludedClip(clip);
    save();
    StoredSearchQuery q;
    q.text = QStringLiteral("blue");
    q.tags = QStringList{"sky"};
    ASSERT_TRUE(saveSmartQuery(q, c, ctx()).ok());
    // Compared as exact text, so the order of keys, the version and the empty lists written out
    // are all part of the stored format. Reading it back must give an equal query.
    EXPECT_EQ(c->smartQuery(), QStringLiteral(R"({"version":1,"text":"blue","tags":["sky"],"sources":[],"kinds":[]})"));
    EXPECT_EQ(c->storedQuery(), q);
    // Storing a query keeps the exclusions; only clearing it, below, drops them along with the
    // smart state.
    EXPECT_TRUE(c->excludes(clip));
    ASSERT_TRUE(saveSmartQuery(std::nullopt, c, ctx()).ok());
    EXPECT_FALSE(c->isSmart());
    EXPECT_TRUE(c->excludedClips().isEmpty());
}

TEST_F(CollectionOperationsTest, MergeKeepsMembersAndNeverFilesExcludedClips)
{
    Clip* keptMember = newClip("k");
    Clip* dupMember = newClip("d");
    Clip* excludedByKept = newClip("ek");
    Clip* excludedByDup = newClip("ed");
    ClipCollection* host = newCollection("Host");
    ClipCollection* dup = newCollection("Dup", host);
    ClipCollection* kept = newCollection("Kept");
    ClipCollection* dupChild = newCollection("Child", kept);
    dupChild->setParent(dup);
    kept->addClip(keptMember);
    // The two collections disagree about this clip: a member of Kept, excluded by Dup. Membership
    // in the surviving collection wins.
    dup->addExcludedClip(keptMember);
    dup->addClip(dupMember);
    dup->addClip(excludedByKept);
    dup->addClip(excludedByDup);
    kept->addExcludedClip(excludedByKept);
    // This clip is both a member and an exclusion of Dup, and there the exclusion wins.
    dup->addExcludedClip(excludedByDup);
    dup->setIconName(QStringLiteral("star"));
    dup->setSmartQuery(QStringLiteral("{}"));
    save();
    // The first argument is merged into the second and deleted.
    ASSERT_TRUE(mergeCollection(dup, kept, ctx()).ok());
    EXPECT_TRUE(dup->isDeleted());
    // Kept starts with k and is offered d, ek and ed. ek is excluded by Kept and ed by Dup, so
    // only d is added, and both exclusions are kept.
    EXPECT_EQ(kept->clipSet(), (QSet<Clip*>{keptMember, dupMember}));
    EXPECT_EQ(kept->excludedClipSet(), (QSet<Clip*>{excludedByKept, excludedByDup}));
    // Kept was given no icon, query or parent of its own in this test, so it takes Dup's. It also
    // adopts Dup's child.
    EXPECT_EQ(kept->iconName(), QStringLiteral("star"));
    EXPECT_EQ(kept->smartQuery(), QStringLiteral("{}"));
    EXPECT_EQ(dupChild->parent(), kept);
    EXPECT_EQ(kept->parent(), host);
}

TEST_F(CollectionOperationsTest, DeletingACollectionLeavesItsChildrenAndClips)
{
    Clip* clip = newClip("c");
    ClipCollection* parent = newCollection("P");
    ClipCollection* child = newCollection("C", parent);
    parent->addClip(clip);
    save();
    ASSERT_TRUE(deleteCollection(parent, ctx()).ok());
    // The child moves up to the main level and isn't deleted with its parent. The clip only loses
    // its membership.
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(clip->clipCollections().isEmpty());
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 1);
}

TEST_F(CollectionOperationsTest, RenumberSavesEarlierChangesToo)
{
    ClipCollection* a = newCollection("A");
    ClipCollection* b = newCollection("B");
    save();
    // Left unsaved on purpose: the renumbering saves the whole context, so this title must reach
    // the database with the new indexes.
    a->setTitle(QStringLiteral("A2"));
    ASSERT_TRUE(renumberCollections({b, a}, ctx()).ok());
    EXPECT_FALSE(ctx().hasChanges());
    // Here the helper returns a sort index and no count. The list {b, a} gives b 0 and a 1, and
    // the row is only found if the new title was written too.
    EXPECT_EQ(sqlCount("SELECT sortIndex FROM ClipCollection WHERE title='A2'"), 1);
}

} // namespace
