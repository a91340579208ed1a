// The launch repairs: legacy collection titles and icons, the nesting rules
// of collections, and clips without identifiers.
#include "StoreFixture.h"

#include "store/LaunchRepairs.h"

using namespace kovi;
using namespace kovi::store;

namespace {

class LaunchRepairsTest : public test::StoreTest {};

TEST_F(LaunchRepairsTest, LegacyTitlesAreRenamedOrMergedAndIconsFilled)
{
    // Matched without regard to case. No "Saved from Instagram" exists, so this one is simply
    // renamed, whereas "Web inspo" finds its new name taken and has to be merged.
    ClipCollection* insta = newCollection("instagram INSPO");
    ClipCollection* web = newCollection("Web inspo");
    ClipCollection* savedWeb = newCollection("Saved from Web");
    ClipCollection* iconic = newCollection("Saved from Instagram copy");
    // An icon that is already set must survive, so filling applies only to collections without
    // one.
    iconic->setIconName(QStringLiteral("star"));
    ClipCollection* plain = newCollection("Plain");
    Clip* a = newClip("a");
    Clip* b = newClip("b");
    web->addClip(a);
    savedWeb->addClip(b);
    save();

    migrateSourceCollectionNames(ctx());
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(insta->title(), QStringLiteral("Saved from Instagram"));
    EXPECT_EQ(insta->iconName(), QStringLiteral("brand.instagram"));
    // The merge keeps the collection that already has the new title and moves the old one's clips
    // into it.
    EXPECT_TRUE(web->isDeleted());
    EXPECT_EQ(savedWeb->clipSet(), (QSet<Clip*>{a, b}));
    EXPECT_EQ(savedWeb->iconName(), QStringLiteral("globe"));
    EXPECT_EQ(iconic->iconName(), QStringLiteral("star"));
    EXPECT_FALSE(plain->iconName().has_value());

    // Idempotent: a second run changes and saves nothing.
    migrateSourceCollectionNames(ctx());
    EXPECT_FALSE(ctx().hasChanges());
}

TEST_F(LaunchRepairsTest, HierarchyIsRestoredToOneLevel)
{
    // C, B and A form a chain two levels deep, one more than is allowed.
    ClipCollection* c = newCollection("C");
    ClipCollection* b = newCollection("B", c);
    newCollection("A", b);
    ClipCollection* smartParent = newCollection("SP", nullptr, true);
    ClipCollection* smartChildOfSmart = newCollection("SC");
    smartChildOfSmart->setParent(smartParent);
    ClipCollection* smartSub = newCollection("SS", nullptr, true);
    smartSub->setParent(c);
    save();
    // A cycle and a self-parent, as sync from an older version could leave them.
    ClipCollection* x = newCollection("X");
    newCollection("Y", x);
    newCollection("Self");
    save();
    // Written straight to the table, behind the context's back. The reopening below is what makes
    // the context read these rows, and the objects are fetched again by title for the same reason.
    sql(QStringLiteral("UPDATE ClipCollection SET parent_id = rowid WHERE title = 'Self'"));
    sql(QStringLiteral("UPDATE ClipCollection SET parent_id = (SELECT rowid FROM ClipCollection WHERE title='Y') WHERE title = 'X'"));
    open();

    repairCollectionHierarchy(ctx());
    auto byTitle = [&](const QString& t) {
        return ctx().fetch<ClipCollection>(os::Predicate::equals("title", t)).value().first();
    };
    // A moves to the top of its chain and becomes a sibling of B; it isn't thrown out to the main
    // level.
    EXPECT_EQ(byTitle("A")->parent(), byTitle("C"));
    EXPECT_EQ(byTitle("B")->parent(), byTitle("C"));
    // Smart collections take no part in nesting: one under a plain parent and one under a smart
    // parent both move to the main level.
    EXPECT_EQ(byTitle("SS")->parent(), nullptr);
    EXPECT_EQ(byTitle("SC")->parent(), nullptr);
    EXPECT_EQ(byTitle("Self")->parent(), nullptr);
    // The first of the cycle in fetch order becomes a main collection.
    EXPECT_EQ(byTitle("X")->parent(), nullptr);
    // Cutting the cycle at X is enough, so Y keeps its parent.
    EXPECT_EQ(byTitle("Y")->parent(), byTitle("X"));
    EXPECT_FALSE(ctx().hasChanges());
}

TEST_F(LaunchRepairsTest, ClipsWithoutIdsGetDistinctOnes)
{
    ctx().insert<Clip>();
    ctx().insert<Clip>();
    newClip("has one");
    save();
    // Returns how many clips were given an id; the one that had its own isn't counted.
    EXPECT_EQ(backfillClipIDs(ctx()), 2);
    // COUNT(DISTINCT) skips nulls, so 3 proves that each of the three rows has an id and that no
    // two are equal.
    EXPECT_EQ(sqlCount("SELECT COUNT(DISTINCT id) FROM Clip"), 3);
    EXPECT_EQ(backfillClipIDs(ctx()), 0);
}

TEST_F(LaunchRepairsTest, AFailedBackfillRollsBack)
{
    Clip* c = ctx().insert<Clip>();
    save();
    failWritesTo("Clip");
    // A failed save reports 0, not the number tried, and the rollback takes the new id off the
    // clip again, so a later run can still find it.
    EXPECT_EQ(backfillClipIDs(ctx()), 0);
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_FALSE(c->id().has_value());
}

} // namespace
