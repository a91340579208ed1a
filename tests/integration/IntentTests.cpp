// The intents' rules and texts over a real library in a temporary folder,
// with the search, imports and window replaced by recording stand-ins.
#include "integration/IntentCommand.h"
#include "integration/IntentService.h"
#include "integration/OpenRequest.h"
#include "platform/Events.h"
#include "ingest/InboxDoor.h"
#include "store/StoreFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QFutureInterface>
#include <QJsonArray>
#include <QPromise>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace kovi;
using namespace kovi::integration;

namespace {

// Runs an IntentService over a fresh library and answers its outside calls itself, so a test can
// set what comes back and read what was asked. Before a call a test fills in ranked or sets
// refuseImports or stallImports; afterwards it reads the askedQuery, linkAsked, imported,
// analysed, offered and fronted records. Intents that answer through a callback go through run,
// which pumps the event loop until the reply arrives. The tests cover search, collections, tags,
// saving, entities and, without the fixture, the command line's parsing and output.
class IntentTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the environment takes ctx() and the root folder from
        // it.
        StoreTest::SetUp();
        IntentEnvironment env{ctx(), root.path(), clock, openRequest};
        // Answers at once, inside the call, with the first entries of ranked up to the limit asked
        // for. A service that asks for too few candidates therefore gets too few, which the search
        // tests rely on.
        env.searchClips = [this](const QString& query, int limit, std::function<void(std::optional<QList<os::ObjectID>>)> done) {
            askedQuery = query;
            askedLimit = limit;
            done(ranked.mid(0, limit));
        };
        // With stallImports set, the service gets a future that stays unfinished until the test
        // ends it. Otherwise the import has already run by the time the future is returned.
        env.processInbox = [this] { return stallImports ? QList<QFuture<void>>{stalled.future()} : importInbox(); };
        // Keeps the callback and a started promise, so a test can choose how the import ends: call
        // linkSaved for a success, or give linkImport a result and finish it. Each call replaces
        // the promise of the call before.
        env.importLink = [this](const QUrl& url, std::function<void(const os::ObjectID&)> onSaved) {
            linkAsked = url;
            linkSaved = std::move(onSaved);
            linkImport = std::make_unique<QPromise<bool>>();
            linkImport->start();
            return linkImport->future();
        };
        env.analyzeNote = [this](const os::ObjectID& id) { analysed << id; };
        env.autoAddToSmartCollections = [this](const os::ObjectID& id) { offered << id; };
        env.bringMainWindowToFront = [this] { ++fronted; };
        // The environment is moved, so a callback has to be set before this line to reach the
        // service.
        service = std::make_unique<IntentService>(std::move(env));
    }

    void TearDown() override
    {
        // The service goes before the store it was built over. A test may have reset it already;
        // resetting an empty pointer does nothing.
        service.reset();
        StoreTest::TearDown();
    }

    // Stands in for the inbox: every file there becomes a clip of the id the
    // inbox gives it, except those named in refuse.
    QList<QFuture<void>> importInbox()
    {
        // The listing leaves out hidden files, as QDir::Hidden is not given. Imported files stay
        // in the folder, so a later pass meets them again and a later copy of the same name finds
        // it taken.
        const QDir inbox(root.file(QStringLiteral("inbox")));
        for (const QString& name : inbox.entryList(QDir::Files)) {
            // Counted before the refusal check, so imported is the number of files looked at,
            // refused ones included.
            ++imported;
            // The flag holds for the whole pass: files left over from earlier saves get a marker
            // too, not just the newest copy.
            if (refuseImports) {
                // As the inbox door does: the refusal is recorded beside the item.
                const QString marker = ingest::rejectedMarkerPath(inbox.filePath(name));
                QDir().mkpath(QFileInfo(marker).absolutePath());
                QFile record(marker);
                EXPECT_TRUE(record.open(QIODevice::WriteOnly));
                continue;
            }
            auto* c = ctx().insert<store::Clip>();
            // The id is computed from the file's path in the inbox, so whoever knows the path can
            // work out which clip belongs to it.
            c->setId(ingest::inboxItemID(inbox.filePath(name)));
            c->setKind(store::ClipKind::Image);
        }
        // The clips are saved before the finished future is handed back, so code that sees the
        // import as done also finds the clips in the store.
        EXPECT_TRUE(ctx().save().ok());
        return {QtFuture::makeReadyFuture()};
    }

    // Works for replies given inside start as well as for later ones: in the first case the loop
    // is not entered. After ten seconds the test is marked failed but goes on with an empty
    // result, so the checks after it may fail as well.
    IntentResult run(const std::function<void(IntentService::Reply)>& start)
    {
        std::optional<IntentResult> answer;
        start([&](const IntentResult& r) { answer = r; });
        // Files are copied on a worker: wait for its answer to come back.
        QElapsedTimer waited;
        // This is real time. The fixture's clock moves only when a test advances it and would not
        // end this wait.
        waited.start();
        while (!answer && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(answer.has_value()) << "the intent never answered";
        return answer.value_or(IntentResult{});
    }

    IntentResult addTags(const QList<QUuid>& clips, const QStringList& tags, bool replace)
    {
        return run([&](auto reply) { service->addTags(clips, tags, replace, reply); });
    }

    IntentResult search(const QString& query, std::optional<QString> collection = {},
                        std::optional<store::ClipKind> kind = {}, int limit = 10)
    {
        return run([&](auto reply) { service->searchClips(query, collection, kind, limit, reply); });
    }

    static QStringList titlesOf(const IntentResult& r)
    {
        QStringList out;
        for (const auto& e : r.entities)
            out << e.toObject().value("title").toString();
        return out;
    }

    // The kind is passed as raw text so that a test can store one that ClipKind does not name,
    // such as "gif", or none at all.
    store::Clip* clipOfKind(const QString& title, const std::optional<QString>& kind)
    {
        auto* c = newClip(title);
        c->setKind(kind);
        return c;
    }

    Events events;
    // Members are built in the order declared, so events has to stand above openRequest, which is
    // constructed from it.
    OpenRequest openRequest{events};
    std::unique_ptr<IntentService> service;
    QList<os::ObjectID> ranked;
    QString askedQuery;
    // Starts at -1, so a search that was not passed on cannot be taken for one with a limit of 0.
    int askedLimit = -1;
    int imported = 0;
    bool refuseImports = false;
    bool stallImports = false; // imports that do not end (Kovi stops meanwhile)
    QPromise<void> stalled;
    QUrl linkAsked;
    std::function<void(const os::ObjectID&)> linkSaved;
    std::unique_ptr<QPromise<bool>> linkImport;
    QList<os::ObjectID> analysed;
    QList<os::ObjectID> offered;
    int fronted = 0;
};

