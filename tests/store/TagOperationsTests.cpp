// Tag operations: the spellings, aliases and duplicate keys that make tags
// converge on one vocabulary, and merging, renaming and cleaning up.
#include "StoreFixture.h"

#include "store/ClipOperations.h"
#include "store/StoredSearchQuery.h"
#include "store/TagOperations.h"
#include "tags/TagAliases.h"

using namespace kovi;
using namespace kovi::store;

namespace {

class TagOperationsTest : public test::StoreTest {
protected:
    // A failure is recorded here and comes back as null, so the calling test carries on.
    Tag* findOrCreate(const QString& title)
    {
        auto r = findOrCreateTag(title, ctx());
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : nullptr;
    }
    int tagCount() { return ctx().count({"Tag", {}, {}, 0}).value(); }
    // Makes n new clips, so the tag's use grows by n. Nothing is saved; the caller does that.
    void giveClips(Tag* tag, int n)
    {
        for (int i = 0; i < n; ++i)
            newClip("c")->addTag(tag);
    }
};

TEST(TagTitleVariants, SpellingsOfATitle)
{
    // The lists are compared in order, with the title itself first. Blanks, hyphens and
    // underscores stand in for each other, and a plural is added or taken away. "boxes" yields
    // both "box" and "boxe", since the ending may be "es" or "s", while "bus" is not cut to "bu".
    const QList<QPair<QString, QStringList>> cases{
        {"mood board", {"mood board", "mood-board", "mood_board", "mood boards", "mood-boards", "mood_boards"}},
        {"stories", {"stories", "story"}},
        {"boxes", {"boxes", "box", "boxe"}},
        {"bus", {"bus", "buss"}},
        {"cats", {"cats", "cat"}},
        {"café", {"café", "cafés"}},
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(tagTitleVariants(title), expected) << title.toStdString();
}

TEST_F(TagOperationsTest, SpellingVariantsFindTheExistingTag)
{
    Tag* moodboard = newTag("Mood-Board");
    Tag* cat = newTag("cat");
    save();
    EXPECT_EQ(findOrCreate("  mood board "), moodboard);
    // Letter case, separator and plural all differ from "Mood-Board" at once, and the tag is still
    // found. The count below confirms that none of the three lookups made a new tag.
    EXPECT_EQ(findOrCreate("MOOD_BOARDS"), moodboard);
    EXPECT_EQ(findOrCreate("Cats"), cat);
    EXPECT_EQ(tagCount(), 2);
}

TEST_F(TagOperationsTest, AliasesLeadToTheirTarget)
{
    Tag* color = newTag("color");
    save();
    tags::TagAliases::record({"colour"}, "color", *defaults);
    // The alias was recorded in lower case, so looking it up ignores letter case.
    EXPECT_EQ(findOrCreate("Colour"), color);
    // An alias of a spelling whose target does not exist names the new tag.
    tags::TagAliases::record({"typeface"}, "Typography", *defaults);
    Tag* created = findOrCreate("typefaces");
    EXPECT_EQ(created->title(), QStringLiteral("Typography"));
    // The new tag is still only inserted: findOrCreateTag leaves saving to its caller.
    EXPECT_TRUE(created->isInserted());
}

TEST_F(TagOperationsTest, AnAliasBackToTheSameWordsKeepsTheTitleAsTyped)
{
    // The alias of the singular leads to the plural itself, spelled with other
    // blanks and letter case: the new tag keeps the spelling it was asked for.
    tags::TagAliases::record({"mood board"}, "Mood\t-\tBoards", *defaults);
    Tag* created = findOrCreate("mood boards");
    EXPECT_EQ(created->title(), QStringLiteral("mood boards"));
}

TEST_F(TagOperationsTest, NearDuplicatesPreferTheMostUsedTag)
{
    Tag* few = newTag("photo booth");
    Tag* many = newTag("photobooth");
    giveClips(few, 3);
    giveClips(many, 7);
    save();
    // Without separators and plural ending the title has the same key as both tags, so use
    // decides: 7 clips against 3.
    EXPECT_EQ(nearDuplicateTag("Photo-Booths", ctx()).value(), many);
    // A trailing "z" is not a plural ending, so the key differs and a new tag is made.
    EXPECT_EQ(findOrCreate("photo boothz")->isInserted(), true);
    newTag("ab");
    save();
    EXPECT_EQ(nearDuplicateTag("a b", ctx()).value(), nullptr); // keys under 4 characters never match
}

TEST_F(TagOperationsTest, AddTagsAddsEachTagOnceAndOnlySavesChanges)
{
    Clip* clip = newClip("c");
    save();
    QList<os::ObjectID> offered;
    storeHooks().smartAutoAdd = [&](const os::ObjectID& id, os::Context&) { offered << id; };
    // Blank titles are dropped. With nothing added, no offer may arrive even after the event loop
    // has run.
    ASSERT_TRUE(addTags({" ", ""}, clip, ctx(), true).ok());
    processEvents();
    EXPECT_TRUE(offered.isEmpty());
    // The first three titles are spellings of one tag, since "skies" has the singular "sky", while
    // "sky-line" is a tag of its own. Four titles thus give two tags, one save and, once events
    // run, a single offer for the whole call.
    ASSERT_TRUE(addTags({"sky", "Sky", "skies", "sky-line"}, clip, ctx(), true).ok());
    const QStringList titles = clip->tagTitles();
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()), (QSet<QString>{"sky", "sky-line"}));
    EXPECT_FALSE(ctx().hasChanges());
    processEvents();
    EXPECT_EQ(offered.size(), 1);
    // Removing a tag takes it off the clip but does not delete it, so the count stays at 2.
    ASSERT_TRUE(removeTag(clip->tags().first(), clip, ctx()).ok());
    EXPECT_EQ(tagCount(), 2);
}

