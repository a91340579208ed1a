// The object store under the library model: schema, values, identities,
// folded compares, fetches that see unsaved changes, relationships,
// delete rules, saves across contexts and failed saves.
#include "StoreFixture.h"

#include "platform/objectstore/PersistentStore.h"

#include <QFileInfo>

using namespace kovi;
using namespace kovi::store;
using kovi::os::Predicate;
using kovi::os::FetchRequest;
using kovi::os::SortDescriptor;

namespace {

// Names the group of cases below; the context, the controller and the helpers come from the
// fixture.
class ObjectStoreTest : public test::StoreTest {};

TEST_F(ObjectStoreTest, SchemaNamesTablesAndColumnsAfterTheModel)
{
    // A many-to-many relationship has a join table named after both entities and both relationship
    // names, which is why two relationships between Clip and ClipCollection can stand side by
    // side.
    for (const char* table : {"Clip", "ClipAsset", "ClipCollection", "Tag", "Clip_tags_Tag_clips",
                              "Clip_clipCollections_ClipCollection_clips",
                              "Clip_excludedFromCollections_ClipCollection_excludedClips"})
        EXPECT_EQ(sqlCount(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='%1'").arg(table)), 1) << table;
    // A to-one relationship has no table of its own; it is a column on the owning side, named
    // after the relationship with "_id" added.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM pragma_table_info('ClipCollection') WHERE name='parent_id'"), 1);
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM pragma_table_info('Clip') WHERE name='asset_id'"), 1);
    EXPECT_EQ(sqlCount("PRAGMA user_version"), 2);
    // The quotes are part of the pattern, so an index on "asset_id" does not count as one on "id".
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND tbl_name='Clip' AND sql LIKE '%\"id\"%'"), 1);
}

// A library of the first version gains the column of the analysis's
// suggestions; what it held stays.
TEST_F(ObjectStoreTest, AFirstVersionLibraryIsUpgradedInPlace)
{
    store::Clip* clip = newClip(QStringLiteral("kept"));
    clip->addTag(newTag(QStringLiteral("handmade")));
    save();
    // Taken after the save, when the ID is permanent. It is a value of its own and can be used
    // once the controller and its objects are gone.
    const os::ObjectID id = clip->objectID();
    // The store is closed before its file is altered behind its back; the clip pointer must not be
    // used from here until it is looked up again.
    controller.reset();
    // Dropping the column and setting the version back to 1 turns the current library into one of
    // the first version.
    sql(QStringLiteral("ALTER TABLE \"Clip\" DROP COLUMN \"suggestedTags\"; PRAGMA user_version = 1"));
    // Without this check a DROP that had no effect would let the upgrade seem to succeed.
    ASSERT_EQ(sqlCount("SELECT COUNT(*) FROM pragma_table_info('Clip') WHERE name='suggestedTags'"), 0);

    open();
    EXPECT_EQ(sqlCount("PRAGMA user_version"), 2);
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM pragma_table_info('Clip') WHERE name='suggestedTags'"), 1);
    clip = static_cast<store::Clip*>(ctx().existingObject(id));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->title(), QStringLiteral("kept"));
    EXPECT_EQ(clip->tagTitles(), QStringList{QStringLiteral("handmade")});
    // The upgrade adds the column empty, so older rows read as having no suggestions instead of an
    // empty list.
    EXPECT_FALSE(clip->suggestedTags().has_value());
    // Writing to the added column and saving shows that it can be used, not just that it is there.
    clip->markTagsSuggested({QStringLiteral("sunset")});
    save();
}

TEST_F(ObjectStoreTest, ValuesSurviveReopeningAndAbsentStaysDistinctFromEmpty)
{
    const QUuid id = QUuid::createUuid();
    // The odd 456 milliseconds catch a date stored in whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456, Qt::UTC);
    auto* clip = ctx().insert<Clip>();
    clip->setId(id);
    clip->setCreatedAt(when);
    clip->setTitle(QString(""));
    clip->setNote(QStringLiteral("Été — ünïcode ✓"));
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The 0xff shows that the bytes are not treated as UTF-8.
    clip->setPreviewData(QByteArray("\x00\x01\xff", 3));
    auto* col = ctx().insert<ClipCollection>();
    col->setSortIndex(-42);
    save();
    // Reopening replaces the context, so the values below are read from disk and not from the
    // objects just written.
    open();

    auto clips = ctx().fetch<Clip>();
    ASSERT_TRUE(clips.ok());
    ASSERT_EQ(clips.value().size(), 1);
    Clip* c = clips.value().first();
    EXPECT_EQ(c->id(), id);
    EXPECT_EQ(c->createdAt(), when);
    // The title was set to "" and must come back as present and empty; the summary was never set
    // and must come back absent.
    ASSERT_TRUE(c->title().has_value());
    EXPECT_TRUE(c->title()->isEmpty());
    EXPECT_FALSE(c->summary().has_value());
    EXPECT_EQ(c->note(), QStringLiteral("Été — ünïcode ✓"));
    EXPECT_EQ(c->previewData(), QByteArray("\x00\x01\xff", 3));
    auto cols = ctx().fetch<ClipCollection>();
    EXPECT_EQ(cols.value().first()->sortIndex(), -42);
}

// The main context commits on the GUI thread without checkpointing there; a
// thread of the store's own does it, so the log does not grow without end.
TEST_F(ObjectStoreTest, TheMainContextsLogIsCheckpointedElsewhereAndStaysBounded)
{
    constexpr int kRounds = 24;
    // 800 KiB is 200 pages of 4096 bytes, so 24 rounds write at least 4800 pages. That is well
    // over the 2000 allowed below, and a log never checkpointed cannot pass.
    const QByteArray preview(800 * 1024, 'p'); // about 200 pages a save
    for (int i = 0; i < kRounds; ++i) {
        newClip()->setPreviewData(preview);
        save();
        // Waiting in each round keeps the result independent of timing; otherwise the saves could
        // run ahead of the checkpointing thread and let the log grow.
        controller->container().waitForCheckpoints();
    }
    // In write-ahead mode SQLite keeps its log beside the database, under the same name with
    // "-wal" added.
    const qint64 walBytes = QFileInfo(storePath() + QStringLiteral("-wal")).size();
    EXPECT_LT(walBytes, 2000 * 4096) << "the log was never checkpointed";
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), kRounds);
}

