/*
 * Runs the sidebar and the card actions against a SQL-backed store and checks what drops, deletes
 * and menu commands do to it. Each test fills the store and saves, then builds the models over one
 * shared data object. The fixture plays the window: through hooks the models read and change its
 * selected collection, card selection and pending drag, and report toasts. A card drop goes from
 * the sidebar through a hook to the card actions, which widen the dragged card to the clips it
 * stands for. Results are read back from toasts, object relations and SQL counts.
 */
#include "store/StoreFixture.h"
#include "window/CardActionsModel.h"
#include "window/SidebarModel.h"
#include "window/StoreLibraryData.h"

#include "store/DeepLink.h"

#include <QDir>

using namespace kovi;
using namespace kovi::window;

namespace {

// A store with the window's live lists, the sidebar and the card actions
// over it; toasts and the selection are recorded.
class CollectionActionsTest : public test::StoreTest {
protected:
    // The order matters: the sidebar is built over data, and the card actions borrow the sidebar's
    // CollectionActions. The hooks capture the fixture and read its fields when called, so a test
    // can change the selection or the drag without building the models again.
    void makeModels()
    {
        data = std::make_unique<StoreLibraryData>(ctx(), root.path());
        SidebarModel::Hooks hooks;
        hooks.selected = [this] { return selected; };
        hooks.select = [this](const QString& uri) { selected = uri; };
        hooks.toast = [this](const QString& t) { toasts << t; };
        // Reads and empties the drag in one step, so a drop uses it up and a second drop finds
        // nothing. The hook after it only peeks, which lets hover checks run without losing the
        // drag.
        hooks.takePendingCardDrag = [this] { return std::exchange(pendingDrag, QString()); };
        hooks.pendingCardDrag = [this] { return pendingDrag; };
        // Turns the dragged card's id into the clips to file. It goes through cards, which is
        // built after the sidebar, so it must not be called before makeModels has finished. An id
        // that matches no loaded clip gives an empty list.
        hooks.draggedClipURIs = [this](const QString& id) {
            for (const auto& c : data->clips())
                if (c.id == id)
                    return cards->actionClips(c.objectURI);
            return QStringList();
        };
        sidebar = std::make_unique<SidebarModel>(*data, std::make_unique<CollectionActions>(ctx()), hooks);
        CardActionsModel::Hooks cardHooks;
        cardHooks.selection = [this]() -> const QSet<QString>& { return selection; };
        cardHooks.clearSelection = [this] { selection.clear(); };
        cardHooks.selectedCollection = [this] { return selected; };
        cardHooks.toast = hooks.toast;
        cards = std::make_unique<CardActionsModel>(*data, sidebar->actions(), cardHooks);
    }
    void refresh() { data->reload(); }
    static QString uri(const os::Object* o) { return o->objectID().uriString(); }
    // Upper case without braces, because the drag hook compares this text with the loaded clips'
    // ids as plain strings.
    static QString idOf(const store::Clip* c) { return c->id()->toString(QUuid::WithoutBraces).toUpper(); }
    // A divider becomes a dash instead of being skipped, so positions in the result match
    // positions in the menu.
    static QStringList texts(const QVariantList& menu)
    {
        QStringList out;
        for (const QVariant& v : menu)
            out << (v.toMap().value("divider").toBool() ? QStringLiteral("—") : v.toMap().value("text").toString());
        return out;
    }

    // Declared before the two models built over it, so it is destroyed after them.
    std::unique_ptr<StoreLibraryData> data;
    std::unique_ptr<SidebarModel> sidebar;
    std::unique_ptr<CardActionsModel> cards;
    // URI of the selected collection; empty means All.
    QString selected;
    // Id of the dragged card in the form idOf gives, not its URI; empty when no card is being
    // dragged.
    QString pendingDrag;
    QSet<QString> selection;
    QStringList toasts;
};

} // namespace

TEST_F(CollectionActionsTest, DroppingASelectedCardFilesTheWholeSelectionWithOneSave)
{
    auto* target = newCollection(QStringLiteral("Moods"));
    auto* a = newClip();
    auto* b = newClip();
    auto* c = newClip();
    auto* loose = newClip();
    save();
    makeModels();
    selection = {uri(a), uri(b), uri(c)};

    // The drag names only b, but b is one of the three selected cards, so the drop files a, b and
    // c.
    pendingDrag = idOf(b);
    EXPECT_TRUE(sidebar->dropCards(uri(target)));
    EXPECT_EQ(target->clips().size(), 3);
    EXPECT_EQ(toasts.last(), "Added 3 items to Moods");
    EXPECT_TRUE(pendingDrag.isEmpty());

    pendingDrag = idOf(loose); // not selected: only this card
    EXPECT_TRUE(sidebar->dropCards(uri(target)));
    // The three filed before plus the loose card.
    EXPECT_EQ(target->clips().size(), 4);
    EXPECT_EQ(toasts.last(), "Added to Moods");

    EXPECT_FALSE(sidebar->dropCards(uri(target))); // no card drag pending: refused
    // Filing links clips to the collection and makes no copies, so the four clips are still four
    // rows.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 4);
}