// The clip remembers which tags the analysis gave it; a person adding one of
// them makes it theirs, and only the others go when suggestions are replaced.
TEST_F(TagOperationsTest, APersonsTagsOutliveTheAnalysissSuggestions)
{
    Clip* clip = newClip("c");
    for (const char* title : {"egg", "Lemon", "Mine-own"})
        clip->addTag(newTag(QString::fromLatin1(title)));
    // The repeated "egg" is recorded once, and "lemon" stays in the spelling given here although
    // the tag is called "Lemon".
    clip->markTagsSuggested({"egg", "lemon", "egg"});
    save();
    EXPECT_EQ(clip->suggestedTagTitles(), (QStringList{"egg", "lemon"}));

    // The clip already carries this tag, so no tag is added. The call still has to save, because
    // it strikes "egg" from the recorded suggestions.
    ASSERT_TRUE(addTags({"EGG"}, clip, ctx(), false).ok()) << "the person confirms a suggestion";
    EXPECT_FALSE(ctx().hasChanges()) << "saved";
    EXPECT_EQ(clip->suggestedTagTitles(), QStringList{"lemon"});

    // Renaming a suggestion makes it the person's as well.
    Tag* lemon = nullptr;
    for (Tag* t : clip->tags())
        if (t->title() == QStringLiteral("Lemon"))
            lemon = t;
    ASSERT_TRUE(lemon);
    // Only the letter case changes, and even that is enough to take the tag off the list of
    // suggestions.
    ASSERT_TRUE(renameTag(lemon, "lemon", ctx()).ok());
    EXPECT_TRUE(clip->suggestedTagTitles().isEmpty());
    clip->markTagsSuggested({"Mine-own"}); // as if the analysis had given it
    // Only "Mine-own" is still marked, so it alone is taken off the clip.
    clip->removeSuggestedTags();
    save();
    // The id is taken before reopening because the clip pointer belongs to the old context.
    // Looking the clip up again proves that the result was written and not just held in memory.
    const os::ObjectID id = clip->objectID();
    open();
    clip = static_cast<Clip*>(ctx().existingObject(id));
    ASSERT_TRUE(clip);
    QStringList titles = clip->tagTitles();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"egg", "lemon"}));
    // Once no suggestion is left the record is absent, not an empty list.
    EXPECT_FALSE(clip->suggestedTags().has_value());
}

TEST_F(TagOperationsTest, RenameChangesLettersOrBecomesAMerge)
{
    Clip* clip = newClip("c");
    Tag* mood = newTag("mood");
    Tag* moodboard = newTag("moodboard");
    clip->addTag(mood);
    save();
    // The new title matches the tag itself when case is ignored. This must remain a plain rename
    // and not turn into a merge of the tag with itself.
    ASSERT_TRUE(renameTag(mood, "Mood", ctx()).ok());
    EXPECT_EQ(mood->title(), QStringLiteral("Mood"));
    // Another tag already has this title apart from letter case, so the rename becomes a merge:
    // the clip moves to that tag and "mood" is deleted. Unlike the explicit merges below, this
    // records no alias.
    ASSERT_TRUE(renameTag(mood, "Moodboard", ctx()).ok());
    EXPECT_TRUE(mood->isDeleted());
    EXPECT_EQ(clip->tags(), QList<Tag*>{moodboard});
    EXPECT_TRUE(tags::TagAliases::load(*defaults).isEmpty());
}

