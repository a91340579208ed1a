/*
 * Exercises the filing of clips into collections that carry a stored query. The engine works on
 * saved data and answers through callbacks, so each test saves first, starts a call and then waits
 * for its answer. One test changes clips and collections in between, to check that the result
 * still respects removals and deletions. A fake model supplies the query vectors, and without an
 * entry for a text the keywords decide alone.
 */
#include "SearchFixture.h"
#include "search/SmartCollections.h"
#include "store/ClipOperations.h"

using namespace kovi;
using namespace kovi::search;

class SmartCollectionsTest : public test::SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        clipModel.texts = {{"cat", {1, 0, 0, 0}}};
        engine = std::make_unique<SmartCollections>(controller->container(), analyzer, &clipModel, nullptr);
    }
    void TearDown() override
    {
        // The engine goes first, since it was given the controller's container and a pointer to
        // the model.
        engine.reset();
        SearchTest::TearDown();
    }
    // Leaves the collection unsaved; the tests call save() afterwards.
    store::ClipCollection* smart(const QString& title, const QString& json)
    {
        auto* c = newCollection(title);
        c->setSmartQuery(json);
        return c;
    }
    void autoAdd(store::Clip* clip)
    {
        // The callback writes to this local, so the wait below has to last until it has run.
        bool finished = false;
        engine->autoAdd(clip->objectID(), ctx(), [&] { finished = true; });
        waitUntil([&] { return finished; });
    }
    SmartCollections::Candidates candidates(const StoredSearchQuery& q, const QSet<os::ObjectID>& excluded, bool display)
    {
        std::optional<SmartCollections::Candidates> out;
        engine->candidates(q, excluded, display, [&](SmartCollections::Candidates c) { out = c; });
        waitUntil([&] { return out.has_value(); });
        return out.value_or(SmartCollections::Candidates{});
    }

    test::FakeClipModel clipModel;
    std::unique_ptr<SmartCollections> engine;
};

TEST_F(SmartCollectionsTest, AutoAddFilesIntoMatchingCollectionsOnly)
{
    auto* pets = smart("Pets", R"({"text":"cat"})");
    auto* removed = smart("Removed", R"({"text":"cat"})");
    // text is a number here; the collection is passed over without stopping the others.
    auto* broken = smart("Broken", R"({"text":7})");
    // An unknown kind leaves nothing to match and must not turn into a query that takes every
    // clip.
    auto* empty = smart("Empty", R"({"kinds":["sculpture"]})");
    auto* other = smart("Dogs", R"({"text":"dog"})");
    auto* clip = newClip("photo");
    clip->addTag(newTag("cats"));
    removed->addExcludedClip(clip);
    save();

    autoAdd(clip);
    EXPECT_TRUE(pets->contains(clip));
    EXPECT_FALSE(removed->contains(clip));
    EXPECT_TRUE(removed->excludes(clip));
    EXPECT_FALSE(broken->contains(clip));
    EXPECT_FALSE(empty->contains(clip));
    EXPECT_FALSE(other->contains(clip));
    // What autoAdd() filed is already saved, with no pending change left behind.
    EXPECT_FALSE(ctx().hasChanges());

    autoAdd(clip); // already a member: nothing added twice
    EXPECT_EQ(pets->clips().size(), 1);
}

TEST_F(SmartCollectionsTest, ClipRemovedDuringTheWaitStaysRemoved)
{
    auto* pets = smart("Pets", R"({"text":"cat"})");
    auto* clip = newClip("photo");
    clip->addTag(newTag("cat"));
    save();

    bool finished = false;
    engine->autoAdd(clip->objectID(), ctx(), [&] { finished = true; });
    // The callback does not run inside the call, which leaves room for the removal below.
    EXPECT_FALSE(finished);
    // While the query is embedded on the worker, the person takes the clip out.
    ASSERT_TRUE(store::removeClip(clip, pets, ctx()).ok());
    waitUntil([&] { return finished; });
    EXPECT_FALSE(pets->contains(clip));
    EXPECT_TRUE(pets->excludes(clip));

    // A clip deleted during the wait is filed nowhere.
    auto* second = smart("Kittens", R"({"text":"kitten"})");
    auto* doomed = newClip("photo");
    doomed->addTag(newTag("kitten"));
    save();
    finished = false;
    clipModel.texts.insert("kitten", {0, 1, 0, 0}); // not cached yet: embedded on the worker
    engine->autoAdd(doomed->objectID(), ctx(), [&] { finished = true; });
    ctx().deleteObject(doomed);
    save();
    EXPECT_FALSE(finished);
    waitUntil([&] { return finished; });
    EXPECT_TRUE(second->clips().isEmpty());
    EXPECT_FALSE(ctx().hasChanges());
}

TEST_F(SmartCollectionsTest, CandidatesAndRefill)
{
    auto* a = newClip("cat on sofa");
    auto* b = newClip("cat in garden");
    auto* c = newClip("dog");
    auto* board = smart("Cats", R"({"text":"cat"})");
    board->addExcludedClip(b);
    save();
    StoredSearchQuery q;
    q.text = "cat";
    clipModel.texts.clear(); // keywords only

    // The sheet's unsaved state stays unsaved while it counts.
    c->setTitle("cat too");
    // b is excluded yet still listed: the exclusion does not apply to display. c is missing
    // because its new title is not saved.
    const auto found = candidates(q, {b->objectID()}, true);
    EXPECT_TRUE(ctx().hasChanges());
    EXPECT_EQ(found.display, (QList<os::ObjectID>{a->objectID(), b->objectID()}));
    EXPECT_TRUE(found.autoAdd.isEmpty()); // a token match alone is not enough to file
    ctx().rollback();

    EXPECT_TRUE(candidates(q, {}, false).display.isEmpty());
    // A query with no conditions matches nothing rather than everything.
    EXPECT_TRUE(candidates(StoredSearchQuery{}, {}, true).display.isEmpty());

    // Refill files tag matches, never the excluded clip.
    auto* tag = newTag("cat");
    a->addTag(tag);
    b->addTag(tag);
    save();
    std::optional<Status> status;
    // Both clips now carry the tag, so b stays out only because of the exclusion.
    engine->refill(board->objectID(), ctx(), [&](Status s) { status = s; });
    waitUntil([&] { return status.has_value(); });
    EXPECT_TRUE(status->ok());
    EXPECT_EQ(board->clips(), QList<store::Clip*>{a});
    EXPECT_TRUE(board->excludes(b));
}
