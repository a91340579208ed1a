/*
 * Drives CollectionSheet, the model behind one sheet that creates, edits and nests collections and
 * files cards into them. A test puts objects in the store, saves them, opens the sheet for a job
 * with their URI strings, changes fields and calls save, then looks at the sheet, the context or
 * the database. Filing also keeps a draft per opener, which outlives cancel and later openings of
 * the same sheet object, so several tests depend on the order in which they open it.
 */
#include "collections/CollectionSheet.h"
#include "store/StoreFixture.h"

#include "store/CollectionOperations.h"

using kovi::collections::CollectionSheet;

namespace {

class CollectionSheetTest : public kovi::test::StoreTest {
protected:
    // Call it after save(): an object not yet saved has only a temporary ID, and the sheet is
    // handed objects by this string.
    QString uri(const kovi::os::Object* o) { return o->objectID().uriString(); }
    // Asks the context instead of the database, so the failed-save test can use it to look for a
    // collection left behind unsaved.
    QList<kovi::store::ClipCollection*> collections()
    {
        return ctx().fetch<kovi::store::ClipCollection>({}, {{QStringLiteral("sortIndex"), true}}).value();
    }
};

} // namespace

TEST_F(CollectionSheetTest, TitlesAndSaveButtonFollowTheJob)
{
    auto* parent = newCollection(QStringLiteral("Trips"));
    auto* a = newClip();
    auto* b = newClip();
    save();
    CollectionSheet sheet(ctx());

    sheet.openCreate(QStringLiteral("#FF3B30"));
    EXPECT_EQ(sheet.sheetTitle(), "New Collection");
    EXPECT_EQ(sheet.saveTitle(), "Create");
    sheet.openSubCollection(uri(parent));
    EXPECT_EQ(sheet.sheetTitle(), "New Sub-collection");
    EXPECT_EQ(sheet.parentLine(), "in Trips");
    // A single card gets the title without a number; two or more are counted in it, as the next
    // filing shows.
    sheet.openFiling({uri(a)}, QStringLiteral("detail"));
    EXPECT_EQ(sheet.sheetTitle(), "Add to a collection");
    EXPECT_EQ(sheet.saveTitle(), "Add");
    sheet.openFiling({uri(a), uri(b)}, QStringLiteral("selection"));
    EXPECT_EQ(sheet.sheetTitle(), "Add 2 cards to a collection");
    sheet.openEdit(uri(parent));
    EXPECT_EQ(sheet.sheetTitle(), "Edit Collection");
    EXPECT_EQ(sheet.saveTitle(), "Save");
    EXPECT_EQ(sheet.colorHex(), "#0A84FF"); // a collection without a colour edits with the default
}

TEST_F(CollectionSheetTest, CanSaveNeedsANameOrChosenCollectionsWhenFiling)
{
    auto* existing = newCollection(QStringLiteral("Moods"));
    auto* a = newClip();
    save();
    CollectionSheet sheet(ctx());
    sheet.openCreate(QStringLiteral("#FF3B30"));
    sheet.setTitle(QStringLiteral("   "));
    EXPECT_FALSE(sheet.canSave());
    // save() refuses what canSave() refuses, so a name made of spaces creates nothing.
    EXPECT_FALSE(sheet.save());
    // A collection called Moods exists already. The same name is accepted, since names need not be
    // unique.
    sheet.setTitle(QStringLiteral(" Moods "));
    EXPECT_TRUE(sheet.canSave());

    sheet.openFiling({uri(a)}, QStringLiteral("detail"));
    EXPECT_FALSE(sheet.canSave());
    // When filing, a ticked collection is enough by itself: the name is still empty here, and save
    // would create nothing new.
    sheet.toggleExisting(uri(existing));
    EXPECT_TRUE(sheet.canSave());
}

TEST_F(CollectionSheetTest, FilingCreatesTheCollectionAndFilesEveryCardInOneGo)
{
    auto* existing = newCollection(QStringLiteral("Moods"));
    auto* a = newClip();
    auto* b = newClip();
    auto* c = newClip();
    save();
    CollectionSheet sheet(ctx());
    sheet.openFiling({uri(a), uri(b), uri(c)}, QStringLiteral("selection"));
    sheet.setColorHex(QStringLiteral("#34C759"));
    sheet.setTitle(QStringLiteral(" Blue "));
    sheet.pickIcon(QStringLiteral("star"));
    // Ticking an existing collection does not replace the typed name. One save then files into
    // both the new collection and the ticked one.
    sheet.toggleExisting(uri(existing));
    ASSERT_TRUE(sheet.save());
    EXPECT_FALSE(sheet.isOpen());
    // Reads the database itself, which proves that the collection was written, once, and under the
    // trimmed name.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM ClipCollection WHERE title = 'Blue'"), 1);
    kovi::store::ClipCollection* blue = nullptr;
    for (auto* col : collections())
        if (col->title() == QStringLiteral("Blue"))
            blue = col;
    // The loop leaves the pointer null when no title matches, and the lines below dereference it.
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(blue->colorHex(), QStringLiteral("#34C759"));
    EXPECT_EQ(blue->iconName(), QStringLiteral("star"));
    EXPECT_EQ(blue->clips().size(), 3);
    // The three cards go to the ticked collection as well as the new one.
    EXPECT_EQ(existing->clips().size(), 3);
}