TEST_F(TagOperationsTest, MergeRewritesSmartQueriesAndRecordsAliases)
{
    Tag* colour = newTag("colour");
    Tag* color = newTag("color");
    Tag* red = newTag("red");
    Tag* redCapital = newTag("Red");
    ClipCollection* smart = newCollection("S");
    StoredSearchQuery q;
    // Two entries end up as the same tag after the merge: "Colour" is matched regardless of case
    // and rewritten to "color", which is already listed. The duplicate must collapse, leaving
    // "color" and "red".
    q.tags = QStringList{"Colour", "color", "red"};
    smart->setSmartQuery(q.toJson());
    ClipCollection* untouched = newCollection("T");
    // A query that cannot be parsed has to come through the merge unchanged, without making it
    // fail.
    untouched->setSmartQuery(QStringLiteral("not json"));
    Clip* clip = newClip("c");
    clip->addTag(colour);
    save();
    int refills = 0;
    storeHooks().smartRefillAll = [&](os::Context&) { ++refills; };

    // The list holds the target itself and one tag twice. The target must survive and the repeat
    // must do no harm.
    ASSERT_TRUE(mergeTags({colour, color, colour}, color, true, true, ctx()).ok());
    EXPECT_EQ(smart->storedQuery()->tags, (QStringList{"color", "red"}));
    EXPECT_EQ(untouched->smartQuery(), QStringLiteral("not json"));
    EXPECT_EQ(clip->tags(), QList<Tag*>{color});
    EXPECT_EQ(tags::TagAliases::resolve("colour", *defaults), QStringLiteral("color"));
    processEvents();
    // The refill arrives through the event loop, once for the whole merge.
    EXPECT_EQ(refills, 1);

    // Tags without clips: merged without a refill; a colour word is no alias,
    // the same word in other letter case is.
    Tag* crimson = newTag("crimson");
    save();
    ASSERT_TRUE(mergeTags({red}, crimson, true, true, ctx()).ok());
    processEvents();
    EXPECT_EQ(refills, 1);
    EXPECT_FALSE(tags::TagAliases::resolve("red", *defaults).has_value());
    ASSERT_TRUE(mergeTags({redCapital}, crimson, true, true, ctx()).ok());
    EXPECT_EQ(tags::TagAliases::resolve("red", *defaults), QStringLiteral("crimson"));
}

TEST_F(TagOperationsTest, MergingNothingSavesNothing)
{
    Tag* target = newTag("t");
    Tag* deleted = newTag("d");
    save();
    // The list below then holds only the target and a deleted tag, so no source remains. Had
    // mergeTags saved anyway, this pending delete would be written and hasChanges would be false.
    ctx().deleteObject(deleted);
    ASSERT_TRUE(mergeTags({target, deleted}, target, true, true, ctx()).ok());
    EXPECT_TRUE(ctx().hasChanges()); // the caller's pending delete is still unsaved
}

TEST_F(TagOperationsTest, ApplyTagMergeRenamesTheFirstTagWhenTheTitleIsNew)
{
    Tag* a = newTag("typo");
    Tag* b = newTag("type");
    Clip* clip = newClip("c");
    clip->addTag(b);
    save();
    // The title is trimmed, and no tag has it yet. The first tag is therefore renamed and kept,
    // the second is merged into it along with its clip, and the first tag's old title becomes an
    // alias of the new one.
    auto kept = applyTagMerge({a, b}, " Typography ", ctx());
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value(), a);
    EXPECT_EQ(a->title(), QStringLiteral("Typography"));
    EXPECT_EQ(clip->tags(), QList<Tag*>{a});
    EXPECT_EQ(tags::TagAliases::resolve("typo", *defaults), QStringLiteral("Typography"));
    // An empty list is no error: there is no tag to keep, so the value is null.
    EXPECT_EQ(applyTagMerge({}, "x", ctx()).value(), nullptr);
}

TEST_F(TagOperationsTest, UnusedTagsAreDeletedAndCounted)
{
    Tag* used = newTag("used");
    newTag("idle1");
    newTag("idle2");
    newClip("c")->addTag(used);
    save();
    EXPECT_EQ(deleteUnusedTags(ctx()).value(), 2);
    // The second call returns 0, so tags deleted by the first are not counted again and the used
    // one is left alone.
    EXPECT_EQ(deleteUnusedTags(ctx()).value(), 0);
    auto all = fetchAllTags(ctx());
    EXPECT_EQ(all.value(), QList<Tag*>{used});
}

TEST_F(TagOperationsTest, AllTagsSortAsTextIgnoringCase)
{
    // Inserted out of order, so the expected list cannot simply be the order of creation.
    newTag("banana");
    newTag("Apple");
    newTag("cherry");
    save();
    QStringList titles;
    for (Tag* t : fetchAllTags(ctx()).value())
        titles << *t->title();
    EXPECT_EQ(titles, (QStringList{"Apple", "banana", "cherry"}));
}

} // namespace
