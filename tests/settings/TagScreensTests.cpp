// The Tags tab and its two sheets over a real library: rows, filters and
// counts; renames that become merges; deletes; the merge sheet's candidates,
// help text and result; the duplicates sheet's groups and merges; failed
// edits leaving nothing unsaved behind.
#include "SettingsFixture.h"

#include "settings/TagDuplicatesSheetModel.h"
#include "settings/TagMergeSheetModel.h"
#include "settings/TagsSettingsModel.h"
#include "store/TagOperations.h"
#include "tags/TagAliases.h"

#include <QSignalSpy>

using namespace kovi;
using namespace kovi::settings;
using store::Tag;

namespace {

// Drives the tag screens' models directly, with no view: a typical test makes tags through the
// fixture, saves, builds a model on editing(), calls it as a view would and checks the texts, the
// tags left in ctx() and sometimes raw SQL counts. Renaming onto another tag and deleting chosen
// tags take two steps, a question signal and then a call that answers it. Merges also write
// aliases into defaults, which the tests read back through TagAliases. The failure tests switch
// Tag writes off after the setup is saved and on again before the retry or the later save.
class TagScreensTest : public kovi::settings::test::SettingsTest {
protected:
    // Each call attaches the tag to new clips, so no two tags made here share an item and counts
    // simply add up when tags merge. With 0 items the loop is skipped and the tag is unused.
    Tag* tagWithItems(const QString& title, int items)
    {
        Tag* t = newTag(title);
        for (int i = 0; i < items; ++i)
            newClip(QStringLiteral("c"))->addTag(t);
        return t;
    }
    // Keeps the order allTags() gives, and the expectations depend on it: "cat" is expected before
    // "dog" even where "dog" was made first.
    QStringList titles()
    {
        QStringList out;
        for (Tag* t : allTags(ctx()))
            out << displayTitle(t);
        return out;
    }
    // The string form in which the tab takes tags. The tests ask for it after save(), once the
    // object id is permanent.
    static QString id(Tag* t) { return t->objectID().uriString(); }
};

// Tags tab ----------------------------------------------------------------------------

TEST_F(TagScreensTest, EmptyLibrary)
{
    // Zero takes the plural form, and the merge button carries no number while nothing is
    // selected.
    TagsSettingsModel tab(editing());
    EXPECT_EQ(tab.tagCount(), 0);
    EXPECT_EQ(tab.statusLine(), "0 tags");
    EXPECT_EQ(tab.unusedCount(), 0);
    EXPECT_EQ(tab.mergeButtonTitle(), "Merge…");
}

TEST_F(TagScreensTest, ScopesFilterAndSummary)
{
    // The item counts 2, 1 and 0 give each scope something to leave out: only the second tag is
    // used once, only the third is unused.
    tagWithItems("Photography", 2);
    tagWithItems("street art", 1);
    tagWithItems("unused one", 0);
    save();
    TagsSettingsModel tab(editing());
    EXPECT_EQ(tab.statusLine(), "3 tags");
    EXPECT_EQ(tab.unusedCount(), 1);

    struct Case {
        TagsSettingsModel::Scope scope;
        QString filter;
        QStringList rows;
        QString summary;
    };
    // Matching ignores case, so "PHOTO" finds "Photography". The filter is not trimmed: a single
    // space keeps just the two titles that contain one. The last case goes back to every tag,
    // which drops the "of" from the summary and gives the sorting below the full list.
    const QList<Case> cases{
        {TagsSettingsModel::Scope::unused, "", {"unused one"}, "1 of 3 tags"},
        {TagsSettingsModel::Scope::usedOnce, "", {"street art"}, "1 of 3 tags"},
        {TagsSettingsModel::Scope::all, "PHOTO", {"Photography"}, "1 of 3 tags"},
        {TagsSettingsModel::Scope::all, " ", {"street art", "unused one"}, "2 of 3 tags"},
        {TagsSettingsModel::Scope::all, "", {"Photography", "street art", "unused one"}, "3 tags"},
    };
    for (const Case& c : cases) {
        tab.setScope(c.scope);
        tab.setFilter(c.filter);
        EXPECT_EQ(tab.rowTitles(), c.rows) << c.filter.toStdString();
        EXPECT_EQ(tab.summaryText(), c.summary);
        EXPECT_EQ(tab.unusedCount(), 1); // counts every tag, shown or not
    }

    // The first call on a column sorts upwards, here 0, 1, 2 items; calling it again with the same
    // column reverses the order.
    tab.sortBy("items");
    EXPECT_EQ(tab.rowTitles(), (QStringList{"unused one", "street art", "Photography"}));
    tab.sortBy("items");
    EXPECT_EQ(tab.rowTitles(), (QStringList{"Photography", "street art", "unused one"}));
}

TEST_F(TagScreensTest, RenameTrimsAndKeepsTheSameTag)
{
    Tag* dog = tagWithItems("dog", 1);
    save();
    TagsSettingsModel tab(editing());
    // Apart from the spaces only the case changes, so the new title still matches this very tag.
    // That must count as a plain rename, not as a merge of the tag with itself.
    tab.rename(id(dog), "  Dog  ");
    EXPECT_EQ(dog->title(), "Dog");
    EXPECT_EQ(tab.status(), "Renamed to \"Dog\".");
    EXPECT_EQ(vocabularyChanges, 1);

    // The token is a counter that tells the view to reload the cell. A blank title raises it by
    // one and leaves the title and the earlier status message alone.
    const int token = tab.revertToken();
    tab.rename(id(dog), "   "); // blank: the cell shows the stored title again
    EXPECT_EQ(tab.revertToken(), token + 1);
    EXPECT_EQ(tab.status(), "Renamed to \"Dog\".");
    EXPECT_EQ(dog->title(), "Dog");
}

TEST_F(TagScreensTest, RenameOntoAnotherTagAsksToMerge)
{
    Tag* dog = tagWithItems("dog", 2);
    Tag* cat = tagWithItems("cat", 1);
    save();
    TagsSettingsModel tab(editing());
    // The spy has to exist before the rename, because the question is expected by the time
    // rename() returns.
    QSignalSpy asked(&tab, &TagsSettingsModel::mergeQuestion);
    // "Cat" hits "cat" whatever the case, and the question quotes the stored title rather than the
    // typed one. The 2 items are those of the tag that would go away.
    tab.rename(id(dog), "Cat");
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().at(0).toString(), "Merge \"dog\" into \"cat\"?");
    EXPECT_EQ(asked.first().at(1).toString(), "2 items will move to \"cat\".");
    EXPECT_EQ(dog->title(), "dog"); // the question decides