// A card is taken only where it can be filed: when its collection or its
// clip went (deleted in another context, the rows not yet reloaded), the row
// neither highlights nor takes it; a drop whose save fails says so and
// leaves nothing pending; where it can be filed, the drop files it.
TEST_F(CollectionActionsTest, ARowTakesACardOnlyWhereItCanBeFiledAndAFailedDropSaysSo)
{
    // At most one flag is set in each case, so every failure has a single cause.
    const struct {
        const char* what;
        bool collectionGoes;
        bool clipGoes;
        bool saveFails;
    } cases[] = {
        {"both there", false, false, false},
        {"the collection deleted meanwhile", true, false, false},
        {"the card's clip deleted meanwhile", false, true, false},
        {"the save fails", false, false, true},
    };
    // All cases share one store, so each pass makes its own objects and models and removes them at
    // the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* target = newCollection(QStringLiteral("Moods"));
        auto* card = newClip();
        save();
        makeModels();
        toasts.clear();
        // The URI and the id are taken as strings now, so the checks after the delete need not ask
        // objects whose rows may be gone.
        const QString targetURI = uri(target);
        const QString cardID = idOf(card);
        // Only one object can go: with both flags set this would pick the collection. When neither
        // is set the value is not used.
        const os::ObjectID gone = c.collectionGoes ? target->objectID() : card->objectID();
        if (c.collectionGoes || c.clipGoes) {
            // Deleting through a second context leaves the first context and the loaded rows as
            // they were, which is the stale state under test.
            auto other = ctx().store().newContext();
            other->deleteObject(other->existingObject(gone));
            ASSERT_TRUE(other->save().ok());
        }
        ASSERT_EQ(sidebar->items().size(), 1) << "the row is still listed";
        // Taking and filing differ in one case: when only the save fails, the row still highlights
        // and accepts the card, but the drop returns false.
        const bool takes = !c.collectionGoes && !c.clipGoes;
        const bool files = takes && !c.saveFails;
        // Blocks the table that links clips to collections. It is done after save(), so the clip
        // and the collection are already stored and only the filing itself can fail.
        if (c.saveFails)
            failWritesTo(QStringLiteral("Clip_clipCollections_ClipCollection_clips"));

        pendingDrag = cardID;
        // A y of 15 in a row 30 high is its middle, and the last argument says this is not a
        // collection drag. Both hover checks must come before the drop, which empties the pending
        // drag.
        EXPECT_EQ(sidebar->rowDropPlacement(targetURI, 15, 30, false), takes ? "onto" : "");
        EXPECT_EQ(sidebar->accepts(QStringLiteral("chip"), targetURI, false), takes);
        EXPECT_EQ(sidebar->dropOnRow(targetURI, 15, 30, false), files);
        // A link left over from the failed save would be written by the next save, here the
        // clean-up at the end of the pass.
        EXPECT_FALSE(ctx().hasChanges()) << "nothing left pending";
        // Lifted at once, because the clean-up save and the next case need to write again.
        allowWritesTo(QStringLiteral("Clip_clipCollections_ClipCollection_clips"));
        EXPECT_TRUE(pendingDrag.isEmpty()) << "the drop took the drag";
        // The list was cleared at the start of the pass, so this proves one toast per drop,
        // whether it worked or not.
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts.last(), files ? "Added to Moods" : "Couldn't add to collection");
        // Read back through a connection of its own: what was saved.
        qsizetype filed = 0;
        auto reader = ctx().store().newContext();
        // Summing over the collections also covers the deletes: with the collection gone there is
        // nothing to add, and with the clip gone its collection adds 0.
        for (const store::ClipCollection* saved : reader->fetch<store::ClipCollection>().value())
            filed += saved->clips().size();
        EXPECT_EQ(filed, files ? 1 : 0);

        // The models go before the objects they show are deleted, and data goes last because the
        // other two are built over it.
        sidebar.reset();
        cards.reset();
        data.reset();
        // Leaves no collection behind, since the next pass expects exactly one row.
        for (auto* o : ctx().fetch<store::ClipCollection>().value())
            ctx().deleteObject(o);
        for (auto* o : ctx().fetch<store::Clip>().value())
            ctx().deleteObject(o);
        save();
    }
}