// --- Search ----------------------------------------------------------------

// Every match is asked for, so that those beyond the (clamped) limit are
// counted: `kovi search` says how many it left out.
TEST_F(IntentTest, SearchListsTheClampedLimitAndCountsTheMatchesBeyondIt)
{
    QList<store::Clip*> posters;
    // 55 is five more than the cap of 50, so even the largest listing leaves some matches out.
    for (int i = 0; i < 55; ++i)
        posters << newClip(QStringLiteral("poster %1").arg(i));
    save();
    for (auto* p : posters)
        ranked << p->objectID();
    struct Case {
        int limit;
        int listed;
        int more;
        bool atMost;
    };
    // The limit is clamped to 1 through 50, and more is 55 minus what is listed: 0 and -3 list 1
    // and leave 54, 10 leaves 45, 80 lists 50 and leaves 5. The flag is true once the limit
    // reaches 50, where a higher one would list nothing further.
    for (const Case& c : {Case{0, 1, 54, false}, Case{-3, 1, 54, false}, Case{10, 10, 45, false},
                          Case{50, 50, 5, true}, Case{80, 50, 5, true}}) {
        const IntentResult r = search(QStringLiteral("poster"), {}, {}, c.limit);
        EXPECT_EQ(r.entities.size(), c.listed) << "limit " << c.limit;
        EXPECT_EQ(r.more, c.more) << "limit " << c.limit;
        EXPECT_EQ(r.limitAtMost, c.atMost) << "limit " << c.limit;
        // The search callback cuts its list at the limit it is given. Had the service passed on
        // 10, it would see 10 matches and could not report the other 45.
        EXPECT_GE(askedLimit, 55) << "every match is ranked";
        EXPECT_EQ(askedQuery, QStringLiteral("poster"));
    }
    ranked = ranked.mid(0, 3);
    EXPECT_EQ(search(QStringLiteral("poster"), {}, {}, 3).more, 0) << "nothing cut, nothing said";
}

TEST_F(IntentTest, SearchFiltersTheRankedCandidatesByCollectionAndKind)
{
    auto* mainOnly = newClip("main only");
    auto* subOnly = newClip("sub only");
    auto* outside = newClip("outside");
    // A kind that is not known and a missing kind both count as images, which the Image case below
    // checks.
    auto* odd = clipOfKind("gif kind", QStringLiteral("gif"));
    auto* none = clipOfKind("no kind", std::nullopt);
    auto* video = clipOfKind("a video", QStringLiteral("video"));
    auto* main = newCollection("Branding");
    auto* sub = newCollection("Logos", main);
    main->addClip(mainOnly);
    sub->addClip(subOnly);
    save();
    // The ranking differs from the order the clips were made in: "sub only" stands before "main
    // only". The expected titles therefore show that filtering keeps the rank order.
    ranked = {outside->objectID(), subOnly->objectID(), mainOnly->objectID(), odd->objectID(), none->objectID(),
              video->objectID()};
    const QString mainID = main->objectID().uriString();
    const QString subID = sub->objectID().uriString();

    struct Case {
        std::optional<QString> collection;
        std::optional<store::ClipKind> kind;
        int limit;
        QStringList titles;
    };
    // Asking for Branding also yields the clip that is only in its child Logos, while asking for
    // Logos does not reach up to the parent. The last case lists 2 of 6, and its text says 2: the
    // sentence counts what is listed, not what matched.
    const QList<Case> cases{
        {{}, {}, 10, {"outside", "sub only", "main only", "gif kind", "no kind", "a video"}},
        {mainID, {}, 10, {"sub only", "main only"}},
        {subID, {}, 10, {"sub only"}},
        {{}, store::ClipKind::Image, 10, {"outside", "sub only", "main only", "gif kind", "no kind"}},
        {{}, store::ClipKind::Video, 10, {"a video"}},
        {{}, {}, 2, {"outside", "sub only"}},
    };
    for (const Case& c : cases) {
        const IntentResult r = search(QStringLiteral("q"), c.collection, c.kind, c.limit);
        EXPECT_EQ(titlesOf(r), c.titles) << c.collection.value_or("-").toStdString();
        EXPECT_EQ(r.dialog, QStringLiteral("Found %1 in Kovi.").arg(c.titles.size()));
    }
}

TEST_F(IntentTest, SearchFindsAMemberRankedBelowManyOthersAndQuotesTheQueryAsEntered)
{
    auto* member = newClip("member");
    auto* collection = newCollection("Moodboard");
    collection->addClip(member);
    QList<store::Clip*> others;
    for (int i = 0; i < 80; ++i)
        others << newClip(QStringLiteral("other %1").arg(i));
    save();
    for (auto* o : others)
        ranked << o->objectID();
    ranked << member->objectID(); // below every other match

    // The member is ranked 81st and the limit is 1. Cutting the ranking before filtering by
    // collection would find nothing, so the filter has to come first. The 80 others are no members
    // and do not add to more.
    const IntentResult r = search(QStringLiteral("zzqx"), collection->objectID().uriString(), {}, 1);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(titlesOf(r), QStringList{QStringLiteral("member")});
    EXPECT_EQ(r.more, 0) << "only members count";
    ranked.clear(); // the library search finds nothing for blanks
    // The two blanks appear between the quotation marks just as typed; the query is not trimmed
    // for the message.
    EXPECT_EQ(search(QStringLiteral("  ")).dialog, QStringLiteral("Nothing in Kovi matches \u201C  \u201D."));
}

// --- Strict collection identifiers --------------------------------------------