TEST_F(ObjectStoreTest, ObjectIDsAreTemporaryUntilSavedAndParseStrictly)
{
    auto* c = newCollection("Mood");
    EXPECT_TRUE(c->objectID().isTemporary());
    // A temporary ID has an empty store part and a "t" before its last part; a saved one names its
    // store and has "p" with the row number.
    EXPECT_TRUE(c->objectID().uriString().startsWith("x-coredata:///ClipCollection/t"));
    save();
    const QString uri = c->objectID().uriString();
    EXPECT_EQ(uri, QStringLiteral("x-coredata://%1/ClipCollection/p1").arg(controller->container().identifier()));
    const auto parsed = controller->container().objectIDForURI(uri);
    ASSERT_TRUE(parsed.has_value());
    // The same pointer comes back, not a copy: a context holds one object for a row.
    EXPECT_EQ(ctx().existingObject(*parsed), c);

    const QString store = controller->container().identifier();
    // A URI is accepted in its exact written form alone. "p01" would give the same number as "p1"
    // but is refused, as are a scheme in capitals, another store's identifier, an unknown entity
    // and a temporary form. The last one is too large for a signed 64-bit row number and must fail
    // instead of wrapping round.
    const QStringList bad{
        QStringLiteral("x-coredata://%1/ClipCollection/p01").arg(store),
        QStringLiteral("x-coredata://%1/ClipCollection/p-1").arg(store),
        QStringLiteral("x-coredata://%1/ClipCollection/p1x").arg(store),
        QStringLiteral("x-coredata://%1/ClipCollection/p").arg(store),
        QStringLiteral("x-coredata://%1/ClipCollection/p1/extra").arg(store),
        QStringLiteral("x-coredata://%1/Nothing/p1").arg(store),
        QStringLiteral("x-coredata://OTHER-STORE/ClipCollection/p1"),
        QStringLiteral("X-COREDATA://%1/ClipCollection/p1").arg(store),
        QStringLiteral("x-coredata:///ClipCollection/p1"),
        QStringLiteral("x-coredata://%1/ClipCollection/p99999999999999999999").arg(store),
    };
    for (const QString& b : bad)
        EXPECT_FALSE(controller->container().objectIDForURI(b).has_value()) << b.toStdString();
    // A well-formed ID whose row does not exist is no object.
    EXPECT_EQ(ctx().existingObject(*controller->container().objectIDForURI(QStringLiteral("x-coredata://%1/ClipCollection/p7").arg(store))), nullptr);
}