TEST_F(CollectionActionsTest, BadgesAndRowsFollowTheStore)
{
    auto* parent = newCollection(QStringLiteral("Trips"));
    auto* child = newCollection(QStringLiteral("Japan"), parent);
    auto* a = newClip();
    parent->addClip(a);
    child->addClip(a);
    child->addClip(newClip());
    save();
    makeModels();
    ASSERT_EQ(sidebar->items().size(), 1);
    // Three links but two clips: a is in both Trips and Japan and counts once, and the other clip
    // is only in Japan. The parent's badge includes its child's clips.
    EXPECT_EQ(sidebar->items()[0].toMap().value("badge").toString(), "2");
    sidebar->select(uri(child)); // selecting a child opens its parent
    EXPECT_EQ(selected, uri(child));
    EXPECT_EQ(sidebar->items().size(), 2);
    sidebar->refreshHeader();
    EXPECT_EQ(sidebar->header().value("parentTitle").toString(), "Trips");
}

TEST_F(CollectionActionsTest, DeletingAParentWithItsClipsCountsSharedClipsOnceAndReturnsToAll)
{
    auto* parent = newCollection(QStringLiteral("Trips"));
    auto* child = newCollection(QStringLiteral("Japan"), parent);
    auto* other = newCollection(QStringLiteral("Keep"));
    auto* shared = newClip();
    parent->addClip(shared);
    child->addClip(shared);
    child->addClip(newClip());
    other->addClip(newClip());
    save();
    makeModels();
    // The selection is on the child, not on the collection being deleted, so it has to be cleared
    // through the parent.
    selected = uri(child);

    sidebar->requestDelete(uri(parent));
    ASSERT_TRUE(sidebar->deleteDialogOpen());
    EXPECT_EQ(sidebar->deleteDialog().value("title").toString(), "Delete \"Trips\" and its 1 sub-collection?");
    const auto buttons = sidebar->deleteDialog().value("buttons").toList();
    ASSERT_EQ(buttons.size(), 3);
    // The shared clip and the one only in Japan make 2; the clip in Keep is not counted.
    EXPECT_EQ(buttons[1].toMap().value("text").toString(), "Delete Collection and 2 Items");

    sidebar->answerDelete(QStringLiteral("items"));
    EXPECT_FALSE(sidebar->deleteDialogOpen());
    EXPECT_EQ(toasts.last(), "Deleted \"Trips\" and 2 items");
    EXPECT_EQ(selected, QString()); // the selected child went with its parent
    // Three clips less the two deleted leaves Keep's clip, and three collections less Trips and
    // Japan leaves Keep.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 1);
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM ClipCollection"), 1);
}

TEST_F(CollectionActionsTest, DeletingOnlyTheCollectionKeepsItsClipsAndTheSelection)
{
    auto* a = newCollection(QStringLiteral("A"));
    auto* b = newCollection(QStringLiteral("B"));
    a->addClip(newClip());
    save();
    makeModels();
    selected = uri(b);
    sidebar->requestDelete(uri(a));
    sidebar->answerDelete(QStringLiteral("only"));
    EXPECT_EQ(toasts.last(), "Deleted \"A\"");
    EXPECT_EQ(selected, uri(b));
    // The clip outlives its only collection.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 1);

    sidebar->requestDelete(uri(b));
    sidebar->answerDelete(QStringLiteral("cancel"));
    // A went in the first delete, and cancelling keeps B, so one is left.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM ClipCollection"), 1);
}