    // Cancelling raises the token too, since the cell still shows the typed "Cat" while the tag
    // remains "dog".
    const int token = tab.revertToken();
    tab.cancelPendingMerge();
    EXPECT_EQ(tab.revertToken(), token + 1);
    EXPECT_EQ(titles(), (QStringList{"cat", "dog"}));

    // A cancelled question must not block a second try. Confirming then moves the 2 items of "dog"
    // to the 1 of "cat", which makes 3.
    tab.rename(id(dog), "Cat");
    tab.confirmPendingMerge();
    EXPECT_EQ(titles(), QStringList{"cat"});
    EXPECT_EQ(itemCount(cat), 3);
    EXPECT_EQ(tab.status(), "Merged into \"cat\".");
    EXPECT_EQ(tags::TagAliases::resolve("dog", *defaults), "cat"); // remembered
    EXPECT_EQ(tab.rememberedMerges(), 1);
}

TEST_F(TagScreensTest, DeleteAskesThenDeletes)
{
    Tag* a = tagWithItems("a", 2);
    Tag* b = tagWithItems("b", 3);
    Tag* c = tagWithItems("c", 0);
    save();
    TagsSettingsModel tab(editing());
    QSignalSpy asked(&tab, &TagsSettingsModel::deleteQuestion);
    // A single tag is named in the question, several are only counted.
    tab.confirmDelete({id(a)});
    EXPECT_EQ(asked.last().at(0).toString(), "Delete tag \"a\"?");
    tab.confirmDelete({id(a), id(b), id(c)});
    EXPECT_EQ(asked.last().at(0).toString(), "Delete 3 tags?");
    // 2 + 3 + 0 items make 5; no clip here carries two of the tags, so none could be counted
    // twice.
    EXPECT_EQ(asked.last().at(1).toString(), "The tags will be removed from 5 items. The items themselves are kept.");
    tab.setSelected(id(a), true);
    // deleteTags() takes no ids and acts on the latest question. The earlier one included "c",
    // which must survive. "a" is selected beforehand to show that a deleted tag also leaves the
    // selection.
    tab.confirmDelete({id(a), id(b)});
    tab.deleteTags();
    EXPECT_EQ(titles(), QStringList{"c"});
    EXPECT_EQ(tab.status(), "Deleted 2 tags.");
    EXPECT_EQ(tab.selectionCount(), 0);
    EXPECT_EQ(ctx().count({"Clip", {}, {}, 0}).value(), 5); // the items stay

    // Only "c" is left and it has no items. deleteUnused() needs no confirmDelete() first; the
    // title above it is the text of the question.
    EXPECT_EQ(tab.deleteUnusedTitle(), "Delete 1 unused tag?");
    tab.deleteUnused();
    EXPECT_EQ(tab.status(), "Deleted 1 unused tag.");
    EXPECT_EQ(tab.tagCount(), 0);
}

