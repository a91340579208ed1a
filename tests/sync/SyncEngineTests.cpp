// Two or three libraries syncing through one folder target: the conflict
// rule, convergence after concurrent edits, interrupted uploads, snapshots
// for new machines, pruning and the target's mark.
#include "SyncEngineFixture.h"
#include "sync/ChangeLog.h"
#include "sync/ConflictRule.h"
#include "sync/HybridClock.h"
#include "platform/Defaults.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"
#include "sync/SyncInstall.h"
#include "sync/FileDigest.h"
#include "sync/SyncLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

using namespace kovi;
using namespace kovi::sync;
using namespace kovi::sync::test;
using store::Clip;
using store::ClipAsset;
using store::ClipCollection;
using store::Tag;

namespace {

// Looks in the main context, so it finds remote rows only once a round has delivered them. A
// failed fetch and no match both give null, and of several clips with one title the first is
// returned; the tests give each clip in a library its own title.
Clip* clipTitled(Machine& m, const QString& title)
{
    auto found = m.ctx().fetch<Clip>(os::Predicate::equals(QStringLiteral("title"), title));
    return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
}

// Only inserts the clip into the main context: the caller saves, so several clips, tags and
// collections can go into one save. Each call makes a fresh id, so two clips of the same title
// stay two rows.
Clip* newClip(Machine& m, const QString& title)
{
    auto* c = m.ctx().insert<Clip>();
    c->setId(QUuid::createUuid());
    c->setKind(store::ClipKind::Image);
    c->setTitle(title);
    return c;
}

// Gives the tag nothing but a title. Two machines that each make a tag "blue" therefore end with
// two rows, which the convergence test counts on.
Tag* newTag(Machine& m, const QString& title)
{
    auto* t = m.ctx().insert<Tag>();
    t->setTitle(title);
    return t;
}

// The assertion sits in a helper, so a failed save is recorded and leaves only this function; the
// test that called it goes on.
void save(Machine& m) { ASSERT_TRUE(m.ctx().save().ok()); }

} // namespace