TEST_F(IntentTest, OnlyTheExactIdentifierOfALiveCollectionNamesIt)
{
    auto* collection = newCollection("Moodboard");
    auto* gone = newCollection("Gone");
    auto* clip = newClip("a clip");
    save();
    const QString id = collection->objectID().uriString();
    // The identifier is read while the collection still exists, since the object is deleted on the
    // next line.
    const QString goneID = gone->objectID().uriString();
    ctx().deleteObject(gone);
    save();
    QString upper = id;
    upper.replace(QStringLiteral("x-coredata"), QStringLiteral("X-COREDATA"));
    // Turns the ending /p and number into /t and the same number, so the text differs from the
    // real identifier by a single letter.
    QString temporary = id;
    temporary.replace(QRegularExpression(QStringLiteral("/p(\\d+)$")), QStringLiteral("/t\\1"));

    // Each entry breaks one thing: a query added at the end, the scheme in capitals, the altered
    // /t ending, an extra path step, the identifier of a clip, one of a deleted collection, and an
    // empty text. An identifier must match character for character and name a collection that is
    // still there.
    const QStringList refused{id + QStringLiteral("?x=1"), upper, temporary,
                              id.section('/', 0, 2) + QStringLiteral("/extra/ClipCollection/p1"),
                              clip->objectID().uriString(), goneID, QString()};
    for (const QString& ref : refused) {
        const IntentResult r = service->openCollection(ref);
        EXPECT_EQ(r.error, QStringLiteral("That collection no longer exists.")) << ref.toStdString();
        EXPECT_EQ(r.errorName, QStringLiteral("collectionNotFound"));
    }
    // A refusal has to come before any effect: the window is not raised and no request is left
    // pending. The accepted identifier afterwards does both, once.
    EXPECT_EQ(fronted, 0) << "nothing is posted for a refused collection";
    EXPECT_FALSE(openRequest.pendingCollectionID());

    EXPECT_TRUE(service->openCollection(id).ok());
    EXPECT_EQ(openRequest.pendingCollectionID(), id);
    EXPECT_EQ(fronted, 1);
}

// A person names a collection by its title or the short id the listing
// shows; a title two collections share is refused with both ids, and no
// answer a person reads carries an object URI.
TEST_F(IntentTest, CollectionsAreNamedByTitleOrShortID)
{
    auto* clip = newClip("a clip");
    auto* architecture = newCollection("Architecture");
    auto* work = newCollection("Work");
    auto* sharedTop = newCollection("Shared");
    auto* sharedInWork = newCollection("Shared", work);
    save();
    const QString shortTop = collectionEntity(*sharedTop).shortID;
    const QString shortInWork = collectionEntity(*sharedInWork).shortID;
    ASSERT_TRUE(shortTop.startsWith('c'));

    struct Case {
        QString reference;
        store::ClipCollection* expected; // null: refused
        QString error;
    };
    // Titles match without regard to case or outer blanks, while a short id picks one of two
    // collections of the same title. The message for "Shared" gives both ids and adds the parent
    // only for the nested one. "c999999" has the form of a short id but names nothing, so it gets
    // the same message as an unknown title.
    const Case cases[] = {
        {"Architecture", architecture, {}},
        {"  architecture ", architecture, {}},
        {shortInWork, sharedInWork, {}},
        {"Shared", nullptr,
         QStringLiteral("2 collections are called \u201CShared\u201D: %1, %2 (in Work). Name one by its id.")
             .arg(shortTop, shortInWork)},
        {"Nothing", nullptr, QStringLiteral("No collection is called \u201CNothing\u201D.")},
        {"c999999", nullptr, QStringLiteral("No collection is called \u201Cc999999\u201D.")},
    };
    for (const Case& c : cases) {
        const IntentResult added = service->addToCollection({*clip->id()}, c.reference);
        EXPECT_EQ(added.ok(), c.expected != nullptr) << c.reference.toStdString();
        if (c.expected)
            EXPECT_TRUE(c.expected->contains(clip)) << c.reference.toStdString();
        else
            EXPECT_EQ(added.error.value_or(QString()), c.error);
        // Opening takes the same references as adding does, so both have to accept and refuse
        // alike.
        EXPECT_EQ(service->openCollection(c.reference).ok(), c.expected != nullptr) << c.reference.toStdString();
    }

    // The second argument picks the form: false gives text for a person, with short ids, and true
    // gives JSON, which keeps the full identifier.
    const IntentOutput listing = intentOutput(service->listCollections(QString()), false);
    EXPECT_FALSE(listing.out.contains(QLatin1String("x-coredata"))) << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(collectionEntity(*architecture).shortID + QStringLiteral("\tArchitecture\t")));
    const IntentOutput json = intentOutput(service->listCollections(QStringLiteral("Architecture")), true);
    EXPECT_TRUE(json.out.contains(architecture->objectID().uriString())) << "programs still get the full id";
}

TEST_F(IntentTest, OpeningAnItemPostsItsIdEvenWhenItIsGone)
{
    // An item is not looked up before its id is posted, whereas openCollection refuses a
    // collection it cannot find. An id that belongs to no clip therefore still counts as a success
    // and raises the window.
    const QUuid missing = QUuid::createUuid();
    EXPECT_TRUE(service->openClip(missing).ok());
    EXPECT_EQ(openRequest.pendingClipID(), missing);
    EXPECT_EQ(fronted, 1);
}

// --- Add to collection -------------------------------------------------------

TEST_F(IntentTest, AddToCollectionCountsOnlyNewMembers)
{
    auto* a = newClip("a");
    auto* b = newClip("b");
    auto* c = newClip("c");
    auto* board = newCollection("Moodboard");
    auto* untitled = newCollection("x");
    // A collection without a title is called "Untitled" in the answer.
    untitled->setTitle(std::nullopt);
    board->addClip(a);
    board->addClip(b);
    save();
    const QString boardID = board->objectID().uriString();

    // Of the three clips, a and b are members already, so only c counts. Asking again for a and c
    // adds nothing, and the text then says so instead of "Added 0".
    EXPECT_EQ(service->addToCollection({*a->id(), *b->id(), *c->id()}, boardID).dialog,
              QStringLiteral("Added 1 to Moodboard."));
    EXPECT_TRUE(board->contains(c));
    EXPECT_EQ(service->addToCollection({*a->id(), *c->id()}, boardID).dialog, QStringLiteral("Already in Moodboard."));
    EXPECT_EQ(service->addToCollection({*a->id()}, untitled->objectID().uriString()).dialog,
              QStringLiteral("Added 1 to Untitled."));
    EXPECT_EQ(service->addToCollection({QUuid::createUuid()}, boardID).error,
              QStringLiteral("That item is no longer in your Kovi library."));
    EXPECT_EQ(service->addToCollection({}, QStringLiteral("nope")).errorName, QStringLiteral("collectionNotFound"))
        << "the collection is checked before the items";
}