TEST_F(TagScreensTest, FailedEditsLeaveNothingUnsaved)
{
    Tag* a = tagWithItems("alpha", 1);
    Tag* b = tagWithItems("beta", 1);
    save();
    TagsSettingsModel tab(editing());
    // Writes fail only from here on, so both tags are already stored.
    failWritesTo("Tag");

    tab.rename(id(a), "gamma");
    EXPECT_TRUE(tab.status().startsWith("Couldn't rename: ")) << tab.status().toStdString();
    tab.confirmDelete({id(b)});
    tab.deleteTags();
    EXPECT_TRUE(tab.status().startsWith("Couldn't delete: "));
    // One check covers both failures: a leftover of the rename or of the delete would show as an
    // unsaved change.
    EXPECT_FALSE(ctx().hasChanges());

    allowWritesTo("Tag");
    // A later unrelated save must not carry the failed edits along.
    newClip("later");
    save();
    // titles() reads through the object context and the SQL count reads the table, so the two
    // together show that memory and store agree.
    EXPECT_EQ(titles(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Tag"), 2);
    // No change notice may go out for an edit that was not stored.
    EXPECT_EQ(vocabularyChanges, 0);
}

TEST_F(TagScreensTest, ForgetRememberedMerges)
{
    TagsSettingsModel tab(editing());
    EXPECT_EQ(tab.rememberedMerges(), 0);
    // This writes to defaults without going through the tab, hence the refresh() before the count
    // is read. Two old titles pointing to one tag count as two merges.
    tags::TagAliases::record({"colour", "logos"}, "color", *defaults);
    tab.refresh();
    EXPECT_EQ(tab.rememberedMerges(), 2);
    EXPECT_EQ(tab.forgetTitle(), "Forget 2 remembered merges?");
    tab.forgetRememberedMerges();
    EXPECT_EQ(tab.rememberedMerges(), 0);
    // The key is removed altogether, not left behind with an empty value.
    EXPECT_FALSE(defaults->contains("tagAliases"));
    EXPECT_EQ(tab.status(), "Forgot the remembered merges.");
}

TEST_F(TagScreensTest, OpenMergeOrdersTheSelectionByItems)
{
    Tag* b = tagWithItems("b", 2);
    Tag* a = tagWithItems("a", 5);
    Tag* c = tagWithItems("c", 5);
    save();
    TagsSettingsModel tab(editing());
    // The tags are selected as a, b, c, but the sheet must list them by item count: the two with 5
    // come before "b" with 2.
    for (Tag* t : {a, b, c})
        tab.setSelected(id(t), true);
    EXPECT_EQ(tab.mergeButtonTitle(), "Merge 3 Tags…");
    QSignalSpy opened(&tab, &TagsSettingsModel::mergeSheetOpened);
    tab.openMergeForSelection();
    ASSERT_EQ(opened.count(), 1);
    // The signal carries the sheet as a plain QObject pointer, so it is cast back, and the
    // assertion stops the test before a null pointer is used.
    auto* sheet = qobject_cast<TagMergeSheetModel*>(opened.first().first().value<QObject*>());
    ASSERT_TRUE(sheet);
    QStringList order;
    for (Tag* t : sheet->sources())
        order << displayTitle(t);
    EXPECT_EQ(order, (QStringList{"a", "c", "b"}));

    // With several sources prepare() fills in the first one's title, here the most used tag. It is
    // the target and not merged away, so the message counts 2 tags although 3 were selected.
    sheet->prepare();
    EXPECT_EQ(sheet->name(), "a");
    sheet->commit();
    EXPECT_EQ(titles(), QStringList{"a"});
    // The commit was made on the sheet, yet its result has to reach the tab's status line and
    // clear the tab's selection.
    EXPECT_EQ(tab.status(), "Merged 2 tags into \"a\".");
    EXPECT_EQ(tab.selectionCount(), 0);
}

// Merge sheet --------------------------------------------------------------------------

TEST_F(TagScreensTest, MergeSheetWithOneSource)
{
    Tag* logos = tagWithItems("Logos", 4);
    tagWithItems("logo", 2);
    tagWithItems("logo design", 1);
    tagWithItems("dogs", 9);
    save();
    TagMergeSheetModel sheet(editing(), {logos->objectID()});
    sheet.prepare();
    EXPECT_EQ(sheet.title(), "Merge Tag");
    EXPECT_EQ(sheet.sourceSummary(), "Logos (4)");
    // With a single source there is no other selected tag to suggest, so the name starts empty and
    // merging is off.
    EXPECT_TRUE(sheet.name().isEmpty());
    EXPECT_EQ(sheet.helpText(), "Pick the tag this one becomes part of, or type a new name.");
    EXPECT_FALSE(sheet.canMerge());
    QStringList browsing;
    for (const auto& c : sheet.candidates())
        browsing << QString("%1:%2").arg(c.title).arg(c.rank);
    // "logo" leads with rank 3 although it has just 2 items, because rank goes before use. The two
    // with rank 0 follow by item count, 9 before 1. The source itself is not offered.
    EXPECT_EQ(browsing, (QStringList{"logo:3", "dogs:0", "logo design:0"}));

    sheet.setName("LOGOS"); // its own title: nothing to merge
    EXPECT_EQ(sheet.helpText(), "That is the tag's current name.");
    EXPECT_FALSE(sheet.canMerge());

    // Typed text changes the ranking: both titles starting with "lo" get 2, so item count decides
    // between them, and "dogs" drops out. "Logos" would match as well but stays hidden as the
    // source.
    sheet.setName("lo");
    QStringList searching;
    for (const auto& c : sheet.candidates())
        searching << QString("%1:%2").arg(c.title).arg(c.rank);
    EXPECT_EQ(searching, (QStringList{"logo:2", "logo design:2"}));

    // The 4 items of "Logos" and the 2 of "logo" make the 6 in the text.
    sheet.pick("logo");
    EXPECT_EQ(sheet.helpText(), "6 items will be tagged \"logo\". Kovi remembers this: when AI suggests \"Logos\" "
                                "again, it uses \"logo\" instead.");
    QSignalSpy finished(&sheet, &TagMergeSheetModel::finished);
    sheet.commit();
    sheet.commit(); // a second commit does nothing
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toString(), "Merged 1 tag into \"logo\".");
    EXPECT_EQ(titles(), (QStringList{"dogs", "logo", "logo design"}));
    EXPECT_EQ(tags::TagAliases::resolve("Logos", *defaults), "logo");
    EXPECT_EQ(vocabularyChanges, 1);
}

TEST_F(TagScreensTest, MergeSheetWithManySourcesAndANewName)
{
    QList<Tag*> tags;
    for (const char* t : {"a", "b", "c", "d", "e", "f"})
        tags << tagWithItems(t, 1);
    save();
    QList<os::ObjectID> ids;
    for (Tag* t : tags)
        ids << t->objectID(); // permanent once saved
    TagMergeSheetModel sheet(editing(), ids);
    sheet.prepare();
    EXPECT_EQ(sheet.title(), "Merge 6 Tags");
    EXPECT_EQ(sheet.name(), "a");
    // The library holds nothing but the six sources, so every candidate is one of them, and
    // sources of a larger merge are listed with rank 4.
    for (const auto& c : sheet.candidates())
        EXPECT_TRUE(c.isSource && c.rank == 4);
    // No tag has this title, so the commit has to create the target. The help text names the first
    // three sources and counts the other 6 - 3 = 3.
    sheet.setName("letters");
    EXPECT_TRUE(sheet.helpText().contains("when AI suggests \"a\", \"b\", \"c\" and 3 more again"))
        << sheet.helpText().toStdString();
    sheet.commit();
    EXPECT_EQ(titles(), QStringList{"letters"});
}

TEST_F(TagScreensTest, MergeSheetCapsItsCandidates)
{
    Tag* source = tagWithItems("source", 1);
    // The 70 matches have to outnumber maxCandidates for the cap to show; if the cap is raised
    // beyond that, raise this number too.
    for (int i = 0; i < 70; ++i)
        newTag(QString("item %1").arg(i));
    save();
    TagMergeSheetModel sheet(editing(), {source->objectID()});
    sheet.setName("item");
    EXPECT_EQ(sheet.candidates().size(), TagMergeSheetModel::maxCandidates);
}

TEST_F(TagScreensTest, MergeSheetFailureKeepsTheSheetOpen)
{
    Tag* a = tagWithItems("alpha", 1);
    Tag* b = tagWithItems("beta", 1);
    save();
    TagMergeSheetModel sheet(editing(), {a->objectID(), b->objectID()});
    sheet.prepare();
    failWritesTo("Tag");
    // One spy watches both commits: it must still read 0 after the failure and 1 after the retry.
    QSignalSpy closed(&sheet, &TagMergeSheetModel::closeRequested);
    sheet.commit();
    EXPECT_TRUE(sheet.failure().startsWith("Couldn't merge: "));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(ctx().hasChanges());
    allowWritesTo("Tag");
    // A commit that succeeded makes later ones do nothing, but a failed one must not, or this
    // retry on the same sheet would be ignored.
    sheet.commit();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(titles(), QStringList{"alpha"});
}

// Duplicates sheet ------------------------------------------------------------------------

TEST_F(TagScreensTest, DuplicateGroupsOfTheTagSet)
{
    tagWithItems("Logo", 5);
    tagWithItems("logos", 2);
    tagWithItems("Hand-Lettering", 1);
    tagWithItems("lettering, hand", 3);
    tagWithItems("Typography", 4);
    tagWithItems("typographic", 1);
    // These differ by case and a final "s", just like "Logo" and "logos", yet they are expected in
    // neither list: that likeness alone does not make a group.
    tagWithItems("Blue", 1);
    tagWithItems("blues", 1);
    tagWithItems("cat", 1);
    save();
    TagDuplicatesSheetModel sheet(editing());
    QStringList spelling, related;
    for (const auto& r : sheet.spellingRows())
        spelling << TagDuplicatesSheetModel::summary(r);
    for (const auto& r : sheet.relatedRows())
        related << TagDuplicatesSheetModel::summary(r);
    // Within a group the most used tag comes first, so "lettering, hand" with 3 precedes
    // "Hand-Lettering" with 1 although it was made later.
    EXPECT_EQ(spelling, (QStringList{QString::fromUtf8("Logo (5)  ·  logos (2)"),
                                     QString::fromUtf8("lettering, hand (3)  ·  Hand-Lettering (1)")}));
    EXPECT_EQ(related, QStringList{QString::fromUtf8("Typography (4)  ·  typographic (1)")});
    // Counts groups, not the four tags in them, and leaves the related group out.
    EXPECT_EQ(sheet.spellingCount(), 2);
}

TEST_F(TagScreensTest, DuplicatesMergeKeepersAndSummary)
{
    tagWithItems("Logo", 5);
    tagWithItems("logos", 2);
    tagWithItems("LOGO!", 1);
    tagWithItems("Mood board", 1);
    tagWithItems("moodboards", 3);
    save();
    TagDuplicatesSheetModel sheet(editing());
    QSignalSpy finished(&sheet, &TagDuplicatesSheetModel::finished);
    // A copy, so the group id taken from it stays usable after merges change the sheet's own rows.
    const auto rows = sheet.spellingRows();
    ASSERT_EQ(rows.size(), 2);
    // Keep the second of the logo group, merge it: two tags merged away.
    const auto logo = rows.first();
    // The index is a position within the group, ordered by items: "Logo" 5, "logos" 2, "LOGO!" 1.
    // So 1 means "logos".
    sheet.setKeeper(logo.group.id, 1);
    EXPECT_EQ(sheet.keeper(logo)->title(), "logos");
    sheet.merge(logo.group.id);
    EXPECT_EQ(sheet.statusText(), "Merged 2 tags.");
    EXPECT_EQ(sheet.mergedTags(), 2);
    EXPECT_EQ(sheet.spellingCount(), 1);

    sheet.mergeAllSpellings(); // without a choice the most used tag stays
    EXPECT_EQ(titles(), (QStringList{"logos", "moodboards"}));
    // The status adds up over the sheet's life: 2 from the logo group and 1 from the mood board
    // group.
    EXPECT_EQ(sheet.statusText(), "Merged 3 tags.");
    EXPECT_FALSE(sheet.hasRows());
    // The alias points to the chosen keeper, not to the most used tag.
    EXPECT_EQ(tags::TagAliases::resolve("Logo", *defaults), "logos");

    sheet.close();
    // Closing twice must report the result just once.
    sheet.close();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toString(), "Merged 3 duplicate tags.");
}