// One stored title compared with one wanted text: op picks the predicate, fold is passed on to it
// as the folding option, and match is the answer expected from both paths.
struct FoldExample {
    const char* stored;
    const char* wanted;
    enum { Equals, BeginsWith, EndsWith } op;
    int fold;
    bool match;
};

// Each case runs against the SQL path (saved, no pending changes) and the
// in-memory path (the same rows unsaved), which must agree.
TEST_F(ObjectStoreTest, FoldedComparesAreUnicodeCorrectAndLiteral)
{
    // "Straße" equals "STRASSE" only under full case folding, where one letter becomes two, so
    // comparing letter by letter is not enough. "50%" and "a_b" hold the wildcards of SQL's LIKE
    // and must be taken literally: "500 px" does not begin with "50%".
    const FoldExample cases[] = {
        {"ÉTÉ", "été", FoldExample::Equals, os::FoldCase, true},
        {"été", "ete", FoldExample::Equals, os::FoldCase, false},
        {"Straße", "STRASSE", FoldExample::Equals, os::FoldCase, true},
        {"Été", "ete", FoldExample::BeginsWith, os::FoldCaseDiacritics, true},
        {"Été", "ete", FoldExample::BeginsWith, os::FoldCase, false},
        {"500 px", "50%", FoldExample::BeginsWith, os::FoldCaseDiacritics, false},
        {"50% off", "50%", FoldExample::BeginsWith, os::FoldCaseDiacritics, true},
        {"axb", "a_b", FoldExample::BeginsWith, os::FoldCase, false},
        {"shot.GIF", ".gif", FoldExample::EndsWith, os::FoldCase, true},
        {"shot.gif", "%gif", FoldExample::EndsWith, os::FoldCase, false},
        {"naïve", "NAÏVE", FoldExample::Equals, os::FoldCase, true},
    };
    for (bool saved : {true, false}) {
        for (const FoldExample& fc : cases) {
            auto* t = newTag(QString::fromUtf8(fc.stored));
            // Saving leaves nothing pending, so the database answers the fetch. Without the save
            // the tag exists in the context alone and the compare runs in memory.
            if (saved)
                save();
            const QString wanted = QString::fromUtf8(fc.wanted);
            const Predicate p = fc.op == FoldExample::Equals ? Predicate::equals("title", wanted, fc.fold)
                : fc.op == FoldExample::BeginsWith           ? Predicate::beginsWith("title", wanted, fc.fold)
                                                          : Predicate::endsWith("title", wanted, fc.fold);
            auto r = ctx().fetch<Tag>(p);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value().contains(t), fc.match) << fc.stored << " vs " << fc.wanted << (saved ? " (saved)" : " (unsaved)");
            // The tag is removed and the removal saved before the next case, so that no leftover
            // row or pending change affects which path that case takes.
            ctx().deleteObject(t);
            save();
        }
    }
}