TEST_F(CollectionActionsTest, BulkDeleteCountsTheClipsReallyDeleted)
{
    // A folder in place of a clip's file cannot be removed: that clip stays.
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("stuck.jpg")));
    auto* a = newClip(QString(), QStringLiteral("a.jpg"));
    auto* b = newClip(QString(), QStringLiteral("b.jpg"));
    // Has the same name as the folder made above, so removing this clip's file fails.
    auto* stuck = newClip(QString(), QStringLiteral("stuck.jpg"));
    save();
    makeModels();
    selection = {uri(a), uri(b), uri(stuck)};
    cards->requestBulkDelete();
    EXPECT_TRUE(cards->confirmBulkDelete());
    EXPECT_EQ(cards->bulkDeleteTitle(), "Delete 3 selected cards?");
    cards->answerBulkDelete(true);
    EXPECT_EQ(toasts.last(), "Couldn't delete some cards");
    // The selection is emptied even though one of its cards is still there.
    EXPECT_TRUE(selection.isEmpty());
    // Clips a and b are gone although the third failed: one stuck file does not undo the others.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 1);

    auto* c = newClip();
    auto* d = newClip();
    save();
    // The last URI matches no clip, so three are selected but the toast counts 2, and the missing
    // one is not reported as a failure.
    selection = {uri(c), uri(d), QStringLiteral("x-coredata://gone/Clip/p999")};
    cards->answerBulkDelete(true);
    EXPECT_EQ(toasts.last(), "Deleted 2 cards");
}

TEST_F(CollectionActionsTest, CardMenuActsOnTheSelectionOnlyForSelectedCards)
{
    auto* moods = newCollection(QStringLiteral("Moods"));
    auto* a = newClip();
    auto* b = newClip();
    auto* c = newClip();
    moods->addClip(a);
    save();
    makeModels();
    selection = {uri(a), uri(b), uri(c)};
    refresh();

    const auto menu = cards->cardMenu(uri(b));
    EXPECT_EQ(texts(menu).last(), "Delete 3 Cards");
    // The add submenu is found by its position, so an entry put in before it would shift this
    // index.
    const auto add = menu[2].toMap().value("children").toList();
    ASSERT_EQ(add.size(), 1);
    // Of the three selected clips only a is in Moods so far.
    EXPECT_EQ(add[0].toMap().value("text").toString(), "Moods (1 of 3)");

    // With only some of the clips filed, toggle adds the missing ones, from 1 to 3. With all of
    // them filed, the second toggle removes all, from 3 to 0.
    cards->run(QStringLiteral("toggle"), uri(b), uri(moods));
    EXPECT_EQ(toasts.last(), "Added to Moods");
    EXPECT_EQ(moods->clips().size(), 3);
    cards->run(QStringLiteral("toggle"), uri(b), uri(moods));
    EXPECT_EQ(toasts.last(), "Removed from Moods");
    EXPECT_EQ(moods->clips().size(), 0);

    selection.clear();
    EXPECT_EQ(texts(cards->cardMenu(uri(b))).last(), "Delete");
}

TEST_F(CollectionActionsTest, AddSubmenuOfAParentTogglesTheParentItselfAndListsOnlyItsChildren)
{
    auto* trips = newCollection(QStringLiteral("Trips"));
    // The sort indexes fix the order that the menu check below relies on.
    trips->setSortIndex(1);
    auto* rome = newCollection(QStringLiteral("Rome"), trips);
    auto* moods = newCollection(QStringLiteral("Moods"));
    moods->setSortIndex(2);
    auto* a = newClip();
    save();
    makeModels();

    const auto add = cards->cardMenu(uri(a))[2].toMap().value("children").toList();
    ASSERT_EQ(texts(add), (QStringList{"Trips", "Moods"}));
    const QVariantMap parent = add[0].toMap();
    EXPECT_EQ(parent.value("action").toString(), "toggle"); // the submenu's own item
    EXPECT_EQ(parent.value("argument").toString(), uri(trips));
    const auto children = parent.value("children").toList();
    ASSERT_EQ(texts(children), QStringList{"Rome"});
    EXPECT_EQ(children[0].toMap().value("argument").toString(), uri(rome));
    EXPECT_TRUE(add[1].toMap().value("children").toList().isEmpty());

    // Runs exactly what the menu item carries, so the menu and the command are checked to agree.
    cards->run(parent.value("action").toString(), uri(a), parent.value("argument").toString());
    EXPECT_EQ(toasts.last(), "Added to Trips");
    EXPECT_TRUE(trips->clips().contains(a));
    EXPECT_FALSE(rome->clips().contains(a));
}