TEST_F(TagScreensTest, NotDuplicatesHidesTheGroupForGood)
{
    tagWithItems("Logo", 2);
    tagWithItems("logos", 1);
    save();
    {
        TagDuplicatesSheetModel sheet(editing());
        QSignalSpy finished(&sheet, &TagDuplicatesSheetModel::finished);
        ASSERT_EQ(sheet.spellingCount(), 1);
        sheet.notDuplicates(sheet.spellingRows().first().group.id);
        EXPECT_FALSE(sheet.hasRows());
        sheet.close();
        EXPECT_EQ(finished.count(), 0); // nothing merged: nothing reported
    }
    // The first sheet is gone by now and both tags still exist, so the answer has to be kept
    // outside the sheet model.
    TagDuplicatesSheetModel again(editing());
    EXPECT_FALSE(again.hasRows());
}

TEST_F(TagScreensTest, DuplicatesMergeFailureIsShownAndRolledBack)
{
    tagWithItems("Logo", 2);
    tagWithItems("logos", 1);
    save();
    TagDuplicatesSheetModel sheet(editing());
    failWritesTo("Tag");
    // A failed merge leaves its group in the list, which is why the retry below can fetch the
    // first row again. The success then has to clear the failed flag.
    sheet.merge(sheet.spellingRows().first().group.id);
    EXPECT_TRUE(sheet.failed());
    EXPECT_TRUE(sheet.statusText().startsWith("Couldn't merge: "));
    EXPECT_EQ(sheet.mergedTags(), 0);
    EXPECT_FALSE(ctx().hasChanges());
    allowWritesTo("Tag");
    sheet.merge(sheet.spellingRows().first().group.id);
    EXPECT_FALSE(sheet.failed());
    EXPECT_EQ(sheet.statusText(), "Merged 1 tag.");
}

} // namespace