TEST_F(ObjectStoreTest, FetchesSeeInsertsUpdatesAndDeletesBeforeTheSave)
{
    Clip* a = newClip("alpha");
    Clip* b = newClip("beta");
    Clip* c = newClip("gamma");
    save();

    Clip* d = newClip("delta");        // inserted, matches
    b->setTitle(QStringLiteral("zeta")); // updated, no longer matches
    ctx().deleteObject(c);             // deleted
    // Against the stored rows this condition would match alpha, beta and gamma. With the pending
    // edits beta has become "zeta" and gamma is gone, while delta has joined, which leaves delta
    // and alpha, newest first.
    const auto pred = Predicate::notEquals("title", QStringLiteral("zeta"));
    auto r = ctx().fetch<Clip>(pred, {SortDescriptor{"createdAt", false}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), (QList<Clip*>{d, a}));
    // The limit has to apply after the pending changes are merged. Cut to one row in the database,
    // the newest match would be gamma, which is already deleted.
    auto limited = ctx().fetch<Clip>(pred, {SortDescriptor{"createdAt", false}}, 1);
    EXPECT_EQ(limited.value(), QList<Clip*>{d});
    // The request's parts are entity, condition, sort and limit; a limit of 0 means none.
    EXPECT_EQ(ctx().count({"Clip", pred, {}, 0}).value(), 2);
    save();
    EXPECT_EQ(ctx().count({"Clip", pred, {}, 0}).value(), 2);
    // Three rows remain: alpha, the retitled zeta and delta. The count of two above leaves zeta
    // out through the condition.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 3);

    // Unsaved objects of other entities, and one inserted and deleted again
    // before any save, never show in a fetch; a rollback leaves only what is stored.
    Tag* tag = newTag("omega");
    Clip* gone = newClip("omega");
    ctx().deleteObject(gone);
    // Tag and Clip both have a title, so the condition alone would fit either; the entity has to
    // keep them apart.
    const auto omega = Predicate::equals("title", QStringLiteral("OMEGA"), os::FoldCase);
    EXPECT_TRUE(ctx().fetch<Clip>(omega).value().isEmpty());
    EXPECT_EQ(ctx().fetch<Tag>(omega).value(), QList<Tag*>{tag});
    ctx().rollback();
    EXPECT_TRUE(ctx().fetch<Tag>(omega).value().isEmpty());
}

// The name labels failures and is also the key under which the expected rows are kept, so each
// must be unique.
struct FetchCase {
    const char* name;
    FetchRequest request;
};