TEST_F(CollectionActionsTest, RowDropsReorderBetweenRowsAndNestOnARow)
{
    auto* a = newCollection(QStringLiteral("A"));
    a->setSortIndex(1);
    auto* b = newCollection(QStringLiteral("B"));
    b->setSortIndex(2);
    auto* c = newCollection(QStringLiteral("C"));
    c->setSortIndex(3);
    save();
    makeModels();
    // Reloads before reading, so the titles show the stored order and not rows from before the
    // drop.
    auto order = [&] {
        refresh();
        QStringList titles;
        for (const auto& row : sidebar->items())
            titles << row.toMap().value("title").toString();
        return titles;
    };
    ASSERT_EQ(order(), (QStringList{"A", "B", "C"}));

    pendingDrag = QStringLiteral("stale card drag");
    sidebar->beginCollectionDrag(uri(c));
    EXPECT_TRUE(pendingDrag.isEmpty()); // a collection drag clears an old card drag
    // In a row 30 high, 3 falls near the top edge, 15 in the middle and 27 near the bottom edge.
    EXPECT_EQ(sidebar->rowDropPlacement(uri(a), 3, 30, true), "before");
    EXPECT_EQ(sidebar->rowDropPlacement(uri(a), 15, 30, true), "onto");
    EXPECT_EQ(sidebar->rowDropPlacement(uri(a), 27, 30, true), "after");
    EXPECT_TRUE(sidebar->dropOnRow(uri(a), 3, 30, true)); // above A: C moves to the top
    sidebar->endCollectionDrag();
    EXPECT_EQ(order(), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(c->parent(), nullptr);

    sidebar->beginCollectionDrag(uri(c));
    EXPECT_TRUE(sidebar->dropOnRow(uri(b), 27, 30, true)); // below the last row: last
    sidebar->endCollectionDrag();
    EXPECT_EQ(order(), (QStringList{"A", "B", "C"}));

    sidebar->beginCollectionDrag(uri(c));
    EXPECT_TRUE(sidebar->dropOnRow(uri(a), 15, 30, true)); // the middle of A: nested, A expanded
    sidebar->endCollectionDrag();
    EXPECT_EQ(c->parent(), a);
    EXPECT_EQ(order(), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(toasts.last(), "Moved into A");

    // The child row cannot take a collection: its halves are between rows.
    refresh();
    sidebar->beginCollectionDrag(uri(b));
    // With no middle zone the row splits at half its height: 14 is above it and 15 already counts
    // as below.
    EXPECT_EQ(sidebar->rowDropPlacement(uri(c), 14, 30, true), "before");
    EXPECT_EQ(sidebar->rowDropPlacement(uri(c), 15, 30, true), "after");
    sidebar->endCollectionDrag();
    // A child dragged between rows becomes a main collection there.
    sidebar->beginCollectionDrag(uri(c));
    EXPECT_TRUE(sidebar->dropOnRow(uri(b), 5, 30, true));
    sidebar->endCollectionDrag();
    // The titles read A, C, B both when C was nested in A and now, so only the parent tells the
    // two apart.
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(order(), (QStringList{"A", "C", "B"}));

    // Without a drag nothing is taken.
    EXPECT_EQ(sidebar->rowDropPlacement(uri(a), 15, 30, true), "");
    EXPECT_FALSE(sidebar->dropOnRow(uri(a), 15, 30, true));
}

TEST_F(CollectionActionsTest, CollectionDropsMoveAndNest)
{
    auto* a = newCollection(QStringLiteral("A"));
    a->setSortIndex(1);
    auto* b = newCollection(QStringLiteral("B"));
    b->setSortIndex(2);
    auto* child = newCollection(QStringLiteral("C"), a);
    save();
    makeModels();
    CollectionActions& actions = *sidebar->actions();
    // Drops carry a collection as the UTF-8 bytes of its link, so the tests build the same
    // payload.
    auto reference = [&](const store::ClipCollection* c) { return actions.collectionLink(uri(c))->toUtf8(); };

    EXPECT_FALSE(actions.dropCollection(reference(a), uri(a), true).toast.has_value()); // onto itself: nothing
    // No target row and no nesting: the child leaves A and becomes a main collection.
    const auto moved = actions.dropCollection(reference(child), std::nullopt, false);
    EXPECT_EQ(moved.toast, QStringLiteral("Moved in Collections"));
    EXPECT_EQ(child->parent(), nullptr);

    const auto nested = actions.dropCollection(reference(child), uri(b), true);
    EXPECT_EQ(nested.toast, QStringLiteral("Moved into B"));
    EXPECT_EQ(child->parent(), b);
    // B holds C by now, and a collection with children cannot be nested, so collections stay two
    // levels deep.
    const auto refused = actions.dropCollection(reference(b), uri(a), true);
    EXPECT_EQ(refused.toast, QStringLiteral("Move this collection's subcollections out first."));
    // Bytes that are no collection link are ignored without a toast, unlike the refusal above,
    // which explains itself.
    EXPECT_FALSE(actions.dropCollection(QByteArray(2000, 'x'), std::nullopt, false).toast.has_value());
}