// Checks the rule alone, without a store or a target: the clock decides first and the machine id
// breaks a tie. The deleted flag has no weight of its own, so a deletion and an edit are compared
// like two edits.
TEST(ConflictRule, TheLaterVersionOfARowWins)
{
    const RecordVersion editA{100, QStringLiteral("A"), false};
    struct Case {
        const char* what;
        std::optional<RecordVersion> local;
        RecordVersion incoming;
        bool incomingWins;
    };
    // Several pairs appear from both sides, since each machine decides for itself and both must
    // pick the same winner. With 100/A against 100/B, the machine holding A takes B and the
    // machine holding B refuses A. An equal version does not win, so applying the same change
    // twice alters nothing.
    const Case cases[] = {
        {"a row not seen before", std::nullopt, editA, true},
        {"concurrent edits: the later one", editA, {101, QStringLiteral("B"), false}, true},
        {"concurrent edits: the earlier one loses", RecordVersion{101, QStringLiteral("B"), false}, editA, false},
        {"the same clock: the larger machine id", editA, {100, QStringLiteral("B"), false}, true},
        {"the same clock: the smaller machine id", RecordVersion{100, QStringLiteral("B"), false}, editA, false},
        {"the same version again", editA, editA, false},
        {"edit after a deletion brings the row back", RecordVersion{100, QStringLiteral("A"), true}, {150, QStringLiteral("B"), false}, true},
        {"edit before a deletion stays deleted", RecordVersion{150, QStringLiteral("A"), true}, {100, QStringLiteral("B"), false}, false},
        {"deletion after an edit removes the row", editA, {150, QStringLiteral("B"), true}, true},
        {"deletion before an edit is ignored", RecordVersion{150, QStringLiteral("A"), false}, {100, QStringLiteral("B"), true}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(incomingWins(c.local, c.incoming), c.incomingWins) << c.what;
}

// Builds one library with each kind of relation the model offers here (asset, tag, collection),
// brings a second machine level with it, then lets both edit the same rows before either hears of
// the other.
TEST_F(SyncEngineTest, TwoLibrariesConvergeAfterConcurrentEdits)
{
    auto a = machine();
    Clip* shared1 = newClip(*a, QStringLiteral("one"));
    Clip* shared2 = newClip(*a, QStringLiteral("two"));
    Clip* shared3 = newClip(*a, QStringLiteral("three"));
    auto* asset = a->ctx().insert<ClipAsset>();
    asset->setImageData(QByteArray(5000, 'p'));
    shared2->setAsset(asset);
    Tag* red = newTag(*a, QStringLiteral("red"));
    shared1->addTag(red);
    auto* board = a->ctx().insert<ClipCollection>();
    board->setTitle(QStringLiteral("Moodboard"));
    board->addClip(shared1);
    board->addClip(shared3);
    save(*a);
    round(*a);

    // machine() runs the new engine's first round before it returns, so b already holds everything
    // a sent and needs no round() of its own here.
    auto b = machine();
    ASSERT_EQ(count(*b, QStringLiteral("Clip")), 3);
    EXPECT_EQ(contents(*a), contents(*b));
    Clip* atB = clipTitled(*b, QStringLiteral("two"));
    ASSERT_TRUE(atB && atB->asset());
    EXPECT_EQ(atB->asset()->imageData().value_or(QByteArray()), QByteArray(5000, 'p'));

    // Concurrent: both retitle "one" (B later), A edits "two" before B
    // deletes it, B edits "three" after A deleted it, both make a tag "blue".
    clipTitled(*a, QStringLiteral("one"))->setNote(QStringLiteral("from A"));
    clipTitled(*a, QStringLiteral("two"))->setNote(QStringLiteral("edited at A"));
    a->ctx().deleteObject(clipTitled(*a, QStringLiteral("three")));
    clipTitled(*a, QStringLiteral("one"))->addTag(newTag(*a, QStringLiteral("blue")));
    save(*a);
    // Puts every change of B 1000 ms after those of A, so the clock decides each pair and not the
    // machine id. For "two", the deletion at t+1000 beats the edit at t; for "three", the edit at
    // t+1000 beats the deletion at t.
    clock.advance(1000);
    clipTitled(*b, QStringLiteral("one"))->setNote(QStringLiteral("from B"));
    b->ctx().deleteObject(clipTitled(*b, QStringLiteral("two")));
    clipTitled(*b, QStringLiteral("three"))->setNote(QStringLiteral("kept by B"));
    clipTitled(*b, QStringLiteral("one"))->addTag(newTag(*b, QStringLiteral("blue")));
    save(*b);

    // Three rounds are the least that level both sides: a sends its changes, b takes them in and
    // sends its own, and a then takes in b's. Without the last one, a would still hold its own
    // view of the conflicts.
    round(*a);
    round(*b);
    round(*a);

    EXPECT_EQ(contents(*a), contents(*b));
    Clip* one = clipTitled(*a, QStringLiteral("one"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->note().value_or(QString()), QStringLiteral("from B"));
    EXPECT_EQ(clipTitled(*a, QStringLiteral("two")), nullptr) << "the later deletion wins";
    Clip* three = clipTitled(*a, QStringLiteral("three"));
    ASSERT_TRUE(three) << "an edit after the deletion brings the clip back";
    EXPECT_EQ(three->note().value_or(QString()), QStringLiteral("kept by B"));
    // Both "blue" tags survive for the sweep to merge; "red" stays on "one".
    EXPECT_EQ(count(*a, QStringLiteral("Tag")), 3);
    EXPECT_EQ(one->tags().size(), 3);
    EXPECT_EQ(count(*a, QStringLiteral("ClipAsset")), 0) << "the asset went with its clip";
    // The fixture counts the engine's remoteChangesApplied signal. b had sent nothing before the
    // concurrent edits, so the count can rise only with the round that brought them.
    EXPECT_GE(a->remoteApplied, 1);
}

TEST_F(SyncEngineTest, RemoteChangesReachTheMainContextThroughTheStore)
{
    auto a = machine();
    auto b = machine();
    newClip(*a, QStringLiteral("hello"));
    save(*a);
    round(*a);
    int announced = 0;
    // Connected after a has sent and before b's round, so the count holds just what b's import
    // announces: one inserted clip.
    QObject::connect(&b->ctx(), &os::Context::objectsDidChange,
                     [&](const os::ChangeSet& changes) { announced += int(changes.inserted.size()); });
    round(*b);
    EXPECT_EQ(announced, 1);
    EXPECT_NE(clipTitled(*b, QStringLiteral("hello")), nullptr);

    // An edit arrives at an object the main context already holds.
    Clip* atB = clipTitled(*b, QStringLiteral("hello"));
    clock.advance(10);
    clipTitled(*a, QStringLiteral("hello"))->setNote(QStringLiteral("later"));
    save(*a);
    round(*a);
    round(*b);
    // Read through the pointer fetched before the round, with no new fetch. This shows that the
    // import refreshes the object already held by the main context, as a view showing it would
    // need.
    EXPECT_EQ(atB->note().value_or(QString()), QStringLiteral("later"));
}

TEST_F(SyncEngineTest, AnUploadCutShortIsSentAgainAndItsLeftoversIgnored)
{
    auto a = machine();
    auto b = machine();
    newClip(*a, QStringLiteral("first"));
    save(*a);
    // Fails one write of a .changeset file and leaves half its bytes under a hidden temporary
    // name; the counter then reaches zero, so the next attempt goes through. Writes of other files
    // are not affected.
    a->target->failWrites = 1;
    round(*a);
    ASSERT_FALSE(a->events.isEmpty());
    // A reference into the list of events, so all checks on it come before a's next round, which
    // appends to that list and may move its storage.
    const SyncEvent& failed = a->events.last();
    EXPECT_EQ(failed.type, SyncEvent::Type::exportChanges);
    ASSERT_TRUE(failed.endDate.has_value());
    EXPECT_FALSE(failed.succeeded);
    EXPECT_TRUE(failed.error.has_value());

    round(*b); // sees only the left-over temporary file
    EXPECT_EQ(clipTitled(*b, QStringLiteral("first")), nullptr);

    round(*a); // sends again
    round(*b);
    EXPECT_NE(clipTitled(*b, QStringLiteral("first")), nullptr);
    EXPECT_EQ(contents(*a), contents(*b));
    // The left-over file begins with a dot, so entryList() needs QDir::Hidden to show it. It is
    // expected to be there still: the second upload and b's rounds work beside it without touching
    // it.
    const QStringList logs = QDir(shared.file(layout::logFolder(a->engine->deviceId()))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(logs.contains(QStringLiteral(".kovi-tmp-killed-000000000001.changeset")));
}

// A log cut short or damaged on the target is refused as damaged; SQLite's
// own reader never returned from some of them (a lone table header).
TEST_F(SyncEngineTest, DamagedChangeLogsAreRefusedWithoutHanging)
{
    auto a = machine();
    newClip(*a, QStringLiteral("one"))->setNote(QStringLiteral("a note"));
    save(*a);
    auto db = a->store->openConnection();
    ASSERT_TRUE(db.ok());
    SyncSchema schema(store::clipModel());
    // Takes the changeset straight from a's store, without the target. The test runs no round
    // after the save, so the clip is still waiting to be sent when pendingBatch() is called.
    ChangeLog log(*db.value(), schema, a->store->identifier());
    auto batch = log.pendingBatch(1 << 20);
    ASSERT_TRUE(batch.ok());
    const QByteArray whole = batch.value().changeset;
    // Makes sure there is something to cut. An empty changeset is accepted, as the last check
    // shows, so an empty batch would make the cut cases below meaningless.
    ASSERT_GT(whole.size(), 40);

    auto b = machine();
    auto target = b->store->openConnection();
    ASSERT_TRUE(target.ok());
    os::Connection& c = *target.value();
    ChangeLog applier(c, schema, b->store->identifier());
    // Each attempt gets a fresh HybridClock and its own transaction, which is rolled back whether
    // the changeset was taken or refused. No case sees rows or clock values left by the one before
    // it.
    auto apply = [&](const QByteArray& changeset) {
        HybridClock hybrid(clock);
        os::ChangeSet changes;
        EXPECT_TRUE(c.begin().ok());
        const Status s = applier.apply(changeset, hybrid, changes);
        c.rollback();
        return s.ok();
    };
    // Lengths are given because some of these bytes are zero, where a QByteArray made without a
    // length would stop. In the third case 14 is 8 bytes plus the 6 letters of "Record"; it leaves
    // out the literal's own closing zero, which would otherwise end the name.
    const QByteArray damaged[] = {
        QByteArray("T"),
        QByteArray("T\x01", 2),
        QByteArray("T\x06\x01\x01\x00\x00\x00\x00Record", 14), // no end to the table name
        QByteArray("\x12\x00\x05", 3),                              // a record before any table
        whole.left(whole.size() - 1),
        whole.left(whole.size() / 2),
        whole + QByteArray("\x12", 1),
    };
    for (const QByteArray& changeset : damaged)
        EXPECT_FALSE(apply(changeset)) << changeset.toHex().toStdString();
    // The undamaged changeset passes through the same lambda, so the refusals above come from the
    // damage and not from the way the changes are applied. An empty changeset is no damage: there
    // is just nothing to do.
    EXPECT_TRUE(apply(whole));
    EXPECT_TRUE(apply(QByteArray()));
}

// A snapshot whose record keys do not read back as stored (a blob, text
// that is not UTF-8) is refused; reading it started over and over.
TEST_F(SyncEngineTest, ASnapshotWhoseKeysDoNotReadBackIsRefused)
{
    SyncSchema schema(store::clipModel());
    // The keys are SQL expressions, put into the statement as text and not bound, so that SQLite
    // stores a real blob or a real text with an invalid byte. A bound QString could produce
    // neither.
    for (const char* key : {"X'41'", "CAST(X'FF' AS TEXT)"}) {
        kovi::test::TempRoot folder;
        os::Connection snapshot;
        ASSERT_TRUE(snapshot.open(folder.file(QStringLiteral("snapshot.sqlite"))).ok());
        ASSERT_TRUE(SyncSchema::createTables(snapshot).ok());
        ASSERT_TRUE(snapshot.exec(QStringLiteral("INSERT INTO SyncRecord (\"table\", key, clock, device, deleted, pending) VALUES ('Tag', 'a', 1, 'B', 0, 0), "
                                                 "('Tag', %1, 1, 'B', 0, 0)").arg(QLatin1String(key))).ok());
        ChangeLog log(snapshot, schema, QString());
        int batches = 0;
        // The callback is a brake: its 100th call returns an error, so a reader that starts over
        // and over still comes to an end. That error makes the status fail too, so only the check
        // that batches stayed below 100 tells a true refusal from the brake.
        const Status s = log.forEachBatch(1 << 20, [&](const ChangeLog::Batch&) -> Status {
            return ++batches < 100 ? Status() : Error{QStringLiteral("Test"), 1, QStringLiteral("read for good")};
        });
        EXPECT_FALSE(s.ok()) << key;
        EXPECT_LT(batches, 100) << key;
    }
}

// Each round after a save writes one log here, so "real" is in log 1 and "conflicted" in log 2.
// Renaming log 2 leaves its contents on the target under a name that is not a log's, with a gap
// where it was.
TEST_F(SyncEngineTest, ConflictCopiesOfFolderSyncToolsAreNotApplied)
{
    auto a = machine();
    auto b = machine();
    newClip(*a, QStringLiteral("real"));
    save(*a);
    round(*a);
    // A copy a folder-sync tool made of a log, holding another change.
    const QString logs = shared.file(layout::logFolder(a->engine->deviceId()));
    newClip(*a, QStringLiteral("conflicted"));
    save(*a);
    round(*a);
    QFile::rename(logs + QStringLiteral("/000000000002.changeset"), logs + QStringLiteral("/000000000002.sync-conflict-20260101-1.changeset"));
    // b meets log 1 and the copy. It must apply the first, pass over the second and not count log
    // 2 as done, or the rename back below would bring it nothing.
    round(*b);
    EXPECT_NE(clipTitled(*b, QStringLiteral("real")), nullptr);
    EXPECT_EQ(clipTitled(*b, QStringLiteral("conflicted")), nullptr);
    // The missing log is not a deletion: once it is back, it is applied.
    QFile::rename(logs + QStringLiteral("/000000000002.sync-conflict-20260101-1.changeset"), logs + QStringLiteral("/000000000002.changeset"));
    round(*b);
    EXPECT_NE(clipTitled(*b, QStringLiteral("conflicted")), nullptr);
}

// Shows both halves of pruning: a removes logs only after b's state says it has applied them, and
// a machine that comes later gets the same library although those logs are gone.
TEST_F(SyncEngineTest, ANewLibraryStartsFromTheSnapshotOnceLogsArePruned)
{
    auto [a, b] = machinesWithSnapshots();
    newClip(*b, QStringLiteral("from b"));
    save(*b);
    round(*b);
    round(*a);
    round(*a); // b's state now shows it applied a's logs: a prunes them
    const QString aLogs = shared.file(layout::logFolder(a->engine->deviceId()));
    // The precondition for the rest: with log 1 gone, c cannot build the library from logs alone
    // and has to begin with a snapshot.
    EXPECT_FALSE(QFile::exists(aLogs + QStringLiteral("/000000000001.changeset")));

    auto c = machine();
    round(*c);
    // Three clips from a and one from b. The second comparison shows that c also agrees with b,
    // whose clip reached the target in b's own log.
    EXPECT_EQ(count(*c, QStringLiteral("Clip")), 4);
    EXPECT_EQ(contents(*a), contents(*c));
    EXPECT_EQ(contents(*b), contents(*c));
}

TEST_F(SyncEngineTest, ATargetWithoutItsMarkIsRefused)
{
    // Laid down before the first machine exists, because a machine that finds an empty folder sets
    // it up as a target. A folder with a device's log but without the mark is neither empty nor a
    // known target.
    QDir().mkpath(shared.file(QStringLiteral("devices/SOMEONE/log")));
    QFile f(shared.file(QStringLiteral("devices/SOMEONE/log/000000000001.changeset")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto a = machine();
    newClip(*a, QStringLiteral("private"));
    save(*a);
    round(*a);
    ASSERT_FALSE(a->events.isEmpty());
    // The refusal shows as a failed setup event; start() itself succeeds, which the fixture
    // checks. The two checks after it make sure that a neither sent its library there nor added
    // the mark on its own.
    EXPECT_EQ(a->events.last().type, SyncEvent::Type::setup);
    EXPECT_FALSE(a->events.last().succeeded);
    EXPECT_FALSE(QDir(shared.file(layout::logFolder(a->engine->deviceId()))).exists());
    EXPECT_FALSE(QFile::exists(shared.file(layout::kFormatFile)));
}

TEST_F(SyncEngineTest, RowsSavedBeforeSyncWasOnAreSent)
{
    kovi::test::TempRoot elsewhere;
    // Put together by hand, because machine() would start an engine at once. The clip, the tag and
    // the link between them are thus saved while no engine exists for this store, and start() has
    // to find them afterwards.
    auto a = std::make_unique<Machine>();
    a->store = std::move(os::PersistentStore::open(store::clipModel(), a->root.file(QStringLiteral("ClipModel.sqlite")),
                                                    {clock, *storeDefaults})
                              .value());
    Clip* early = newClip(*a, QStringLiteral("before sync"));
    Tag* tag = newTag(*a, QStringLiteral("old"));
    early->addTag(tag);
    save(*a);
    start(*a);
    auto b = machine();
    EXPECT_EQ(contents(*a), contents(*b));
    EXPECT_EQ(clipTitled(*b, QStringLiteral("before sync"))->tags().size(), 1);
}

// Goes through the hooks the way a running program would, with the two defaults as the only
// switches. The engine pointer stays empty without a target, holds an engine that syncs when both
// are set, and holds one that does not sync when only the target is set.
TEST_F(SyncEngineTest, TheStoreMirrorsWhenSyncIsOnAndATargetIsSet)
{
    auto defaults = Defaults::inMemory();
    kovi::test::TempRoot library;
    std::unique_ptr<SyncEngine> engine;
    store::StoreHooks hooks;
    installSyncHooks(hooks, *defaults, clock, engine);
    // Opens the same library folder anew each time, like a restart, so every call takes the
    // defaults as they stand at that moment. The hooks fill the engine pointer of the test while
    // the controller is created.
    auto open = [&] {
        auto created = store::PersistenceController::create({library.path(), {}, {}}, *defaults, clock, hooks);
        EXPECT_TRUE(created.ok());
        return std::move(created.value());
    };
    auto syncAndSettle = [&] {
        QFuture<void> f = engine->syncNow();
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
    };
    auto peer = machine();

    // Sync on without a target: no mirroring, nothing recorded.
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    EXPECT_FALSE(open()->cloudKitActive());
    EXPECT_FALSE(engine);

    defaults->setValue(QStringLiteral("syncTarget"), QUrl::fromLocalFile(shared.path()).toString());
    {
        auto controller = open();
        EXPECT_TRUE(controller->cloudKitActive());
        ASSERT_TRUE(engine && engine->isSyncing());
        QList<SyncEvent> events;
        // Connected before the event loop runs again, so the events of the round begun while
        // opening, which are posted to this thread, are still caught. That is why the setup is
        // among the four events expected below.
        QObject::connect(engine.get(), &SyncEngine::syncEvent, [&](const SyncEvent& e) { events << e; });
        auto* clip = controller->mainContext().insert<Clip>();
        clip->setId(QUuid::createUuid());
        clip->setTitle(QStringLiteral("mirrored"));
        ASSERT_TRUE(controller->mainContext().save().ok());
        syncAndSettle();
        // The setup and the export of the saved clip, each started and ended.
        ASSERT_EQ(events.size(), 4);
        EXPECT_EQ(events[1].type, SyncEvent::Type::setup);
        EXPECT_TRUE(events[1].succeeded);
        EXPECT_EQ(events[3].type, SyncEvent::Type::exportChanges);
        EXPECT_TRUE(events[3].succeeded);
        // Start and end of one piece of work share an identifier, and only the end has an endDate.
        // With the setup at 0 and 1 and the export at 2 and 3, the odd positions carry the
        // results.
        EXPECT_EQ(events[2].identifier, events[3].identifier);
        EXPECT_FALSE(events[2].endDate.has_value());
        EXPECT_TRUE(QFile::exists(shared.file(layout::kFormatFile)));
        // The engine works on the controller's store, so it has to go before the controller does
        // at the end of this block. The later blocks keep the same order.
        engine.reset();
    }
    round(*peer);
    ASSERT_TRUE(clipTitled(*peer, QStringLiteral("mirrored")));

    // Sync off with the target kept: no mirroring, but an edit is recorded…
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), false);
    {
        auto offline = open();
        EXPECT_FALSE(offline->cloudKitActive());
        ASSERT_TRUE(engine);
        EXPECT_FALSE(engine->isSyncing());
        // Makes the offline edit later than the version the peer already holds, so it will win
        // there once it is sent.
        clock.advance(1000);
        auto found = offline->mainContext().fetch<Clip>(os::Predicate::equals(QStringLiteral("title"), QStringLiteral("mirrored")));
        ASSERT_TRUE(found.ok() && found.value().size() == 1);
        found.value().first()->setNote(QStringLiteral("edited while sync was off"));
        ASSERT_TRUE(offline->mainContext().save().ok());
        engine.reset();
    }
    round(*peer);
    // The edit must not have left this library: the peer's copy still has no note after a round,
    // although the target is set and reachable.
    EXPECT_FALSE(clipTitled(*peer, QStringLiteral("mirrored"))->note().has_value());

    // …and sent once sync is on again.
    defaults->setValue(QStringLiteral("iCloudSyncEnabled"), true);
    {
        auto controller = open();
        ASSERT_TRUE(engine && engine->isSyncing());
        syncAndSettle();
        engine.reset();
    }
    round(*peer);
    EXPECT_EQ(clipTitled(*peer, QStringLiteral("mirrored"))->note().value_or(QString()), QStringLiteral("edited while sync was off"));
}

TEST_F(SyncEngineTest, ALibraryMovedToAnotherTargetSendsEverythingAgain)
{
    auto a = machine();
    newClip(*a, QStringLiteral("kept"));
    save(*a);
    round(*a);
    kovi::test::TempRoot second;
    makeTarget = folderTargetAt(second.path());
    // Ends the old engine first. start() builds the new engine before it assigns the pointer, so
    // without this line two engines would exist for the same store for a moment.
    a->engine.reset();
    start(*a);
    // makeTarget still points at the second folder, so b sees nothing of the first. It can hold
    // "kept" only if a sent it again, though a had already sent that row once.
    auto b = machine();
    EXPECT_NE(clipTitled(*b, QStringLiteral("kept")), nullptr);
    EXPECT_EQ(contents(*a), contents(*b));
}

TEST_F(SyncEngineTest, ATargetThatWentAwayIsNeverMadeAgainAndBothMachinesCatchUpWhenItIsBack)
{
    auto a = machine();
    auto b = machine();
    newClip(*a, QStringLiteral("before"));
    save(*a);
    round(*a);
    round(*b);

    // Renamed away, as an unplugged disk or an unmounted share looks; a
    // restarts meanwhile, and both go on editing.
    kovi::test::TempRoot elsewhere;
    const QString away = elsewhere.file(QStringLiteral("away"));
    // From here to the rename back, the path does not exist. A worker that creates missing folders
    // when it writes would quietly start a second target there, which is what the check on
    // shared.path() rules out.
    ASSERT_TRUE(QDir().rename(shared.path(), away));
    a->engine.reset();
    // Starting without the target must succeed as well; the absence is reported by the round, as a
    // setup event. start() connects the new engine to the same list, so events.last() still means
    // a's latest event after a restart.
    start(*a);
    newClip(*a, QStringLiteral("while away on a"));
    save(*a);
    round(*a);
    newClip(*b, QStringLiteral("while away on b"));
    save(*b);
    round(*b);
    EXPECT_FALSE(QFileInfo::exists(shared.path())) << "the target was made again";
    for (Machine* m : {a.get(), b.get()}) {
        ASSERT_FALSE(m->events.isEmpty());
        const SyncEvent& last = m->events.last();
        EXPECT_EQ(last.type, SyncEvent::Type::setup);
        EXPECT_FALSE(last.succeeded);
        EXPECT_TRUE(last.error.value_or(QString()).startsWith(QStringLiteral("Sync target not found at ") + shared.path()))
            << last.error.value_or(QString()).toStdString();
    }

    // An empty folder in its place (a mount point without its share) is not the target either.
    ASSERT_TRUE(QDir().mkpath(shared.path()));
    round(*a);
    round(*b);
    EXPECT_TRUE(QDir(shared.path()).isEmpty());
    EXPECT_FALSE(a->events.last().succeeded);
    // rmdir() removes only an empty folder, and the path must be free for the rename that follows.
    ASSERT_TRUE(QDir().rmdir(shared.path()));

    ASSERT_TRUE(QDir().rename(away, shared.path()));
    round(*a);
    round(*b);
    round(*a);
    // One clip from before and one from each machine made while the target was away: neither
    // side's offline edit is lost.
    EXPECT_EQ(count(*a, QStringLiteral("Clip")), 3);
    EXPECT_EQ(contents(*a), contents(*b));
    EXPECT_TRUE(a->events.last().succeeded);
    EXPECT_TRUE(b->events.last().succeeded);
}

TEST_F(SyncEngineTest, OnlyTheTargetChosenInSettingsIsTakenOnInPlaceOfALostOne)
{
    auto a = machine();
    newClip(*a, QStringLiteral("kept"));
    save(*a);
    round(*a);
    // Made while the first target still exists, so b has a target of its own to wait for. Its
    // settings are copied when its engine starts, which is why the choice made further down does
    // not reach it.
    auto b = machine();

    // The target is lost for good; another machine's empty target appears at the path.
    ASSERT_TRUE(QDir(shared.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(shared.path()));
    platform::FolderSyncTarget fresh(shared.path());
    // Marks the empty folder as a target and returns its id, without any machine taking part. To a
    // it is now a proper target, only not the one it knows.
    auto id = setUpSyncTarget(fresh);
    ASSERT_TRUE(id.ok());
    round(*a);
    EXPECT_FALSE(a->events.last().succeeded) << "a target this machine does not know is not its target";
    EXPECT_FALSE(QDir(shared.file(layout::kDevices)).exists());

    // The person chooses it in Settings: a sends everything to it, and a new machine gets it all.
    settings.chosenTargetId = id.value();
    a->engine.reset();
    start(*a);
    EXPECT_TRUE(a->events.last().succeeded);
    auto c = machine();
    EXPECT_NE(clipTitled(*c, QStringLiteral("kept")), nullptr);
    EXPECT_EQ(contents(*a), contents(*c));
    // b, not told, still waits for its own target.
    round(*b);
    EXPECT_FALSE(b->events.last().succeeded);
}

TEST_F(SyncEngineTest, ANewMachineJoinsPastADamagedSnapshot)
{
    auto [a, b] = machinesWithSnapshots();
    round(*a); // b has applied a's logs: a prunes them, its snapshot holds them
    ASSERT_FALSE(QFile::exists(shared.file(layout::logFile(a->engine->deviceId(), 1))));

    // From now on a snapshot is not due for long; a's only one is damaged.
    settings.logsPerSnapshot = 100;
    // One day, 86,400,000 ms, and 100 logs: neither is reached in this test. A new snapshot can
    // therefore come only from a finding the old one damaged, not from the usual schedule.
    settings.snapshotIntervalMs = 24ll * 3600 * 1000;
    a->engine.reset();
    start(*a);
    const QStringList own = QDir(shared.file(layout::kSnapshots))
                                .entryList({QStringLiteral("*-") + a->engine->deviceId() + QStringLiteral(".sqlite")});
    ASSERT_EQ(own.size(), 1);
    {
        QFile snapshot(shared.file(layout::kSnapshots + QLatin1Char('/') + own.first()));
        ASSERT_TRUE(snapshot.open(QIODevice::ReadWrite));
        const qint64 size = snapshot.size();
        // Overwrites the second half and keeps the length, so the size alone gives nothing away.
        // Taking size - size / 2 bytes also fits an odd size: of 4097 bytes, the last 2049 are
        // replaced.
        ASSERT_TRUE(snapshot.seek(size / 2));
        snapshot.write(QByteArray(int(size - size / 2), '\xa5'));
    }

    // a's next round that sends or prunes reads it back and writes a new one.
    newClip(*a, QStringLiteral("later"));
    save(*a);
    round(*a);
    round(*b);
    round(*a);
    auto c = machine();
    round(*c);
    // The three clips from the start are in pruned logs, so c can have them only from a snapshot
    // written after the damage; "later" is the fourth.
    EXPECT_EQ(count(*c, QStringLiteral("Clip")), 4);
    EXPECT_EQ(contents(*a), contents(*c));
}

TEST_F(SyncEngineTest, AChangeTooLargeForALogStaysHereAndTheOthersStillGo)
{
    // 64 << 10 is 65,536 bytes, which is 65,536 / 1,048,576 = 0.0625 MiB, the figure the error
    // message is checked for below.
    settings.maxLogFileBytes = 64 << 10;
    auto a = machine();
    auto b = machine();
    // The last number added may run past the length asked for, so the text is cut to it. It holds
    // only digits and lower-case letters, one byte each in UTF-8, so its length is also its size
    // in bytes.
    auto note = [](int bytes) {
        QString text;
        for (int i = 0; text.size() < bytes; ++i)
            text += QString::number(i * 7919, 36);
        return text.left(bytes);
    };
    // Ten clips of 20 kB each: more than one log holds, so they are split.
    for (int i = 0; i < 10; ++i)
        newClip(*a, QStringLiteral("medium %1").arg(i))->setNote(note(20 << 10));
    save(*a);
    Clip* huge = newClip(*a, QStringLiteral("huge"));
    // 102,400 bytes in a single field are more than the 65,536 a log may hold, so splitting by
    // rows cannot help. It is saved before "after" to show that a change that cannot go does not
    // hold up those behind it.
    huge->setNote(note(100 << 10));
    save(*a);
    newClip(*a, QStringLiteral("after"));
    save(*a);
    round(*a);

    // Searches from the end for the latest finished export; events without an endDate only
    // announce a start. The export counts as failed even though the other clips went out.
    const auto exported = std::find_if(a->events.crbegin(), a->events.crend(), [](const SyncEvent& e) {
        return e.type == SyncEvent::Type::exportChanges && e.endDate;
    });
    ASSERT_NE(exported, a->events.crend());
    EXPECT_FALSE(exported->succeeded);
    EXPECT_TRUE(exported->error.value_or(QString()).contains(QStringLiteral("larger than the 0.0625 MiB a change log may hold")))
        << exported->error.value_or(QString()).toStdString();
    const QFileInfoList logs = QDir(shared.file(layout::logFolder(a->engine->deviceId()))).entryInfoList(QDir::Files);
    // Three notes of 20,480 bytes make 61,440 and fit into a log of 65,536; a fourth would make
    // 81,920. Ten clips thus need at least 3 + 3 + 3 + 1, four logs.
    EXPECT_GE(logs.size(), 4);
    for (const QFileInfo& log : logs)
        EXPECT_LE(log.size(), settings.maxLogFileBytes) << log.fileName().toStdString();

    round(*b);
    // Ten medium clips and "after"; the huge one is missing at b but still present at a, where the
    // shorter note below lets it go out.
    EXPECT_EQ(count(*b, QStringLiteral("Clip")), 11);
    EXPECT_EQ(clipTitled(*b, QStringLiteral("huge")), nullptr);
    EXPECT_NE(clipTitled(*b, QStringLiteral("after")), nullptr);
    // Made smaller, it goes.
    clipTitled(*a, QStringLiteral("huge"))->setNote(note(100));
    save(*a);
    round(*a);
    round(*b);
    EXPECT_NE(clipTitled(*b, QStringLiteral("huge")), nullptr);
}

// Both machines change the same row, b always 1000 ms later. If the later row simply replaced the
// earlier, a's fields would be lost in each case; the expected values hold only when versions are
// compared field by field.
TEST_F(SyncEngineTest, EditsOfDifferentFieldsOfOneClipBothSurvive)
{
    // Each case: what a does, then (later) what b does to the same clip, and what both end with.
    struct Case {
        const char* what;
        std::function<void(Machine&, Clip*)> atA, atB;
        QString title, note, source;
        int tags;
    };
    const Case cases[] = {
        {"a retitles, b writes a note and tags",
         [](Machine&, Clip* c) { c->setTitle(QStringLiteral("retitled at a")); },
         [](Machine& m, Clip* c) {
             c->setNote(QStringLiteral("note from b"));
             c->setTaggedBy(QStringLiteral("person"));
             c->addTag(newTag(m, QStringLiteral("red")));
         },
         QStringLiteral("retitled at a"), QStringLiteral("note from b"), QString(), 1},
        {"a sets the source and the note, b retitles",
         [](Machine&, Clip* c) {
             c->setSourceURL(QStringLiteral("https://example.org/a"));
             c->setNote(QStringLiteral("note from a"));
         },
         [](Machine&, Clip* c) { c->setTitle(QStringLiteral("retitled at b")); },
         QStringLiteral("retitled at b"), QStringLiteral("note from a"), QStringLiteral("https://example.org/a"), 0},
        {"both retitle: the later one wins, the other fields stay",
         [](Machine&, Clip* c) {
             c->setTitle(QStringLiteral("earlier title"));
             c->setNote(QStringLiteral("note from a"));
         },
         [](Machine&, Clip* c) { c->setTitle(QStringLiteral("later title")); },
         QStringLiteral("later title"), QStringLiteral("note from a"), QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kovi::test::TempRoot target;
        // A target of its own for each case, so that a new pair of machines does not receive the
        // clips of the case before.
        makeTarget = folderTargetAt(target.path());
        auto a = machine();
        // The clip is found by id from here on, because the cases change its title.
        const QUuid id = *newClip(*a, QStringLiteral("original"))->id();
        save(*a);
        round(*a);
        auto b = machine();
        auto clipOf = [&id](Machine& m) {
            auto found = m.ctx().fetch<Clip>(os::Predicate::equals(QStringLiteral("id"), id));
            return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
        };
        ASSERT_TRUE(clipOf(*b));

        c.atA(*a, clipOf(*a));
        save(*a);
        clock.advance(1000);
        c.atB(*b, clipOf(*b));
        save(*b);
        // a sends, b merges and sends, a takes that in. The last round of b picks up whatever a
        // may have sent after merging, so both are compared at rest.
        round(*a);
        round(*b);
        round(*a);
        round(*b);

        for (Machine* m : {a.get(), b.get()}) {
            Clip* clip = clipOf(*m);
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->title().value_or(QString()), c.title);
            EXPECT_EQ(clip->note().value_or(QString()), c.note);
            EXPECT_EQ(clip->sourceURL().value_or(QString()), c.source);
            EXPECT_EQ(clip->tags().size(), c.tags);
        }
        EXPECT_EQ(contents(*a), contents(*b));
        // A machine that joins later reads the same from the logs.
        auto later = machine();
        EXPECT_EQ(contents(*later), contents(*a));
    }
}

// Spoils a's only snapshot in a different way each time and expects a joining machine to end with
// a's full library all the same. a's logs are all still on the target, so refusing the snapshot
// costs nothing but the shortcut.
TEST_F(SyncEngineTest, ANewMachineRefusesADamagedOrHostileSnapshotAndReadsTheLogs)
{
    struct Case {
        const char* what;
        // Changes a's snapshot file and its description.
        std::function<void(const QString& database, const QString& description)> spoil;
    };
    const auto damageFirstHalf = [](const QString& database) {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        ASSERT_TRUE(file.seek(size / 4));
        // Stays within the first half and keeps the length. For a file of 40,960 bytes it starts
        // at 10,240 and writes 8,192, the cap, ending at 18,432, before the middle at 20,480.
        file.write(QByteArray(int(std::min<qint64>(size / 4, 8192)), '\xa5'));
    };
    const auto describe = [](const QString& description, const std::function<void(QJsonObject&)>& change) {
        QFile file(description);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        change(json);
        // Opened again with Truncate, since the new text may be shorter than the old and must not
        // leave a tail of it behind.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(json).toJson());
    };
    // As a hostile machine would: the file changed and its description made to match.
    const auto matchDescription = [describe](const QString& database, const QString& description) {
        auto digest = digestFile(database);
        ASSERT_TRUE(digest.ok());
        describe(description, [&](QJsonObject& json) {
            json.insert(QStringLiteral("size"), digest.value().size);
            json.insert(QStringLiteral("sha256"), digest.value().sha256);
        });
    };
    const Case cases[] = {
        {"damaged in its first half", [&](const QString& db, const QString&) { damageFirstHalf(db); }},
        {"a checksum that does not match",
         [&](const QString&, const QString& d) {
             // 64 characters is the length of a SHA-256 in hex, so the value has the right form
             // and only the comparison with the file can reject it.
             describe(d, [](QJsonObject& json) { json.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('0'))); });
         }},
        {"damaged in its first half, described by an earlier version (no checksum)",
         [&](const QString& db, const QString& d) {
             damageFirstHalf(db);
             // With these three keys gone there is nothing to compare the file with, so the damage
             // has to be noticed while the database itself is read.
             describe(d, [](QJsonObject& json) {
                 for (const char* key : {"size", "sha256", "records"})
                     json.remove(QLatin1String(key));
             });
         }},
        {"more records described than it holds",
         [&](const QString&, const QString& d) {
             describe(d, [](QJsonObject& json) { json.insert(QStringLiteral("records"), 1000); });
         }},
        {"its record table a recursive view",
         [&](const QString& db, const QString& d) {
             {
                 os::Connection c;
                 ASSERT_TRUE(c.open(db).ok());
                 ASSERT_TRUE(c.exec(QStringLiteral("DROP TABLE SyncRecord")).ok());
                 // The view has the columns of the table it replaces but never runs out of rows:
                 // keys "1", "2", "3" and so on. Reading it to the end would never finish.
                 ASSERT_TRUE(c.exec(QStringLiteral(
                     "CREATE VIEW SyncRecord (\"table\", key, clock, device, deleted, pending) AS "
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                     "SELECT 'Clip', printf('%d', i), i, 'X', 0, 0 FROM n")).ok());
                 // Leaves every change in the one database file and none in a WAL file beside it.
                 // The inner block then closes the connection, and only after that is the digest
                 // taken, so it covers the final bytes.
                 ASSERT_TRUE(c.exec(QStringLiteral("PRAGMA journal_mode=DELETE")).ok());
             }
             matchDescription(db, d);
         }},
        {"a trigger in it",
         [&](const QString& db, const QString& d) {
             {
                 os::Connection c;
                 ASSERT_TRUE(c.open(db).ok());
                 // Such a trigger would empty SyncKey as soon as a row was inserted into SyncMeta
                 // of this database, so merely writing to a copy of the snapshot would run
                 // statements that came with it.
                 ASSERT_TRUE(c.exec(QStringLiteral("CREATE TRIGGER Spy AFTER INSERT ON SyncMeta BEGIN DELETE FROM SyncKey; END")).ok());
                 ASSERT_TRUE(c.exec(QStringLiteral("PRAGMA journal_mode=DELETE")).ok());
             }
             matchDescription(db, d);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kovi::test::TempRoot target;
        makeTarget = folderTargetAt(target.path());
        // a's snapshot after each log holds its clips; b, which applies
        // nothing, keeps a from pruning its logs.
        settings.logsPerSnapshot = 1;
        settings.snapshotIntervalMs = 0;
        auto a = machine();
        auto b = machine();
        for (int i = 0; i < 3; ++i) {
            newClip(*a, QStringLiteral("clip %1").arg(i));
            save(*a);
            round(*a);
            clock.advance(100);
        }
        const QDir snapshots(target.file(layout::kSnapshots));
        const QStringList own = snapshots.entryList({QStringLiteral("*-") + a->engine->deviceId() + QStringLiteral(".sqlite")});
        ASSERT_EQ(own.size(), 1);
        // chopped(7) takes off ".sqlite", which has seven characters; the description has the same
        // name with ".json".
        c.spoil(snapshots.filePath(own.first()), snapshots.filePath(own.first().chopped(7) + QStringLiteral(".json")));

        auto joining = machine();
        round(*joining);
        EXPECT_EQ(count(*joining, QStringLiteral("Clip")), 3);
        EXPECT_EQ(contents(*joining), contents(*a));
    }
}

TEST_F(SyncEngineTest, TheFolderWatchFollowsATargetThatCameBack)
{
    engineOptions.watchedFolder = shared.path();
    // 86,400,000 ms, a day between polls, so a round the test did not ask for must come from the
    // folder watch.
    engineOptions.pollMilliseconds = 24ll * 3600 * 1000;
    auto a = machine();
    auto b = machine();
    newClip(*a, QStringLiteral("before"));
    save(*a);
    round(*a);
    round(*b);
    ASSERT_NE(clipTitled(*b, QStringLiteral("before")), nullptr);

    // Gone, and back as other folders at the same path (a share mounted again).
    kovi::test::TempRoot elsewhere;
    const QString away = elsewhere.file(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(shared.path(), away));
    round(*a);
    round(*b);
    ASSERT_FALSE(b->events.last().succeeded);
    // Copied file by file and not renamed back, so the folders at the path are new ones and a
    // watch held on the old ones would see nothing. Hidden files are included, so that the target
    // comes back whole.
    QDirIterator files(away, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        // mid() keeps the part below away with its leading slash: away + "/x/y" becomes
        // shared.path() + "/x/y". QFile::copy() makes no folders, hence the mkpath() before it.
        const QString to = shared.path() + from.mid(away.size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::copy(from, to));
    }
    ASSERT_TRUE(QDir(away).removeRecursively());
    round(*a);
    // The round in which b finds the target again, and so its chance to watch the new folders; the
    // next change is made only after it.
    round(*b);
    ASSERT_TRUE(b->events.last().succeeded);

    newClip(*a, QStringLiteral("after the return"));
    save(*a);
    round(*a);
    // b learns of it through its watch alone: no poll is due for a day.
    QElapsedTimer waited;
    waited.start();
    // Two clocks run here: up to 20 seconds of real time for the system to report the change in
    // the folder, and the manual clock in steps of 100 ms for the engine's timers, which would
    // otherwise stand still.
    while (!clipTitled(*b, QStringLiteral("after the return")) && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        clock.advance(100);
    }
    EXPECT_NE(clipTitled(*b, QStringLiteral("after the return")), nullptr);
}

TEST_F(SyncEngineTest, ALibraryAndASnapshotOfAnEarlierVersionAreStillRead)
{
    settings.logsPerSnapshot = 1;
    settings.snapshotIntervalMs = 0;
    auto a = machine();
    for (int i = 0; i < 3; ++i) {
        newClip(*a, QStringLiteral("clip %1").arg(i));
        save(*a);
        round(*a);
        clock.advance(100);
    }
    // a's library as an earlier version kept it: no field versions.
    a->engine.reset();
    {
        auto db = a->store->openConnection();
        ASSERT_TRUE(db.ok());
        // Done while no engine is running on the store. The start() that follows has to cope with
        // a SyncRecord table that lacks this column, and the edit after it shows that recording
        // works again.
        ASSERT_TRUE(db.value()->exec(QStringLiteral("ALTER TABLE SyncRecord DROP COLUMN fields")).ok());
    }
    start(*a);
    clipTitled(*a, QStringLiteral("clip 0"))->setNote(QStringLiteral("edited after the update"));
    save(*a);
    round(*a);

    // Its snapshot as an earlier version wrote it: no field versions, a
    // description without size, checksum or count; the logs it holds pruned.
    const QDir snapshots(shared.file(layout::kSnapshots));
    const QStringList own = snapshots.entryList({QStringLiteral("*.sqlite")});
    ASSERT_EQ(own.size(), 1);
    {
        os::Connection snapshot;
        ASSERT_TRUE(snapshot.open(snapshots.filePath(own.first())).ok());
        ASSERT_TRUE(snapshot.exec(QStringLiteral("ALTER TABLE SyncRecord DROP COLUMN fields")).ok());
        // Puts the change into the database file itself, as a reader that fetches only that file
        // from the target needs.
        ASSERT_TRUE(snapshot.exec(QStringLiteral("PRAGMA journal_mode=DELETE")).ok());
    }
    QFile description(snapshots.filePath(own.first().chopped(7) + QStringLiteral(".json")));
    ASSERT_TRUE(description.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(description.readAll()).object();
    description.close();
    for (const char* key : {"size", "sha256", "records"})
        json.remove(QLatin1String(key));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly | QIODevice::Truncate));
    description.write(QJsonDocument(json).toJson());
    description.close();
    // Without a's logs the snapshot is b's only source. Since the edit of "clip 0" was made before
    // that snapshot was written, finding its note at b proves that the old form was read and not
    // passed over.
    ASSERT_TRUE(QDir(shared.file(layout::logFolder(a->engine->deviceId()))).removeRecursively());

    auto b = machine();
    EXPECT_EQ(count(*b, QStringLiteral("Clip")), 3);
    ASSERT_NE(clipTitled(*b, QStringLiteral("clip 0")), nullptr);
    EXPECT_EQ(clipTitled(*b, QStringLiteral("clip 0"))->note().value_or(QString()), QStringLiteral("edited after the update"));
    EXPECT_EQ(contents(*a), contents(*b));
}