// The context finds fetch statements again by the request's shape. Requests
// that differ only in their values share one; any difference in the SQL text
// (folding, an empty prefix or list, another attribute, sort or limit) must
// not. Each request, run in one context after all the others, gives the rows
// it gives in a fresh context, where it is the first of its kind.
TEST_F(ObjectStoreTest, FetchStatementsAreSharedOnlyByRequestsOfTheSameShape)
{
    const QString longTitle = QString(600, u'x'); // more than a fetch binds from its stack
    Tag* red = newTag("red");
    Tag* blue = newTag("blue");
    ClipCollection* col = newCollection("C");
    for (const QString& t : {QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("Été"), QStringLiteral("ete"),
                             QStringLiteral("beta"), QString(256, u'y'), longTitle}) {
        // Each file name is the title with ".jpg" added, which lets the same kind of condition run
        // on another attribute with a different answer.
        Clip* c = newClip(t, t + QStringLiteral(".jpg"));
        // One clip has the blue tag and six have the red one, so counting clips equal to 1 finds
        // blue, and asking for blue finds "beta".
        c->addTag(t == QLatin1String("beta") ? blue : red);
        if (t == QLatin1String("ete"))
            col->addClip(c);
    }
    // An eighth clip, given no title, separates an empty prefix from no condition at all: "begins
    // with nothing" expects the seven titled clips.
    newClip();
    save();

    const QList<SortDescriptor> newest{SortDescriptor{"createdAt", false}};
    const QList<SortDescriptor> oldest{SortDescriptor{"createdAt", true}};
    const FetchCase cases[] = {
        {"equals", {"Clip", Predicate::equals("title", QStringLiteral("alpha")), {}, 0}},
        {"equals, other value", {"Clip", Predicate::equals("title", QStringLiteral("Alpha")), {}, 0}},
        {"equals [c]", {"Clip", Predicate::equals("title", QStringLiteral("alpha"), os::FoldCase), {}, 0}},
        {"equals [cd]", {"Clip", Predicate::equals("title", QStringLiteral("ete"), os::FoldCaseDiacritics), {}, 0}},
        {"equals [c], no diacritics folded", {"Clip", Predicate::equals("title", QStringLiteral("ete"), os::FoldCase), {}, 0}},
        {"equals on another attribute", {"Clip", Predicate::equals("fileName", QStringLiteral("alpha.jpg")), {}, 0}},
        {"equals, 256 characters", {"Clip", Predicate::equals("title", QString(256, u'y')), {}, 0}},
        {"equals, long text", {"Clip", Predicate::equals("title", longTitle), {}, 0}},
        {"equals, non-ASCII", {"Clip", Predicate::equals("title", QStringLiteral("Été")), {}, 0}},
        {"begins with nothing", {"Clip", Predicate::beginsWith("title", QString()), {}, 0}},
        {"begins with", {"Clip", Predicate::beginsWith("title", QStringLiteral("al")), {}, 0}},
        {"begins with [c]", {"Clip", Predicate::beginsWith("title", QStringLiteral("AL"), os::FoldCase), {}, 0}},
        {"ends with nothing", {"Clip", Predicate::endsWith("title", QString()), {}, 0}},
        {"ends with", {"Clip", Predicate::endsWith("title", QStringLiteral("ta")), {}, 0}},
        {"ends with [c]", {"Clip", Predicate::endsWith("title", QStringLiteral("TA"), os::FoldCase), {}, 0}},
        {"in nothing", {"Clip", Predicate::in("title", {}), {}, 0}},
        {"in", {"Clip", Predicate::in("title", {QStringLiteral("beta"), QStringLiteral("ete")}), {}, 0}},
        {"nil", {"Clip", Predicate::isNil("title"), {}, 0}},
        {"not nil", {"Clip", Predicate::notNil("title"), {}, 0}},
        {"not equals", {"Clip", Predicate::notEquals("title", QStringLiteral("beta")), {}, 0}},
        {"or", {"Clip", Predicate::equals("title", QStringLiteral("beta")) || Predicate::equals("title", QStringLiteral("ete")), {}, 0}},
        {"and", {"Clip", Predicate::equals("title", QStringLiteral("beta")) && Predicate::notNil("fileName"), {}, 0}},
        {"not", {"Clip", !Predicate::equals("title", QStringLiteral("beta")), {}, 0}},
        {"any in", {"Clip", Predicate::anyIn("tags", {blue}), {}, 0}},
        {"any in, other relationship", {"Clip", Predicate::anyIn("clipCollections", {col}), {}, 0}},
        {"count", {"Tag", Predicate::countEquals("clips", 1), {}, 0}},
        {"count, other entity and key", {"Clip", Predicate::countEquals("tags", 1), {}, 0}},
        {"same condition on tags", {"Tag", Predicate::equals("title", QStringLiteral("red")), {}, 0}},
        {"newest", {"Clip", {}, newest, 0}},
        {"oldest", {"Clip", {}, oldest, 0}},
        {"newest two", {"Clip", {}, newest, 2}},
        {"newest one", {"Clip", {}, newest, 1}},
    };
    // Rows of a request without a sort come in no promised order, so their titles are sorted
    // before comparing. A sorted request keeps its order, since that order is part of what is
    // checked.
    auto titles = [](const QList<os::Object*>& objects, bool sorted) {
        QStringList out;
        for (os::Object* o : objects)
            out << o->value("title").toString();
        if (!sorted)
            out.sort();
        return out;
    };
    std::map<std::string, QStringList> fresh;
    for (const FetchCase& c : cases) {
        // A new context for each request has no earlier statement to find again, so its rows serve
        // as the expected answer. The titles are copied out before the context goes away.
        auto context = controller->container().newContext();
        auto r = context->fetch(c.request);
        ASSERT_TRUE(r.ok()) << c.name;
        fresh[c.name] = titles(r.value(), !c.request.sort.isEmpty());
    }
    // Twice through, forwards then backwards, so that every case follows others.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < std::size(cases); ++k) {
            // The second pass reads the table from its end, so a request that came before a
            // similar one in the first pass now comes after it. A statement wrongly shared shows
            // up whichever of the two was prepared first.
            const FetchCase& c = cases[pass == 0 ? k : std::size(cases) - 1 - k];
            auto r = ctx().fetch(c.request);
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(titles(r.value(), !c.request.sort.isEmpty()), fresh[c.name]) << c.name;
        }
    }
    // Comparing the two contexts would also pass if both were wrong in the same way, so some
    // answers are checked against fixed values.
    EXPECT_EQ(fresh["equals [c]"], (QStringList{"Alpha", "alpha"}));
    EXPECT_EQ(fresh["equals [cd]"], (QStringList{"ete", "Été"}));
    EXPECT_EQ(fresh["begins with nothing"].size(), 7);
    EXPECT_EQ(fresh["equals, long text"], QStringList{longTitle});
    EXPECT_EQ(fresh["newest one"].size(), 1);
    EXPECT_EQ(fresh["newest two"].size(), 2);
    EXPECT_EQ(fresh["in nothing"], QStringList{});

    // A condition on a key the entity lacks fails, and names the key.
    auto bad = ctx().fetch({"Clip", Predicate::equals("colour", QStringLiteral("red")), {}, 0});
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().message.contains("colour")) << bad.error().message.toStdString();
}