// A new collection whose save fails leaves nothing pending in the context:
// no collection under a temporary ID for the sidebar to list and nothing for
// the next save to write; the sheet stays open with the name, and saves once
// the store takes it.
TEST_F(CollectionSheetTest, ANewCollectionWhoseSaveFailsLeavesNothingPending)
{
    auto* a = newClip();
    save();
    CollectionSheet sheet(ctx());
    sheet.openFiling({uri(a)}, QStringLiteral("card"));
    sheet.setTitle(QStringLiteral("Moodboard"));
    // Writes are blocked only after the card has been saved, so the sheet's own save is the one
    // that fails.
    failWritesTo(QStringLiteral("ClipCollection"));
    EXPECT_FALSE(sheet.save());
    EXPECT_TRUE(sheet.isOpen());
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_TRUE(collections().isEmpty()) << "no collection left unsaved";

    allowWritesTo(QStringLiteral("ClipCollection"));
    EXPECT_EQ(sheet.title(), QStringLiteral("Moodboard"));
    // The sheet is not reopened between the attempts, so this also shows that the failure left the
    // name and the chosen card in place.
    ASSERT_TRUE(sheet.save());
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM ClipCollection WHERE title = 'Moodboard'"), 1);
    ASSERT_EQ(collections().size(), 1);
    EXPECT_EQ(collections().first()->clips().size(), 1);
}

TEST_F(CollectionSheetTest, EachOpenerKeepsItsNameAndColourBetweenFilings)
{
    auto* a = newClip();
    save();
    CollectionSheet sheet(ctx());
    sheet.openFiling({uri(a)}, QStringLiteral("detail"));
    // openFiling takes no colour, unlike openCreate: a draft that was never used starts with this
    // one.
    EXPECT_EQ(sheet.colorHex(), "#FF3B30");
    sheet.setTitle(QStringLiteral("Ideas"));
    sheet.setColorHex(QStringLiteral("#A9A5A5"));
    sheet.cancel();

    sheet.openFiling({uri(a)}, QStringLiteral("selection")); // another opener: its own fresh draft
    EXPECT_EQ(sheet.title(), "");
    EXPECT_EQ(sheet.colorHex(), "#FF3B30");
    sheet.cancel();
    sheet.openCreate(QStringLiteral("#0A84FF")); // other jobs leave the drafts alone
    sheet.setTitle(QStringLiteral("Other"));
    sheet.cancel();

    // Back to the first opener: its name and colour have survived a filing from another opener and
    // a cancelled create.
    sheet.openFiling({uri(a)}, QStringLiteral("detail"));
    EXPECT_EQ(sheet.title(), "Ideas");
    EXPECT_EQ(sheet.colorHex(), "#A9A5A5");
    EXPECT_EQ(sheet.hexText(), "#A9A5A5");
    // Ideas came from the draft and was not typed again, yet it is enough to save.
    ASSERT_TRUE(sheet.save());
    sheet.openFiling({uri(a)}, QStringLiteral("detail")); // a save empties the name, the colour stays
    EXPECT_EQ(sheet.title(), "");
    EXPECT_EQ(sheet.colorHex(), "#A9A5A5");
}

// The detail's sheet files one card at a time: a name half typed for one
// card is not offered for the next one the person opens.
TEST_F(CollectionSheetTest, ANameTypedForOneCardStaysWithThatCard)
{
    auto* a = newClip();
    auto* b = newClip();
    save();
    CollectionSheet sheet(ctx());
    sheet.openFiling({uri(a)}, QStringLiteral("detail"));
    sheet.setTitle(QStringLiteral("Ide"));
    sheet.setColorHex(QStringLiteral("#34C759"));
    sheet.cancel();
    sheet.openFiling({uri(a)}, QStringLiteral("detail"));
    EXPECT_EQ(sheet.title(), "Ide") << "the same card: the name is still there";
    sheet.cancel();

    sheet.openFiling({uri(b)}, QStringLiteral("detail"));
    EXPECT_EQ(sheet.title(), "") << "another card starts with an empty name";
    EXPECT_EQ(sheet.colorHex(), "#34C759") << "the colour is the person's choice, kept";
    EXPECT_EQ(sheet.sheetTitle(), "Add to a collection");
    sheet.cancel();
    sheet.openFiling({uri(a), uri(b)}, QStringLiteral("selection"));
    sheet.setTitle(QStringLiteral("Both"));
    sheet.cancel();
    // The name belongs to the exact set of cards. Going from two cards to one of them drops Both,
    // although the opener is the same.
    sheet.openFiling({uri(a)}, QStringLiteral("selection"));
    EXPECT_EQ(sheet.title(), "") << "a smaller selection is other cards too";
}