// --- Add tags ----------------------------------------------------------------

TEST_F(IntentTest, AddTagsChecksTheTagsBeforeTheItems)
{
    // Both tags are empty once trimmed, and the item does not exist either. The error is about the
    // tags, which shows that they are checked first; with a usable tag the same kind of item gives
    // the other error.
    const IntentResult r = addTags({QUuid::createUuid()}, {QStringLiteral("  "), QStringLiteral("\n")}, false);
    EXPECT_EQ(r.error, QStringLiteral("There was nothing to change."));
    EXPECT_EQ(addTags({QUuid::createUuid()}, {QStringLiteral("new")}, false).error,
              QStringLiteral("That item is no longer in your Kovi library."));
}

TEST_F(IntentTest, AddTagsTakesAtMostFiftyTagsOfAHundredBytesAndWorksOffTheGuiThread)
{
    auto* clip = newClip("a");
    save();
    QStringList many;
    // 51 tags are one over the limit; the third case takes the first 50 of them and is accepted.
    for (int i = 0; i < 51; ++i)
        many << QStringLiteral("tag %1").arg(i);
    // The limit is in bytes, not characters: U+00E9 takes two bytes in UTF-8, so 50 of them make
    // exactly 100, and one more "x" makes 101. One tag that is too long refuses the whole request,
    // the good tag "ok" included.
    const QString longest = QString(50, QChar(0xE9)); // 100 bytes in UTF-8
    struct Case {
        QStringList tags;
        QString errorName;
    } const cases[] = {
        {many, QStringLiteral("invalidRequest")},
        {{QStringLiteral("ok"), longest + QLatin1Char('x')}, QStringLiteral("invalidRequest")},
        {many.mid(0, 50), QString()},
        {{longest}, QString()},
    };
    // The cases run in order on the same clip and each replaces its tags. The 50 tags of the third
    // case are gone after the fourth, which leaves the single long tag for the check below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags.size());
        const IntentResult r = addTags({*clip->id()}, c.tags, true);
        EXPECT_EQ(r.errorName, c.errorName) << r.error.value_or(QString()).toStdString();
    }
    EXPECT_EQ(clip->tagTitles(), QStringList{longest}) << "a refused request changes nothing";

    // The request through perform, as the command line and the bus send it:
    // answered later, once the worker's save reached the main context.
    std::optional<IntentResult> answer;
    QJsonObject args{{"items", QJsonArray{clip->id()->toString(QUuid::WithoutBraces)}}, {"tags", QJsonArray{"swiss"}}};
    // Called directly rather than through run, because run would hide whether the answer came
    // inside the call or later. The next check needs to see that difference.
    service->perform({QStringLiteral("addTags"), args}, [&](const IntentResult& r) { answer = r; });
    EXPECT_FALSE(answer.has_value()) << "tagged on the GUI thread";
    QElapsedTimer waited;
    waited.start();
    while (!answer && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->dialog, QStringLiteral("Tagged 1 item."));
    const QStringList titles = clip->tagTitles();
    // Compared as sets, so the order of the tags does not matter. The request has no "replace"
    // argument, and the long tag from before is still there: the default is to add.
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()), (QSet<QString>{longest, QStringLiteral("swiss")}));
}

TEST_F(IntentTest, AddTagsCountsTheItemsFoundAndCreatesUnknownTags)
{
    auto* a = newClip("a");
    save();
    // One id is known and one is not. The unknown one is skipped without an error and only the
    // found item is counted; if none is found, the request fails, as the earlier test shows.
    const IntentResult one = addTags({*a->id(), QUuid::createUuid()}, {QStringLiteral(" typography ")}, false);
    EXPECT_EQ(one.dialog, QStringLiteral("Tagged 1 item."));
    EXPECT_EQ(a->tagTitles(), QStringList{QStringLiteral("typography")});
    // An item whose tags changed is offered to the smart collections, once.
    EXPECT_EQ(offered, QList<os::ObjectID>{a->objectID()});

    auto* b = newClip("b");
    auto* c = newClip("c");
    save();
    addTags({*b->id(), *c->id()}, {QStringLiteral("typography")}, false);
    // That save's notices have all reached the main context before counting.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // Cleared after the pending events have run, so that offers from the tagging just done are not
    // counted against the next call.
    offered.clear();
    QSignalSpy saves(&ctx(), &os::Context::objectsDidChange);
    // The answer counts the items found, not those changed: it says 3 although all three carry the
    // tag already, and neither a change notice nor an offer follows.
    EXPECT_EQ(addTags({*a->id(), *b->id(), *c->id()}, {QStringLiteral("typography")}, false).dialog,
              QStringLiteral("Tagged 3 items."));
    EXPECT_EQ(saves.count(), 0) << "items that already carry the tags are not saved";
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(IntentTest, ReplacingTagsKeepsColourTagsAndSavesEachItemOnce)
{
    auto* clip = newClip("a");
    for (const char* t : {"red", "poster", "grid"})
        clip->addTag(newTag(QString::fromLatin1(t)));
    save();
    QSignalSpy saves(&ctx(), &os::Context::objectsDidChange);
    // Starting from red, poster and grid, replacing with grid and swiss drops poster, keeps grid
    // and adds swiss. Red stays although it was not asked for, because it is a colour tag.
    EXPECT_EQ(addTags({*clip->id()}, {QStringLiteral("grid"), QStringLiteral("swiss")}, true).dialog,
              QStringLiteral("Tagged 1 item."));
    QStringList titles = clip->tagTitles();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"grid", "red", "swiss"}));
    // Dropping and adding tags must reach the store as one save. Two notices here would mean that
    // others could see the item with its tags half replaced.
    EXPECT_EQ(saves.count(), 1);
}

// --- Save intents --------------------------------------------------------------

TEST_F(IntentTest, InboxExtensionsKeepLettersAndDigitsOnly)
{
    struct Case {
        const char* name;
        const char* typeSuffix;
        const char* ext;
    };
    // The name's own suffix wins, in lower case and stripped of other characters: "Photo.JPG"
    // gives jpg although the type says jpeg, and "we-bp" gives webp. The type's suffix is used
    // when the name has none, and png when that is empty too. A suffix that strips to nothing, as
    // in "a.-_-", goes straight to png and not to the type's gif.
    for (const Case& c : {Case{"Photo.JPG", "jpeg", "jpg"}, Case{"scan", "png", "png"}, Case{"scan", "", "png"},
                          Case{"a.we-bp", "", "webp"}, Case{"a.-_-", "gif", "png"}, Case{"clip.MP4", "", "mp4"}})
        EXPECT_EQ(IntentService::inboxExtension(c.name, c.typeSuffix), QString::fromLatin1(c.ext)) << c.name;
}