TEST_F(ObjectStoreTest, RelationshipEditsChangeBothSidesAndPersist)
{
    Clip* clip = newClip("x");
    Tag* tag = newTag("red");
    ClipCollection* main = newCollection("Main");
    ClipCollection* sub = newCollection("Sub");
    // The edits start from different sides: the clip takes the tag, the collection takes the clip
    // and the child sets its parent. The checks then read the opposite side of each, before
    // anything is saved.
    clip->addTag(tag);
    main->addClip(clip);
    sub->setParent(main);
    auto* asset = ctx().insert<ClipAsset>();
    clip->setAsset(asset);
    EXPECT_TRUE(tag->clips().contains(clip));
    EXPECT_TRUE(clip->clipCollections().contains(main));
    EXPECT_EQ(main->children(), QList<ClipCollection*>{sub});
    EXPECT_EQ(asset->clip(), clip);
    save();

    // Taking the clip out through its own side empties the collection's side.
    clip->removeFromCollection(main);
    EXPECT_FALSE(main->contains(clip));
    // Saving and reopening drops the loaded objects, so the checks after this read both sides from
    // the stored rows. The earlier pointers are not used again.
    save();
    open();
    auto clips = ctx().fetch<Clip>().value();
    ASSERT_EQ(clips.size(), 1);
    Clip* c = clips.first();
    EXPECT_EQ(c->tagTitles(), QStringList{"red"});
    EXPECT_TRUE(c->clipCollections().isEmpty());
    ASSERT_NE(c->asset(), nullptr);
    EXPECT_EQ(c->asset()->clip(), c);
    auto subs = ctx().fetch<ClipCollection>(Predicate::notNil("parent")).value();
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(subs.first()->parent()->title(), QStringLiteral("Main"));
    // The child is reached once by a fetch and once through its parent, and the lists compare
    // equal because both hold the same pointer.
    EXPECT_EQ(subs.first()->parent()->children(), subs);
}