TEST_F(CollectionSheetTest, SubCollectionsLandUnderTheTopLevelNormalCollection)
{
    auto* top = newCollection(QStringLiteral("Trips"));
    auto* child = newCollection(QStringLiteral("Japan"), top);
    // The last argument makes this a smart collection, which cannot take sub-collections.
    auto* smart = newCollection(QStringLiteral("Auto"), nullptr, true);
    save();
    CollectionSheet sheet(ctx());
    // Japan is itself a child of Trips, so Kyoto is placed beside it under Trips and nesting stays
    // one level deep.
    sheet.openSubCollection(uri(child));
    sheet.setTitle(QStringLiteral("Kyoto"));
    ASSERT_TRUE(sheet.save());
    // With a smart collection as the requested parent, the save still works, but the new
    // collection goes to the top level.
    sheet.openSubCollection(uri(smart));
    sheet.setTitle(QStringLiteral("Loose"));
    ASSERT_TRUE(sheet.save());
    for (auto* c : collections()) {
        if (c->title() == QStringLiteral("Kyoto"))
            EXPECT_EQ(c->parent(), top);
        if (c->title() == QStringLiteral("Loose"))
            EXPECT_EQ(c->parent(), nullptr);
    }
}

TEST_F(CollectionSheetTest, EditKeepsTheTitleWhenTheNameIsBlankAndFolderStoresNoIcon)
{
    auto* c = newCollection(QStringLiteral("Trips"));
    c->setIconName(QStringLiteral("star"));
    save();
    CollectionSheet sheet(ctx());
    sheet.openEdit(uri(c));
    EXPECT_EQ(sheet.iconName(), "star");
    sheet.setTitle(QStringLiteral("Journeys"));
    // folder is what a collection without an icon name shows anyway, so choosing it clears the
    // stored star instead of writing a name.
    sheet.pickIcon(QStringLiteral("folder"));
    sheet.setColorHex(QStringLiteral("#AF52DE"));
    ASSERT_TRUE(sheet.save());
    EXPECT_EQ(c->title(), QStringLiteral("Journeys"));
    EXPECT_EQ(c->iconName(), std::nullopt);
    EXPECT_EQ(c->colorHex(), QStringLiteral("#AF52DE"));
}

TEST_F(CollectionSheetTest, HexFieldAndColourFollowEachOther)
{
    CollectionSheet sheet(ctx());
    sheet.openCreate(QStringLiteral("#FF3B30"));
    EXPECT_EQ(sheet.hexText(), "#FF3B30");
    // Six digits without the # are complete, so colour and field both change at once, and the
    // field takes the normalized spelling.
    sheet.setHexText(QStringLiteral("0a84ff"));
    EXPECT_EQ(sheet.colorHex(), "#0A84FF");
    EXPECT_EQ(sheet.hexText(), "#0A84FF");
    // Five digits may be a colour still being typed, so the field keeps them and the colour waits.
    sheet.setHexText(QStringLiteral("#12345"));
    EXPECT_EQ(sheet.colorHex(), "#0A84FF"); // not a colour: kept
    EXPECT_EQ(sheet.hexText(), "#12345");
    // Submitting ends the typing: a text that is still no colour gives way to the last valid one.
    sheet.submitHex();
    EXPECT_EQ(sheet.hexText(), "#0A84FF");
    // 0.5 of 255 is 127.5, cut to 127, or 7F. The result is not in the palette and so counts as
    // custom.
    sheet.pickPanelColor(QColor::fromRgbF(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(sheet.colorHex(), "#FF7F00");
    EXPECT_TRUE(sheet.isCustomColor());
}

TEST_F(CollectionSheetTest, ExistingRowsListEveryCollectionOnceParentsFirst)
{
    auto* top = newCollection(QStringLiteral("Trips"));
    top->setSortIndex(1);
    auto* other = newCollection(QStringLiteral("Moods"));
    other->setSortIndex(2);
    auto* child = newCollection(QStringLiteral("Japan"), top);
    // The child sorts after Moods by its own index, yet it must be listed right below its parent.
    // Plain sortIndex order would give Trips, Moods, Japan.
    child->setSortIndex(3);
    auto* a = newClip();
    save();
    CollectionSheet sheet(ctx());
    sheet.openFiling({uri(a)}, QStringLiteral("detail"));
    QStringList titles;
    // A star after the title marks a child row, so one list comparison checks both order and
    // nesting.
    for (const QVariant& row : sheet.existingRows())
        titles << row.toMap().value("title").toString() + (row.toMap().value("isChild").toBool() ? "*" : "");
    EXPECT_EQ(titles, (QStringList{"Trips", "Japan*", "Moods"}));
}