TEST_F(IntentTest, SaveFilesReportsTheClipsReallySaved)
{
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    const QString a = root.write(QStringLiteral("a.png"), png);
    const QString b = root.write(QStringLiteral("Photo.PNG"), png);
    const QString text = root.write(QStringLiteral("notes.txt"), "plain words");
    const QString missing = root.file(QStringLiteral("missing.png"));

    // Two of the four paths can be saved. The missing file and the text file are passed over
    // without failing the others, and the count in the answer leaves them out.
    const IntentResult two = run([&](auto reply) { service->saveFiles({a, missing, b, text}, reply); });
    EXPECT_EQ(two.dialog, QStringLiteral("Saved 2 items to Kovi."));
    // Hidden files are listed too, so that a partial copy would be found even if its name began
    // with a dot.
    const QStringList inbox = QDir(root.file("inbox")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(inbox.filter(QStringLiteral(".part")), QStringList{}) << "no partial file is left behind";
    // Each copy keeps its file's own name, which the clip takes as its title.
    EXPECT_EQ(QDir(root.file("inbox")).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Photo.png"), QStringLiteral("a.png")}));

    // The first a.png is still in the inbox, because the import used here does not remove files.
    // The second copy of the same file therefore gets the name "a 2.png" and does not overwrite
    // the first.
    EXPECT_EQ(run([&](auto reply) { service->saveFiles({a}, reply); }).dialog, QStringLiteral("Saved to Kovi."));
    EXPECT_TRUE(QFileInfo::exists(root.file("inbox/a 2.png"))) << "a name still in the inbox is not taken again";

    // The inbox holds three files by now, so a needless import pass would raise the count by three
    // and show up below.
    const int before = imported;
    const IntentResult nothing = run([&](auto reply) { service->saveFiles({missing, text}, reply); });
    EXPECT_FALSE(nothing.ok()) << "a save that saved nothing is a failure";
    EXPECT_EQ(nothing.error.value_or(QString()), QStringLiteral("Nothing could be saved."));
    EXPECT_EQ(imported, before) << "nothing written, no inbox processing";

    refuseImports = true;
    // Taken before the refused save, so it lists just the three older files.
    const QStringList held = QDir(root.file("inbox")).entryList(QDir::Files);
    EXPECT_EQ(run([&](auto reply) { service->saveFiles({a}, reply); }).error.value_or(QString()),
              QStringLiteral("Nothing could be saved."))
        << "a file written but not imported is not reported as saved";
    EXPECT_EQ(QDir(root.file("inbox")).entryList(QDir::Files), held) << "the refused copy is removed";
    // The pass refuses all four files and records each refusal. The service takes away its own new
    // copy and that copy's record, which leaves three records for the three older files; it must
    // not touch those of others.
    EXPECT_EQ(QDir(root.file("inbox/.rejected")).entryList(QDir::Files).size(), held.size()) << "and its refusal record";
}

// A library on a full disk: the answer says so instead of only that nothing
// was saved. Needs a small file system of its own (mounting one needs root).
TEST_F(IntentTest, ASaveOntoAFullDiskSaysTheDiskIsFull)
{
    const QString full = root.file(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    // Limits the new file system to 256 KiB. Without the right to mount, the test is skipped here,
    // before there is anything to unmount.
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    // The file begins as a real image, so it is not refused for its type, and the added 1 MiB of
    // zeros is four times what the small disk holds. It is written to the ordinary folder, as only
    // the copy should run out of room.
    const QString large = root.write(QStringLiteral("large.png"), png + QByteArray(1 << 20, '\0'));
    {
        // A second service gets the small disk as its library folder, so its inbox lies there,
        // while the fixture's own service stays on the normal one. The block ends its life before
        // the unmount below.
        IntentEnvironment env{ctx(), full, clock, openRequest};
        env.processInbox = [this] { return importInbox(); };
        IntentService onFullDisk(std::move(env));
        const IntentResult r = run([&](auto reply) { onFullDisk.saveFiles({large}, reply); });
        EXPECT_EQ(r.error.value_or(QString()), QStringLiteral("Nothing could be saved: the disk is full."));
    }
    // MNT_DETACH takes the mount out of the folder tree at once, even if something still has it
    // open, so that the temporary folder can be removed afterwards.
    EXPECT_EQ(::umount2(QFile::encodeName(full).constData(), MNT_DETACH), 0);
}

// Kovi stopping while a save waits for its imports still answers, and truly:
// the copies stay in the inbox for the next start.
TEST_F(IntentTest, ASaveCutShortByKoviStoppingIsAnswered)
{
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    const QString a = root.write(QStringLiteral("a.png"), png);
    stallImports = true;
    stalled.start();
    std::optional<IntentResult> answer;
    // Not called through run, which would wait ten seconds for an answer that cannot come while
    // the import is stalled.
    service->saveFiles({a}, [&](const IntentResult& r) { answer = r; });
    QElapsedTimer waited;
    waited.start();
    // The copy is made on a worker, so the test waits until the file shows up in the inbox.
    // Stopping earlier would test a save without a finished copy, not one that waits for its
    // import.
    while (QDir(root.file("inbox")).entryList(QDir::Files).isEmpty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more turn of the event loop lets the service handle messages already queued by the
    // worker before the test checks that there is still no answer.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.has_value());
    // No events are processed between this line and the check, so the answer has to be given while
    // the service is being destroyed. An answer posted for later would not be seen.
    service.reset();
    ASSERT_TRUE(answer.has_value()) << "no answer: the command would say Kovi did not accept the request";
    EXPECT_FALSE(answer->ok());
    EXPECT_EQ(answer->error.value_or(QString()),
              QStringLiteral("Kovi stopped before the files were imported; they will be imported when Kovi starts again."));
    EXPECT_EQ(QDir(root.file("inbox")).entryList(QDir::Files).size(), 1) << "the copy waits for the next start";
    // Ends the import only after the service is gone, so the answer checked above cannot have come
    // from it.
    stalled.finish();
}

// Only regular files are read: a FIFO (which would block until a writer
// comes), a link (whose target may be any file) and a folder are refused
// without being opened for reading on the GUI thread.
TEST_F(IntentTest, SaveFilesTakesOnlyRegularFiles)
{
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
    // The link below points to this file, which is an acceptable image itself. All three refused
    // paths end in .png as well, so only the kind of file can be the reason for the refusal.
    const QString real = root.write(QStringLiteral("real.png"), png);
    const QString fifo = root.file(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = root.file(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(real, link));
    const QString folder = root.file(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {fifo, link, folder}) {
        const IntentResult r = run([&](auto reply) { service->saveFiles({path}, reply); });
        EXPECT_EQ(r.error.value_or(QString()), QStringLiteral("Nothing could be saved.")) << path.toStdString();
    }
    // Looks for hidden files too: a refused path must not leave even a partial copy behind.
    EXPECT_EQ(QDir(root.file("inbox")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(imported, 0);
}

TEST_F(IntentTest, SaveLinkWaitsForTheImportUpToTwentySeconds)
{
    std::optional<IntentResult> answer;
    auto start = [&] {
        answer.reset();
        service->saveLink(QStringLiteral("https://example.com/a"), [&](const IntentResult& r) { answer = r; });
    };

    start();
    EXPECT_EQ(linkAsked, QUrl("https://example.com/a"));
    clock.advance(5000);
    EXPECT_FALSE(answer);
    // The callback alone settles the request: the promise is still unfinished here, and the id
    // passed is an empty one.
    linkSaved(os::ObjectID());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dialog, QStringLiteral("Link saved to Kovi."));

    start();
    // One millisecond short of twenty seconds there is still no answer; the next millisecond
    // brings it. The time is that of the fixture's clock, so the test does not really wait.
    clock.advance(19'999);
    EXPECT_FALSE(answer);
    clock.advance(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dialog, QStringLiteral("Saving link to Kovi in the background\u2026"));
    linkSaved(os::ObjectID()); // the import goes on; nothing is answered twice

    start();
    // The import ends with false and without calling linkSaved. The end of a future is reported
    // through the event loop, hence the few turns below before the answer is checked.
    linkImport->addResult(false);
    linkImport->finish();
    for (int i = 0; i < 10 && !answer; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok()) << "a failed import is not reported as going on";

    answer.reset();
    // Refused inside the call, without any events being processed: only the link's form is looked
    // at, and ftp is not accepted.
    service->saveLink(QStringLiteral("ftp://example.com"), [&](const IntentResult& r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->errorName, QStringLiteral("invalidRequest"));

    // A link over 4096 bytes is refused as at every other door, with why.
    answer.reset();
    // Cleared because the earlier calls filled it in; if it is still empty at the end, the import
    // was not asked for.
    linkAsked = QUrl();
    service->saveLink(QStringLiteral("https://example.com/") + QString(100'000, u'a'),
                      [&](const IntentResult& r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->errorName, QStringLiteral("invalidRequest"));
    EXPECT_EQ(answer->error.value_or(QString()), QStringLiteral("The link is longer than 4096 bytes, the longest Kovi saves."));
    EXPECT_TRUE(linkAsked.isEmpty());
}

TEST_F(IntentTest, SaveNoteTitlesAndAnalysis)
{
    struct Case {
        QString text;
        std::optional<QString> title;
        std::optional<QString> storedTitle;
        bool analysed;
    };
    // A blank title is stored as none, but one with text keeps its outer blanks. Line breaks
    // inside a title become a space and those at its end are dropped, so "Shop\nlist\r\n" is
    // stored as "Shop list". An empty note is saved like the others but is not sent for analysis.
    const QList<Case> cases{
        {QStringLiteral("Buy paper"), QStringLiteral("   "), std::nullopt, true},
        {QStringLiteral("Buy paper"), QStringLiteral("  Shop  "), QStringLiteral("  Shop  "), true},
        {QStringLiteral("Buy paper"), QStringLiteral("Shop\nlist\r\n"), QStringLiteral("Shop list"), true},
        {QString(), std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        analysed.clear();
        const IntentResult r = run([&](auto reply) { service->saveNote(c.text, c.title, reply); });
        EXPECT_EQ(r.dialog, QStringLiteral("Note saved to Kovi."));
        // Takes the newest clip by creation time, which is the note just saved.
        auto notes = ctx().fetch<store::Clip>({}, {os::SortDescriptor{QStringLiteral("createdAt"), false}}, 1);
        ASSERT_TRUE(notes.ok() && !notes.value().isEmpty());
        store::Clip* note = notes.value().first();
        EXPECT_EQ(note->kind(), QStringLiteral("note"));
        EXPECT_EQ(note->note().value_or(QString()), c.text);
        EXPECT_EQ(note->title(), c.storedTitle);
        EXPECT_EQ(analysed.size(), c.analysed ? 1 : 0);
        // Gives the next note a later creation time. With equal times the fetch above could return
        // the note of the case before.
        clock.advance(1000);
    }
}

// --- Entities -------------------------------------------------------------------

TEST_F(IntentTest, ItemEntitiesFollowTheTitleTagAndCollectionRules)
{
    // A title that is set but blank still keeps the AI title from being used, so this clip is
    // called by its kind, "Image". Only the next clip, which has no title at all, takes its AI
    // title, trimmed.
    auto* blank = newClip("  ");
    blank->setAiTitle(QStringLiteral("Sunset"));
    auto* ai = newClip();
    ai->setAiTitle(QStringLiteral(" Sunset "));
    auto* tagged = clipOfKind("tagged", QStringLiteral("gif"));
    for (const char* t : {"red", "poster", "grid", "swiss", "type", "bold"})
        tagged->addTag(newTag(QString::fromLatin1(t)));
    // Created out of order, so that the expected list shows sorting by title without regard to
    // case: both spellings of alpha come before beta.
    for (const char* t : {"beta", "Alpha", "alpha"})
        newCollection(QString::fromLatin1(t))->addClip(tagged);
    // An empty summary is treated as none, which the entity check below confirms.
    tagged->setSummary(QString());
    save();

    EXPECT_EQ(clipEntity(*blank).title, QStringLiteral("Image"));
    EXPECT_EQ(clipEntity(*ai).title, QStringLiteral("Sunset"));
    const ClipEntity e = clipEntity(*tagged);
    EXPECT_EQ(e.kind, store::ClipKind::Image);
    EXPECT_EQ(e.tags, (QStringList{"red", "poster", "grid", "swiss", "type", "bold"})) << "colour tags too";
    EXPECT_EQ(e.colorTags, QStringList{"red"});
    EXPECT_EQ(e.toJson().value("colorTags").toArray(), QJsonArray{"red"});
    // The subtitle shows the kind and at most three tags, and colour tags are left out: red is
    // passed over, poster, grid and swiss are shown, type and bold are dropped. The tags field
    // still holds all six.
    EXPECT_EQ(e.subtitle(), QStringLiteral("Image \u00B7 poster \u00B7 grid \u00B7 swiss"));
    EXPECT_EQ(e.collections, (QStringList{"Alpha", "alpha", "beta"}));
    EXPECT_FALSE(e.summary);
    EXPECT_EQ(e.symbolName(), QStringLiteral("photo"));
}

TEST_F(IntentTest, CollectionEntitiesCountItemsAndListTheTree)
{
    auto* branding = newCollection("Branding");
    auto* logos = newCollection("Logos", branding);
    auto* other = newCollection("Other");
    // Puts Other in front of Branding although it was made last, so the listing has to follow the
    // sort index.
    other->setSortIndex(-1);
    // An icon name of this form has no symbol of its own in an entity, which then falls back to
    // "folder".
    other->setIconName(QStringLiteral("brand.instagram"));
    QList<store::Clip*> clips;
    for (int i = 0; i < 4; ++i)
        clips << newClip(QStringLiteral("c%1").arg(i));
    for (int i = 0; i < 3; ++i)
        branding->addClip(clips[i]);
    // This clip is in both Branding and its child. Branding holds three clips, Logos two, and the
    // count for Branding is 4 and not 5: a parent includes its children's items, each counted
    // once.
    logos->addClip(clips[2]);
    logos->addClip(clips[3]);
    save();

    EXPECT_EQ(collectionEntity(*branding).itemCount, 4);
    EXPECT_EQ(collectionEntity(*logos).itemCount, 2);
    EXPECT_EQ(collectionEntity(*logos).subtitle(), QStringLiteral("in Branding \u00B7 2 items"));
    EXPECT_EQ(collectionEntity(*other).symbolName(), QStringLiteral("folder"));
    other->addClip(clips[0]);
    save();
    EXPECT_EQ(collectionEntity(*other).subtitle(), QStringLiteral("1 item"));

    // A filter of blanks lists everything, with a child following its parent. A filter with text
    // matches part of a title in any case, so "LOG" finds Logos.
    const IntentResult listed = service->listCollections(QStringLiteral("  "));
    EXPECT_EQ(titlesOf(listed), (QStringList{"Other", "Branding", "Logos"}));
    EXPECT_EQ(titlesOf(service->listCollections(QStringLiteral("LOG"))), QStringList{"Logos"});
}

// --- Calls and the command line ---------------------------------------------------

TEST_F(IntentTest, CallsWithMalformedArgumentsAreRefused)
{
    // In turn: a text where a list belongs, a kind that cannot be asked for, a number sent as
    // text, an item that is not text, and an intent that does not exist. "gif" is refused here
    // although a stored clip of that kind reads as an image: requests are held to the known kinds.
    const QList<IntentCall> calls{
        {QStringLiteral("saveFiles"), QJsonObject{{"files", "a.png"}}},
        {QStringLiteral("search"), QJsonObject{{"query", "x"}, {"kind", "gif"}}},
        {QStringLiteral("search"), QJsonObject{{"query", "x"}, {"limit", "5"}}},
        {QStringLiteral("addTags"), QJsonObject{{"items", QJsonArray{1}}, {"tags", QJsonArray{"a"}}}},
        {QStringLiteral("deleteEverything"), QJsonObject{}},
    };
    for (const IntentCall& call : calls) {
        const IntentResult r = run([&](auto reply) { service->perform(call, reply); });
        EXPECT_EQ(r.errorName, QStringLiteral("invalidRequest")) << call.toJson().toStdString();
    }
}

TEST(IntentCommand, VerbsBecomeCalls)
{
    struct Case {
        QStringList args;
        QByteArray call;
    };
    // The bytes can be compared because QJsonObject keeps its keys sorted, so "arguments" comes
    // before "intent". Relative paths are joined to the working directory, absolute ones stay as
    // they are, and loose words become one text with single spaces. An option that was not given
    // is absent from the call, not filled in with a default.
    const QList<Case> cases{
        {{"save", "a.png", "/x/b.mp4"}, R"({"arguments":{"files":["/cwd/a.png","/x/b.mp4"]},"intent":"saveFiles"})"},
        {{"save-note", "--title", "T", "buy", "paper"},
         R"({"arguments":{"text":"buy paper","title":"T"},"intent":"saveNote"})"},
        {{"search", "--limit", "3", "--kind", "video", "red", "poster"},
         R"({"arguments":{"kind":"video","limit":3,"query":"red poster"},"intent":"search"})"},
        {{"add-tags", "--replace", "--tag", "a", "--tag", "b", "ID1"},
         R"({"arguments":{"items":["ID1"],"replace":true,"tags":["a","b"]},"intent":"addTags"})"},
        {{"add-to-collection", "C", "I1", "I2"},
         R"({"arguments":{"collection":"C","items":["I1","I2"]},"intent":"addToCollection"})"},
        {{"capture", "window"}, R"({"arguments":{"kind":"window"},"intent":"capture"})"},
        {{"save-clipboard"}, R"({"arguments":{},"intent":"saveClipboard"})"},
    };
    for (const Case& c : cases) {
        const auto cmd = parseIntentCommand(c.args, QStringLiteral("/cwd"));
        ASSERT_TRUE(cmd) << c.args.join(' ').toStdString();
        EXPECT_TRUE(cmd->error.isEmpty()) << cmd->error.toStdString();
        EXPECT_EQ(cmd->call.toJson(), c.call);
    }
    // No value at all means that the arguments are not an intent command and another part may
    // handle them. A known verb used wrongly, as in the list below, does give a command, but one
    // with its error set.
    EXPECT_FALSE(parseIntentCommand({"kovi://clip?id=1"}, "/"));
    EXPECT_FALSE(parseIntentCommand({"add", "a.png"}, "/")) << "the file import keeps its verb";
    for (const QStringList& bad : {QStringList{"search"}, QStringList{"search", "--limit", "x", "q"},
                                   QStringList{"save-link"}, QStringList{"search", "--bogus", "q"},
                                   QStringList{"capture"}, QStringList{"capture", "area", "window"},
                                   QStringList{"save-clipboard", "x"}})
        EXPECT_FALSE(parseIntentCommand(bad, "/")->error.isEmpty()) << bad.join(' ').toStdString();
    EXPECT_TRUE(parseIntentCommand({"search", "x", "--json"}, "/")->json);
}

TEST(IntentCommand, AnswersBecomeOutputAndStatus)
{
    // The text form is the sentence on the first line, then one line for each entity with id,
    // title and subtitle separated by tabs.
    const auto ok = intentOutput(IntentResult::say("Found 1 in Kovi.", QJsonArray{QJsonObject{
                                                                           {"id", "ID"}, {"title", "T"}, {"subtitle", "Image"}}}),
                                 false);
    EXPECT_EQ(ok.out, QStringLiteral("Found 1 in Kovi.\nID\tT\tImage\n"));
    EXPECT_EQ(ok.status, 0);
    // A failure goes to the error output with status 1 and leaves the normal output empty, so a
    // script does not read the message as a result.
    const auto failed = intentOutput(IntentResult::fail(KoviIntentError::collectionNotFound), false);
    EXPECT_EQ(failed.err, QStringLiteral("That collection no longer exists.\n"));
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_EQ(failed.status, 1);
    const auto json = intentOutput(IntentResult::say("x", QJsonArray{QJsonObject{{"id", "ID"}}}), true);
    EXPECT_TRUE(json.out.trimmed().startsWith('['));
    // The error's name has to survive the way through JSON and back, as callers tell errors apart
    // by it.
    const auto back = IntentResult::fromJson(IntentResult::fail(KoviIntentError::nothingToDo).toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->errorName, QStringLiteral("nothingToDo"));

    // A search cut at its limit says so on stderr, the listing unchanged.
    IntentResult cut = IntentResult::say("Found 1 in Kovi.", QJsonArray{QJsonObject{{"id", "ID"}, {"title", "T"}}});
    cut.more = 7;
    const auto cutBack = IntentResult::fromJson(cut.toJson());
    ASSERT_TRUE(cutBack);
    EXPECT_EQ(cutBack->more, 7);
    const auto cutOut = intentOutput(*cutBack, false);
    // The entity has no subtitle, but its tab is still written, so each line keeps three columns.
    EXPECT_EQ(cutOut.out, QStringLiteral("Found 1 in Kovi.\nID\tT\t\n"));
    EXPECT_EQ(cutOut.err, QStringLiteral("\u2026 and 7 more (--limit N)\n"));
    EXPECT_EQ(cutOut.status, 0);
    // At the cap, advice to raise the limit would be of no use, so the hint names the 50 instead.
    // It goes to the error output in JSON mode too, where it cannot spoil the JSON.
    cut.limitAtMost = true;
    EXPECT_EQ(intentOutput(cut, true).err, QStringLiteral("\u2026 and 7 more (50 at most are listed)\n"));
    // An answer with a negative count, or with a count sent as text, is refused as a whole and not
    // read as 0.
    EXPECT_FALSE(IntentResult::fromJson(R"({"dialog":"","entities":[],"more":-2})"));
    EXPECT_FALSE(IntentResult::fromJson(R"({"dialog":"","entities":[],"more":"7"})"));
    EXPECT_TRUE(intentUsageText().contains(QStringLiteral("--limit N lists the N best items (10 unless given, 50 at most)")));
}

// The desktop file's actions: the five that ask in Kovi's window, then the
// capture doors, each an intent command the running Kovi answers.
TEST(AppShortcuts, TheDesktopFileOffersTheShortcutsAndTheCaptureDoorsInOrder)
{
    QFile file(QStringLiteral(KOVI_SOURCE_DIR "/src/app/kovi.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList names;
    QStringList shortcuts;
    QStringList calls;
    QString actions;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Actions=")))
            actions = line.mid(8);
        // The entry's own Name line comes before the first action, while the list is still empty,
        // and is skipped. Later ones fill in the name of the action section opened last.
        if (line.startsWith(QLatin1String("Name=")) && !names.isEmpty())
            names.last() = line.mid(5);
        // Each section adds an empty name at once, so an action without a Name line shows up as an
        // empty entry in the comparison.
        if (line.startsWith(QLatin1String("[Desktop Action ")))
            names << QString();
        if (line.startsWith(QLatin1String("Exec=kovi ")) && !names.isEmpty()) {
            // Ten characters are cut, the length of "Exec=kovi " with its blank. The rest is split
            // at blanks, with no regard to quotation marks, and must parse as the real command
            // line would.
            const auto cmd = parseIntentCommand(line.mid(10).split(QLatin1Char(' ')), QStringLiteral("/"));
            ASSERT_TRUE(cmd && cmd->error.isEmpty()) << line.toStdString();
            if (cmd->call.intent == QLatin1String("showShortcut"))
                shortcuts << cmd->call.arguments.value("shortcut").toString();
            else
                calls << QString::fromUtf8(cmd->call.toJson());
        }
    }
    EXPECT_EQ(names, (QStringList{"Save Images or Videos", "Save Link", "Save Note", "Search Kovi", "Open Collection",
                                  "Capture Area", "Capture Fullscreen", "Capture Window", "Save Clipboard"}));
    // The Actions line may end in a semicolon, so empty parts are dropped before counting. Only
    // the number is compared with the sections found, not the names.
    EXPECT_EQ(actions.split(';', Qt::SkipEmptyParts).size(), names.size()) << "every action is listed";
    // The shortcuts in the file must be the same as those the program knows, in the same order, so
    // a new one has to be added in both places.
    EXPECT_EQ(shortcuts, shortcutIntents());
    EXPECT_EQ(calls, (QStringList{R"({"arguments":{"kind":"area"},"intent":"capture"})",
                                  R"({"arguments":{"kind":"fullscreen"},"intent":"capture"})",
                                  R"({"arguments":{"kind":"window"},"intent":"capture"})",
                                  R"({"arguments":{},"intent":"saveClipboard"})"}));
    EXPECT_FALSE(parseIntentCommand({"add-tags", "--ask"}, "/")->error.isEmpty());
}

} // namespace