// Edits to a relationship that is not loaded yet are kept in the order made
// (many of them, as in a bulk edit, too); loading it and saving both play them
// in that order, so the last edit of a member wins.
TEST_F(ObjectStoreTest, UnsavedMembershipEditsPlayInTheOrderMade)
{
    Clip* first = newClip("clip");
    QList<Tag*> made;
    // Two-digit numbers make the order by title the order of creation, from t00 to t39, so tags[i]
    // after the sorted fetch is the tag made i-th.
    for (int i = 0; i < 40; ++i)
        made << newTag(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')));
    first->addTag(made[0]);
    first->addTag(made[1]);
    save();
    // After reopening, the clip's tags are not loaded, and that is the state under test. Reading
    // them before the edits would load them and bypass the kept list of edits.
    open();

    Clip* clip = ctx().fetch<Clip>().value().first();
    const QList<Tag*> tags = ctx().fetch<Tag>({}, {SortDescriptor{"title", true}}).value();
    ASSERT_EQ(tags.size(), 40);
    // Tag 0 is already stored, so removing and then adding it must leave it in. Playing the
    // additions before the removals would lose it.
    clip->removeTag(tags[0]);
    clip->addTag(tags[0]);
    clip->removeTag(tags[1]);
    for (int i = 2; i < 40; ++i)
        clip->addTag(tags[i]);
    clip->removeTag(tags[3]);
    clip->addTag(tags[3]);
    // Tag 30 is added in the loop, then removed, added and removed again, with edits of another
    // tag in between. The last edit is a removal, so it must be missing.
    clip->removeTag(tags[30]);
    clip->removeTag(tags[5]);
    clip->addTag(tags[30]);
    clip->removeTag(tags[30]);

    // Tags 1, 5 and 30 end on a removal, which leaves 37 of the 40.
    QStringList expected;
    for (int i = 0; i < 40; ++i)
        if (i != 1 && i != 5 && i != 30)
            expected << QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // Reading the titles here loads the relationship and plays the edits over the stored members;
    // the save after it must arrive at the same set.
    EXPECT_EQ(sorted(clip->tagTitles()), expected) << "loaded after the edits";
    save();
    // Counting the join rows also catches a member stored twice, or a removed one left behind.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip_tags_Tag_clips"), expected.size());
    open();
    EXPECT_EQ(sorted(ctx().fetch<Clip>().value().first()->tagTitles()), expected) << "saved";
}

TEST_F(ObjectStoreTest, RelationshipPredicatesAgreeInSqlAndInMemory)
{
    Clip* tagged = newClip("tagged");
    Clip* filed = newClip("filed");
    Clip* withAsset = newClip("asset");
    Tag* used = newTag("used");
    Tag* unused = newTag("unused");
    ClipCollection* col = newCollection("C");
    tagged->addTag(used);
    col->addClip(filed);
    withAsset->setAsset(ctx().insert<ClipAsset>());
    // The unsaved round comes first, so the same objects are matched in memory and then, with
    // nothing pending after the save, in SQL.
    for (bool saved : {false, true}) {
        if (saved)
            save();
        const char* when = saved ? "saved" : "unsaved";
        // Each condition is met by exactly one object, so a predicate that matched too much or too
        // little would show in either round.
        EXPECT_EQ(ctx().fetch<Tag>(Predicate::countEquals("clips", 0)).value(), QList<Tag*>{unused}) << when;
        EXPECT_EQ(ctx().fetch<Clip>(Predicate::anyIn("clipCollections", {col})).value(), QList<Clip*>{filed}) << when;
        EXPECT_EQ(ctx().fetch<Clip>(Predicate::notNil("asset")).value(), QList<Clip*>{withAsset}) << when;
        EXPECT_EQ(ctx().fetch<ClipCollection>(Predicate::isNil("parent")).value(), QList<ClipCollection*>{col}) << when;
    }
}

TEST_F(ObjectStoreTest, DeletingFollowsTheDeleteRules)
{
    Clip* clip = newClip("x");
    Tag* tag = newTag("t");
    ClipCollection* parent = newCollection("P");
    ClipCollection* child = newCollection("C", parent);
    clip->addTag(tag);
    parent->addClip(clip);
    clip->setAsset(ctx().insert<ClipAsset>());
    save();

    ctx().deleteObject(clip);
    ctx().deleteObject(parent);
    // The rules take effect in memory as soon as the objects are deleted; the tag and the child
    // are changed before the save.
    EXPECT_TRUE(tag->clips().isEmpty());
    EXPECT_EQ(child->parent(), nullptr);
    save();
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM ClipAsset"), 0); // the asset goes with its clip
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip_tags_Tag_clips"), 0);
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip_clipCollections_ClipCollection_clips"), 0);
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Tag"), 1);
    // The child outlives its parent with the link cleared. It is the one collection left, so a
    // count of 1 shows both that it stayed and that its parent reference is null.
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM ClipCollection WHERE parent_id IS NULL"), 1);
}

TEST_F(ObjectStoreTest, MainContextMergesSavesOfBackgroundContexts)
{
    Clip* clip = newClip("before");
    Tag* tag = newTag("kept");
    Clip* doomed = newClip("doomed");
    save();
    // Reading the tags loads the empty relationship, so the later merge has to refresh something
    // already loaded and cannot count on a first read from disk.
    EXPECT_TRUE(clip->tags().isEmpty());
    int announcements = 0;
    QObject::connect(&ctx(), &os::Context::objectsDidChange, [&](const os::ChangeSet&) { ++announcements; });

    // IDs are handed to the background task instead of pointers, because an object belongs to its
    // own context and must be looked up anew in the other.
    const os::ObjectID clipID = clip->objectID(), tagID = tag->objectID(), doomedID = doomed->objectID();
    QThreadPool pool;
    controller->container().performBackgroundTask(pool, [&](os::Context& bg) {
        auto* c = static_cast<Clip*>(bg.existingObject(clipID));
        auto* t = static_cast<Tag*>(bg.existingObject(tagID));
        c->setTitle(QStringLiteral("after"));
        c->addTag(t);
        bg.deleteObject(bg.existingObject(doomedID));
        ASSERT_TRUE(bg.save().ok());
    }).waitForFinished();
    // The task has finished by now, but the main context learns of its save through the event
    // loop, so the events must run before the merged state can be checked.
    processEvents();

    // The merge may be announced in more than one step, so the number of signals is not fixed.
    EXPECT_GE(announcements, 1);
    EXPECT_EQ(clip->title(), QStringLiteral("after"));
    EXPECT_EQ(clip->tags(), QList<Tag*>{tag});
    // The pointer can still be asked after the row is gone; the object stays and reports itself as
    // deleted.
    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_EQ(ctx().fetch<Clip>().value(), QList<Clip*>{clip});
}

TEST_F(ObjectStoreTest, UnsavedLocalEditsWinOverMergedChanges)
{
    Clip* clip = newClip("title");
    save();
    // This edit is left unsaved, so the background save meets a pending local change to the note
    // and none to the title.
    clip->setNote(QStringLiteral("local note"));
    const os::ObjectID id = clip->objectID();
    QThreadPool pool;
    controller->container().performBackgroundTask(pool, [&](os::Context& bg) {
        auto* c = static_cast<Clip*>(bg.existingObject(id));
        c->setNote(QStringLiteral("remote note"));
        c->setTitle(QStringLiteral("remote title"));
        ASSERT_TRUE(bg.save().ok());
    }).waitForFinished();
    processEvents();
    // Merging goes attribute by attribute: the edited note keeps its local value while the
    // untouched title takes the saved one.
    EXPECT_EQ(clip->note(), QStringLiteral("local note"));
    EXPECT_EQ(clip->title(), QStringLiteral("remote title"));
}

TEST_F(ObjectStoreTest, AFailedSaveWritesNothingAndKeepsTheChanges)
{
    // Only the tag's table refuses writes. The clip's own insert could succeed, so finding no Clip
    // row below shows that the save is undone as a whole.
    failWritesTo("Tag");
    Clip* clip = newClip("x");
    clip->addTag(newTag("t"));
    const Status s = ctx().save();
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(ctx().hasChanges());
    // No permanent ID may be given out by a failed save, since it would point to a row that does
    // not exist.
    EXPECT_TRUE(clip->objectID().isTemporary());
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip"), 0);
    allowWritesTo("Tag");
    // The kept changes are enough for a second attempt; nothing is set again, and the clip, the
    // tag and the link between them are stored.
    save();
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM Clip_tags_Tag_clips"), 1);
}

TEST_F(ObjectStoreTest, RollbackDiscardsEveryUnsavedChange)
{
    Clip* kept = newClip("kept");
    save();
    kept->setTitle(QStringLiteral("changed"));
    Clip* added = newClip("added");
    // One call has to undo two different things: the changed title returns to its stored value,
    // and the inserted clip, which has no stored state, becomes a deleted object.
    ctx().rollback();
    EXPECT_FALSE(ctx().hasChanges());
    EXPECT_EQ(kept->title(), QStringLiteral("kept"));
    EXPECT_TRUE(added->isDeleted());
    EXPECT_EQ(ctx().fetch<Clip>().value(), QList<Clip*>{kept});
}

} // namespace

TEST_F(ObjectStoreTest, AReadSnapshotReadsOneStateOfTheStoreAndThenLetsGo)
{
    newTag("first");
    save();
    // The reader is a second context on the same store, so the saves below come from outside it.
    auto other = controller->container().newContext();
    const auto countTags = [&] { return other->count({"Tag", {}, {}, 0}).value(); };
    {
        // The guard lives until the closing brace; the inner block exists to end it before the
        // last count.
        const os::Context::ReadSnapshot snapshot(*other);
        EXPECT_EQ(countTags(), 1);
        newTag("second");
        save(); // a writer is not held up by the reader
        EXPECT_EQ(countTags(), 1) << "the snapshot is kept for the guard's life";
        // A nested guard must not begin a newer state: the count stays at 1 although two tags are
        // stored by then.
        const os::Context::ReadSnapshot inner(*other); // joins the open one
        EXPECT_EQ(countTags(), 1);
    }
    // With both guards gone the same context sees the second tag, so the old state was held by the
    // guard and not by the context.
    EXPECT_EQ(countTags(), 2);
    // The context saves as before once the guard is gone.
    other->insert<Tag>()->setTitle(QStringLiteral("third"));
    EXPECT_TRUE(other->save().ok());
}
