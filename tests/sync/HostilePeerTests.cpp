// What another machine (or whatever wrote into the sync target) can put in
// front of a library: clips naming files that are not media, clocks far in
// the future, damaged or oversized logs, links inside the target, unreadable
// snapshots. Each is refused or passed over, and everything sound still
// syncs.
#include "SyncEngineFixture.h"
#include "support/CapturedLog.h"
#include "platform/objectstore/Connection.h"
#include "store/ClipOperations.h"
#include "sync/HybridClock.h"
#include "sync/SqliteSession.h"
#include "sync/SyncLayout.h"

#include <QCborMap>
#include <QCborValue>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace kovi;
using namespace kovi::sync;
using namespace kovi::sync::test;
using store::Clip;

namespace {

const QString kMedia = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E-base.png");

Clip* clipTitled(Machine& m, const QString& title)
{
    auto found = m.ctx().fetch<Clip>(os::Predicate::equals(QStringLiteral("title"), title));
    return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
}

Clip* newClip(Machine& m, const QString& title)
{
    auto* c = m.ctx().insert<Clip>();
    c->setId(QUuid::createUuid());
    c->setKind(store::ClipKind::Image);
    c->setTitle(title);
    return c;
}

void save(Machine& m) { ASSERT_TRUE(m.ctx().save().ok()); }

// Runs SQL on a machine's store, as a hostile build of the app would.
void runSql(Machine& m, const QString& sql)
{
    auto db = m.store->openConnection();
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db.value()->exec(sql).ok());
}

std::optional<SyncEvent> lastImport(const Machine& m)
{
    for (qsizetype i = m.events.size() - 1; i >= 0; --i)
        if (m.events[i].type == SyncEvent::Type::import && m.events[i].endDate)
            return m.events[i];
    return std::nullopt;
}

} // namespace

TEST(HybridClockLimits, ClocksFarAheadOfWallTimeAreRefusedAndNowNeverWraps)
{
    ManualClock wall;
    const qint64 wallMs = wall.now().toMSecsSinceEpoch();
    struct Case {
        const char* what;
        qint64 value;
        bool accepted;
    };
    const Case cases[] = {
        {"a clock behind", HybridClock::pack(wallMs - 60000, 3), true},
        {"an hour ahead", HybridClock::pack(wallMs + 3600 * 1000, 0), true},
        {"two days ahead", HybridClock::pack(wallMs + 2 * HybridClock::kMaxSkewMs, 0), false},
        {"the largest value", std::numeric_limits<qint64>::max(), false},
        {"negative", -5, false},
    };
    for (const Case& c : cases) {
        HybridClock clock(wall);
        const qint64 before = clock.now();
        EXPECT_EQ(clock.observe(c.value), c.accepted) << c.what;
        const qint64 after = clock.now();
        EXPECT_GT(after, before) << c.what;
        EXPECT_GT(after, c.accepted ? c.value : before) << c.what;
        EXPECT_LE(HybridClock::milliseconds(after), wallMs + HybridClock::kMaxSkewMs) << c.what;
    }
}

TEST_F(SyncEngineTest, AClipNamingAFileThatIsNotMediaIsRefused)
{
    auto peer = machine();
    auto b = machine();
    // A peer names the library's own files (its store and companions, a dot
    // file); a clip with Kovi's own kind of name comes through.
    const QStringList hostile{QStringLiteral("ClipModel.sqlite"), QStringLiteral("ClipModel.sqlite-wal"),
                              QStringLiteral("SearchIndex.sqlite"), QStringLiteral(".hidden")};
    for (const QString& name : hostile) {
        Clip* c = newClip(*peer, name);
        c->setFileName(name);
    }
    newClip(*peer, QStringLiteral("video"))->setVideoFileName(QStringLiteral("ClipModel.sqlite-shm"));
    newClip(*peer, QStringLiteral("fine"))->setFileName(kMedia);
    save(*peer);
    round(*peer);
    round(*b);

    EXPECT_EQ(count(*b, QStringLiteral("Clip")), 1);
    Clip* fine = clipTitled(*b, QStringLiteral("fine"));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->fileName().value_or(QString()), kMedia);

    // A later edit cannot rename a known clip to one of those names either.
    clipTitled(*peer, QStringLiteral("fine"))->setFileName(QStringLiteral("ClipModel.sqlite"));
    save(*peer);
    round(*peer);
    round(*b);
    EXPECT_EQ(fine->fileName().value_or(QString()), kMedia);
}

TEST_F(SyncEngineTest, AClockFromFarInTheFutureDoesNotWinOverLaterEdits)
{
    auto peer = machine();
    auto b = machine();
    newClip(*peer, QStringLiteral("x"))->setNote(QStringLiteral("first"));
    save(*peer);
    round(*peer);
    round(*b);
    ASSERT_NE(clipTitled(*b, QStringLiteral("x")), nullptr);

    // The peer sends an edit stamped with the largest clock there is. The
    // advance fires the peer's export timer from its first save; that round
    // runs on the peer's sync thread and is drained first, or it could send
    // the edit with its honest clock before the stamp is forged.
    clock.advance(1000);
    round(*peer);
    clipTitled(*peer, QStringLiteral("x"))->setNote(QStringLiteral("forever"));
    save(*peer);
    runSql(*peer, QStringLiteral("UPDATE SyncRecord SET clock = %1 WHERE pending = 1").arg(std::numeric_limits<qint64>::max()));
    round(*peer);
    round(*b);
    EXPECT_EQ(clipTitled(*b, QStringLiteral("x"))->note().value_or(QString()), QStringLiteral("first"));

    // B's later edit is what a new machine sees.
    clock.advance(1000);
    clipTitled(*b, QStringLiteral("x"))->setNote(QStringLiteral("later"));
    save(*b);
    round(*b);
    peer.reset();
    auto c = machine();
    Clip* atC = clipTitled(*c, QStringLiteral("x"));
    ASSERT_NE(atC, nullptr);
    EXPECT_EQ(atC->note().value_or(QString()), QStringLiteral("later"));
}

// One machine's folder holds something that cannot be applied: the other
// machines' changes still come in, and the import names the one skipped.
TEST_F(SyncEngineTest, OneDamagedMachineDoesNotStopTheOthers)
{
    struct Case {
        const char* what;
        std::function<void(const QString& logs)> damage;
    };
    const Case cases[] = {
        {"random bytes",
         [](const QString& logs) {
             QFile f(logs + QStringLiteral("/000000000001.changeset"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             QByteArray junk(3000, Qt::Uninitialized);
             QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
             f.write(junk);
         }},
        {"a 3 GiB log",
         [](const QString& logs) {
             QFile f(logs + QStringLiteral("/000000000001.changeset"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(3ll << 30));
         }},
        {"a log folder that is a link",
         [](const QString& logs) {
             ASSERT_TRUE(QDir(logs).removeRecursively());
             ASSERT_TRUE(QFile::link(QDir::tempPath(), logs));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kovi::test::TempRoot target;
        makeTarget = folderTargetAt(target.path());
        auto a = machine();
        newClip(*a, QStringLiteral("from a"));
        save(*a);
        round(*a);
        // Sorted before every machine id, so it is read first.
        const QString logs = target.path() + QStringLiteral("/") + layout::logFolder(QStringLiteral("00000000-DAMAGED"));
        ASSERT_TRUE(QDir().mkpath(logs));
        c.damage(logs);

        auto b = machine();
        EXPECT_NE(clipTitled(*b, QStringLiteral("from a")), nullptr);
        const auto import = lastImport(*b);
        ASSERT_TRUE(import.has_value());
        EXPECT_FALSE(import->succeeded);
        EXPECT_TRUE(import->error.value_or(QString()).contains(QStringLiteral("00000000-DAMAGED")));
        // Sync goes on both ways.
        newClip(*b, QStringLiteral("from b"));
        save(*b);
        round(*b);
        round(*a);
        EXPECT_NE(clipTitled(*a, QStringLiteral("from b")), nullptr);
    }
}

TEST_F(SyncEngineTest, AnUnreadableSnapshotGivesWayToTheNextOne)
{
    auto [a, b] = machinesWithSnapshots();
    round(*a); // b has applied a's logs: a prunes them, the snapshot holds them
    ASSERT_FALSE(QFile::exists(shared.file(layout::logFile(a->engine->deviceId(), 1))));

    // Garbage under names that sort after every real snapshot: one with the
    // largest clock, one just ahead of now.
    const qint64 soon = HybridClock::pack(clock.now().toMSecsSinceEpoch() + 1000, 0);
    const QString positions = QStringLiteral("{\"positions\":{\"%1\":999}}").arg(a->engine->deviceId());
    for (const QString& stem : {QStringLiteral("ffffffffffffffff-EVIL"), QStringLiteral("%1-EVIL2").arg(soon, 16, 16, QLatin1Char('0'))}) {
        const QString base = shared.file(layout::kSnapshots + QLatin1Char('/') + stem);
        QFile db(base + QStringLiteral(".sqlite"));
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.write(QByteArray(8192, 'x'));
        QFile json(base + QStringLiteral(".json"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(positions.toUtf8());
    }

    auto c = machine();
    EXPECT_EQ(count(*c, QStringLiteral("Clip")), 3);
    EXPECT_EQ(contents(*a), contents(*c));
    // And the new machine publishes its own saves.
    newClip(*c, QStringLiteral("from c"));
    save(*c);
    round(*c);
    round(*a);
    EXPECT_NE(clipTitled(*a, QStringLiteral("from c")), nullptr);
}

// Another machine's state says how far it applied this machine's logs; only
// a whole log sequence counts. A fraction, a negative or a number beyond
// what qint64 holds lets no log go.
TEST_F(SyncEngineTest, OnlyWholeLogSequencesInAnotherMachinesStateLetLogsGo)
{
    const struct {
        const char* position;
        bool letsGo;
    } cases[] = {{"3.5", false}, {"1e300", false}, {"-3", false}, {"\"3\"", false}, {"3", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        kovi::test::TempRoot target;
        makeTarget = folderTargetAt(target.path());
        auto [a, b] = machinesWithSnapshots();
        const QString log = target.file(layout::logFile(a->engine->deviceId(), 3));
        ASSERT_TRUE(QFile::exists(log));
        QFile state(target.file(layout::stateFile(b->engine->deviceId())));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        state.write(QStringLiteral("{\"positions\":{\"%1\":%2}}").arg(a->engine->deviceId(), QLatin1String(c.position)).toUtf8());
        state.close();
        clock.advance(11 * 60 * 1000); // a round with nothing to send looks for logs to let go now and then
        round(*a);
        EXPECT_EQ(QFile::exists(log), !c.letsGo);
    }
}

namespace {

void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// Writes cut short by a killed upload leave temporary files no listing
// shows; a start removes those older than a day, anywhere this machine or
// the originals write, and leaves younger ones (another machine's write in
// progress) and real files alone.
TEST_F(SyncEngineTest, LeftoversOfKilledUploadsAreRemovedOnStartOnceADayOld)
{
    auto a = machine();
    const QString logs = shared.file(layout::logFolder(a->engine->deviceId()));
    ASSERT_TRUE(QDir().mkpath(logs));
    ASSERT_TRUE(QDir().mkpath(shared.file(QStringLiteral("blobs/sha256"))));
    const QDateTime old = clock.now().addDays(-2), young = clock.now().addSecs(-3600);
    struct Planted {
        QString path;
        QDateTime modified;
        bool stays;
    };
    const QList<Planted> planted{
        {logs + QStringLiteral("/.kovi-tmp-dead-000000000009.changeset"), old, false},
        {shared.file(QStringLiteral("blobs/sha256/.kovi-tmp-dead-ab12")), old, false},
        {shared.file(QStringLiteral("snapshots/.kovi-tmp-dead-x.sqlite")), old, false},
        {shared.file(QStringLiteral("blobs/sha256/.kovi-tmp-live-cd34")), young, true},
        {shared.file(QStringLiteral("blobs/sha256/ab12")), old, true},
    };
    for (const Planted& p : planted) {
        QDir().mkpath(QFileInfo(p.path).absolutePath());
        QFile f(p.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("part");
        f.close();
        setModified(p.path, p.modified);
    }
    a->engine.reset();
    start(*a);
    for (const Planted& p : planted)
        EXPECT_EQ(QFile::exists(p.path), p.stays) << p.path.toStdString();
}

namespace {

// A change log of Clip records as a peer would write it, each row's data as given.
QByteArray clipRecords(const QList<QPair<QString, QByteArray>>& rows, qint64 clock)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE Record (\"table\" TEXT NOT NULL, key TEXT NOT NULL, clock INTEGER NOT NULL, device TEXT NOT NULL, "
                 "deleted INTEGER NOT NULL, row BLOB, PRIMARY KEY (\"table\", key))",
                 nullptr, nullptr, nullptr);
    sqlite3_session* raw = nullptr;
    sqlite3session_create(db, "main", &raw);
    SessionHandle session(raw);
    sqlite3session_attach(raw, "Record");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Record VALUES ('Clip', ?, ?, 'PEER', 0, ?)", -1, &insert, nullptr);
    for (const auto& [key, row] : rows) {
        const QByteArray k = key.toUtf8();
        sqlite3_bind_text(insert, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, clock);
        if (row.isNull())
            sqlite3_bind_null(insert, 3);
        else
            sqlite3_bind_blob(insert, 3, row.constData(), int(row.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    int rc = SQLITE_OK;
    const QByteArray out = sessionChangeset(raw, &rc);
    session.reset();
    sqlite3_close(db);
    return out;
}

} // namespace

// A peer row whose data cannot be read as a row is refused: it would be a
// clip with nothing in it, a blank card.
TEST_F(SyncEngineTest, APeerRowWhoseDataCannotBeReadIsRefused)
{
    auto b = machine();
    QCborMap fine;
    fine.insert(QStringLiteral("title"), QStringLiteral("fine"));
    const QByteArray log = clipRecords({{QStringLiteral("A"), QByteArray("\xff\x00", 2)},
                                        {QStringLiteral("B"), QCborValue(7).toCbor()},
                                        {QStringLiteral("C"), QByteArray()},
                                        {QStringLiteral("D"), QByteArray("\xbf", 1)},
                                        {QStringLiteral("E"), fine.toCborValue().toCbor()}},
                                       HybridClock::pack(clock.now().toMSecsSinceEpoch(), 0));
    ASSERT_FALSE(log.isEmpty());
    QDir().mkpath(shared.file(layout::logFolder(QStringLiteral("PEER"))));
    QFile file(shared.file(layout::logFile(QStringLiteral("PEER"), 1)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();
    round(*b);
    EXPECT_EQ(count(*b, QStringLiteral("Clip")), 1);
    EXPECT_NE(clipTitled(*b, QStringLiteral("fine")), nullptr);
}

// A file belongs to one clip: a peer's clip naming the person's file is
// refused (deleting it would have deleted the person's original), and a
// file another clip still names is never removed with a clip.
TEST_F(SyncEngineTest, APeerCannotMakeThePersonDeleteTheirOwnOriginal)
{
    const QString other = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427.png");
    auto a = machine();
    auto peer = machine();
    newClip(*a, QStringLiteral("mine"))->setFileName(kMedia);
    save(*a);
    const QString original = a->root.write(kMedia, "the person's original");
    round(*a);
    round(*peer);

    // A new clip naming it, and a known clip renamed to it.
    newClip(*peer, QStringLiteral("impostor"))->setFileName(kMedia);
    newClip(*peer, QStringLiteral("decoy"))->setFileName(other);
    save(*peer);
    round(*peer);
    round(*a);
    EXPECT_EQ(clipTitled(*a, QStringLiteral("impostor")), nullptr);
    ASSERT_NE(clipTitled(*a, QStringLiteral("decoy")), nullptr);
    clipTitled(*peer, QStringLiteral("decoy"))->setFileName(kMedia);
    save(*peer);
    round(*peer);
    round(*a);
    Clip* decoy = clipTitled(*a, QStringLiteral("decoy"));
    ASSERT_NE(decoy, nullptr);
    EXPECT_EQ(decoy->fileName().value_or(QString()), other);

    // The person deletes what looks like a duplicate: their file stays.
    ASSERT_TRUE(store::deleteClip(decoy, a->ctx()).ok());
    EXPECT_TRUE(QFile::exists(original));

    // Two clips naming one file (as a library from before this rule may
    // hold): deleting one keeps the file, deleting the last removes it.
    newClip(*a, QStringLiteral("twin"))->setFileName(kMedia);
    save(*a);
    ASSERT_TRUE(store::deleteClip(clipTitled(*a, QStringLiteral("twin")), a->ctx()).ok());
    EXPECT_TRUE(QFile::exists(original));
    ASSERT_TRUE(store::deleteClip(clipTitled(*a, QStringLiteral("mine")), a->ctx()).ok());
    EXPECT_FALSE(QFile::exists(original));
}

// A title from another machine (an earlier version, another program) is
// kept on one line as one typed here is: every break between its words,
// with the spaces around it, is one space.
TEST_F(SyncEngineTest, TitlesFromAnotherMachineAreFoldedToOneLine)
{
    auto b = machine();
    const struct {
        const char* key;
        QString sent, kept;
    } cases[] = {
        {"A", QStringLiteral("Moodboard\nautumn"), QStringLiteral("Moodboard autumn")},
        {"B", QStringLiteral("Poster  \r\n  draft "), QStringLiteral("Poster draft ")},
        {"C", QStringLiteral("one") + QChar(0x2028) + QStringLiteral("two") + QChar(0x2029) + QStringLiteral("three"),
         QStringLiteral("one two three")},
        {"D", QStringLiteral("\n\nleading and trailing\n"), QStringLiteral("leading and trailing")},
        {"E", QStringLiteral("already one line"), QStringLiteral("already one line")},
    };
    QList<QPair<QString, QByteArray>> rows;
    for (const auto& c : cases) {
        QCborMap row;
        row.insert(QStringLiteral("title"), c.sent);
        row.insert(QStringLiteral("aiTitle"), c.sent);
        rows.append({QString::fromLatin1(c.key), row.toCborValue().toCbor()});
    }
    QDir().mkpath(shared.file(layout::logFolder(QStringLiteral("PEER"))));
    QFile file(shared.file(layout::logFile(QStringLiteral("PEER"), 1)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(clipRecords(rows, HybridClock::pack(clock.now().toMSecsSinceEpoch(), 0)));
    file.close();
    round(*b);
    ASSERT_EQ(count(*b, QStringLiteral("Clip")), int(std::size(cases)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Clip* clip = clipTitled(*b, c.kept);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->aiTitle().value_or(QString()), c.kept);
    }
}

namespace {

// Rewrites one number of a JSON file on the target: object key, then inner key.
void claim(const QString& path, const QString& key, const QString& inner, double value)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject object = json.value(key).toObject();
    object.insert(inner, value);
    json.insert(key, object);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
}

qsizetype linesWith(const QStringList& lines, const QString& a, const QString& b)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(a) && l.contains(b); });
}

} // namespace

// Another machine's snapshot description and state say it has applied 2^50
// of a third machine's logs, which wrote two. A machine that joins believes
// no more than the target shows: it gets that machine's later clips as they
// come, says once where the false number came from, and passes none on. A
// library that took such a number before reads the logs again, and one that
// joins later skips none of the logs written since.
TEST_F(SyncEngineTest, ALogPositionBeyondWhatTheTargetHoldsIsNotBelieved)
{
    engineOptions.watchedFolder = shared.path();
    kovi::test::CapturedLog log;
    auto a = machine();
    auto b = machine();
    for (const char* title : {"a 1", "a 2"}) {
        newClip(*a, QString::fromLatin1(title));
        save(*a);
        round(*a);
    }
    round(*b);
    newClip(*b, QStringLiteral("b 1"));
    save(*b);
    round(*b); // b sends its log, then its first snapshot
    const QString aDevice = a->engine->deviceId(), bDevice = b->engine->deviceId();
    const QStringList described = QDir(shared.file(layout::kSnapshots)).entryList({QStringLiteral("*-") + bDevice + QStringLiteral(".json")});
    ASSERT_EQ(described.size(), 1);
    const QString description = layout::kSnapshots + QLatin1Char('/') + described.first();
    const double false_ = std::ldexp(1.0, 50);
    claim(shared.file(description), QStringLiteral("positions"), aDevice, false_);
    claim(shared.file(layout::stateFile(bDevice)), QStringLiteral("positions"), aDevice, false_);

    auto c = machine();
    ASSERT_NE(clipTitled(*c, QStringLiteral("b 1")), nullptr);
    b.reset(); // its false state stays as it left it
    const QList<Machine*> all{a.get(), c.get()};
    QStringList later;
    for (int i = 3; i <= 5; ++i) {
        later << QStringLiteral("a %1").arg(i);
        newClip(*a, later.last());
        save(*a);
        const bool arrived = arrivesWithin(5000, [&] { return clipTitled(*c, later.last()) != nullptr; }, all);
        EXPECT_TRUE(arrived) << later.last().toStdString();
    }
    for (const QString& title : std::as_const(later))
        EXPECT_NE(clipTitled(*c, title), nullptr) << title.toStdString();

    // What c tells the others is what it applied.
    QFile state(shared.file(layout::stateFile(c->engine->deviceId())));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QJsonObject positions = QJsonDocument::fromJson(state.readAll()).object().value(QStringLiteral("positions")).toObject();
    EXPECT_EQ(positions.value(aDevice).toDouble(), 5);
    // Each machine says it once for each file, however often it read it
    // (every round reads the descriptions; only a reads b's claim about a).
    const QString number = QString::number(qint64(false_));
    EXPECT_GE(linesWith(log.lines(), description, number), 1);
    EXPECT_LE(linesWith(log.lines(), description, number), 3);
    EXPECT_EQ(linesWith(log.lines(), layout::stateFile(bDevice), number), 1);

    // A library that stored the false number earlier reads the logs again from what the target shows.
    runSql(*c, QStringLiteral("UPDATE SyncMeta SET value = '%1' WHERE key = 'position/%2'").arg(number, aDevice));
    newClip(*a, QStringLiteral("a 6"));
    save(*a);
    EXPECT_TRUE(arrivesWithin(5000, [&] { return clipTitled(*c, QStringLiteral("a 6")) != nullptr; }, all));

    // A machine that joins now, when a's logs go past what b's snapshot
    // holds, still reads every one of them.
    auto d = machine();
    for (const QString& title : later + QStringList{QStringLiteral("a 1"), QStringLiteral("a 2"), QStringLiteral("a 6")})
        EXPECT_NE(clipTitled(*d, title), nullptr) << title.toStdString();
}

namespace {

// What one library holds that the other does not, each way ("" when equal).
std::string differences(const QStringList& have, const QStringList& want)
{
    const QSet<QString> h(have.cbegin(), have.cend()), w(want.cbegin(), want.cend());
    QStringList missing = (w - h).values(), extra = (h - w).values();
    missing.sort();
    extra.sort();
    if (missing.isEmpty() && extra.isEmpty())
        return {};
    return ("missing:\n" + missing.join('\n') + "\nextra:\n" + extra.join('\n')).toStdString();
}

qint64 appliedPosition(Machine& m, const QString& device)
{
    auto db = m.store->openConnection();
    EXPECT_TRUE(db.ok());
    return SyncKeys(*db.value()).meta(QStringLiteral("position/") + device).value_or(QStringLiteral("0")).toLongLong();
}

} // namespace

// A machine's next log is gone and no snapshot holds it: its import fails
// and says which log, and once a snapshot holds it again the library catches up.
TEST_F(SyncEngineTest, ALogThatIsGoneWithNoSnapshotHoldingItIsSaid)
{
    kovi::test::CapturedLog log;
    auto [a, b] = machinesWithSnapshots();
    round(*a); // b applied a's three logs: a lets them go
    const QString aDevice = a->engine->deviceId();
    ASSERT_FALSE(QFile::exists(shared.file(layout::logFile(aDevice, 1))));
    newClip(*a, QStringLiteral("clip 3"));
    save(*a);
    round(*a);
    ASSERT_TRUE(QFile::exists(shared.file(layout::logFile(aDevice, 4))));
    ASSERT_TRUE(QDir(shared.file(layout::kSnapshots)).removeRecursively());

    auto c = machine();
    const QString said = QStringLiteral("Log 1 of machine %1 is gone and no snapshot holds it").arg(aDevice);
    EXPECT_EQ(linesWith(log.lines(), said, said), 1) << log.lines().join('\n').toStdString();
    const auto import = lastImport(*c);
    ASSERT_TRUE(import.has_value());
    EXPECT_FALSE(import->succeeded);
    EXPECT_TRUE(import->error.value_or(QString()).contains(said));
    EXPECT_EQ(count(*c, QStringLiteral("Clip")), 0) << "no later log is applied past the one gone";

    // a writes its snapshot again (its own is gone); c reads it and the log after it.
    clock.advance(11 * 60 * 1000);
    round(*a);
    round(*c);
    EXPECT_EQ(count(*c, QStringLiteral("Clip")), 4);
    EXPECT_EQ(contents(*a), contents(*c));
    EXPECT_TRUE(lastImport(*c)->succeeded);
}

// A library that joins from a snapshot that stops short of another
// machine's logs, all of which are gone, sees from that machine's state that
// there were more: it reads a snapshot that holds them, or says that none
// does until one does.
TEST_F(SyncEngineTest, AJoinerWhoseSnapshotStopsShortOfLogsThatAreAllGoneCatchesUp)
{
    settings.logsPerSnapshot = 1;
    settings.snapshotIntervalMs = 0;
    auto a = machine();
    auto b = machine();
    newClip(*a, QStringLiteral("a 1"));
    save(*a);
    round(*a);
    round(*b);
    newClip(*b, QStringLiteral("b 1"));
    save(*b);
    round(*b); // b's snapshot: a's first log and its own
    clock.advance(100);
    round(*a);
    newClip(*a, QStringLiteral("a 2"));
    save(*a);
    round(*a); // a's snapshot, newer, holds a's second log too
    round(*b);
    clock.advance(11 * 60 * 1000);
    round(*a);
    round(*b);
    const QString aDevice = a->engine->deviceId();
    ASSERT_TRUE(QDir(shared.file(layout::logFolder(aDevice))).entryList(QDir::Files).isEmpty()) << "a let its logs go";

    // a's snapshot cannot be read: c starts from b's, which stops at a's first log.
    const QStringList own = QDir(shared.file(layout::kSnapshots)).entryList({QStringLiteral("*-") + aDevice + QStringLiteral(".sqlite")});
    ASSERT_EQ(own.size(), 1);
    QFile database(shared.file(layout::kSnapshots + QLatin1Char('/') + own.first()));
    ASSERT_TRUE(database.open(QIODevice::ReadWrite));
    database.seek(database.size() / 2);
    database.write(QByteArray(64, 'x'));
    database.close();
    kovi::test::CapturedLog log;
    auto c = machine();
    EXPECT_NE(clipTitled(*c, QStringLiteral("b 1")), nullptr);
    EXPECT_EQ(clipTitled(*c, QStringLiteral("a 2")), nullptr);
    EXPECT_EQ(linesWith(log.lines(), QStringLiteral("Log 2 of machine %1 is gone and no snapshot holds it").arg(aDevice), aDevice), 1);
    EXPECT_FALSE(lastImport(*c)->succeeded);

    // a writes its snapshot again; c reads it.
    clock.advance(11 * 60 * 1000);
    round(*a);
    round(*c);
    EXPECT_NE(clipTitled(*c, QStringLiteral("a 2")), nullptr);
    EXPECT_EQ(contents(*a), contents(*c));
}

// A library in doubt of how far it got reads the logs again: an edit, a
// deletion and a clip made since come out as they were, and nothing is
// announced as changed.
TEST_F(SyncEngineTest, ReadingTheLogsAgainChangesNothing)
{
    auto a = machine();
    auto b = machine();
    newClip(*a, QStringLiteral("kept"));
    newClip(*a, QStringLiteral("deleted"));
    save(*a);
    round(*a);
    round(*b);
    clipTitled(*a, QStringLiteral("kept"))->setTitle(QStringLiteral("kept, retitled"));
    a->ctx().deleteObject(clipTitled(*a, QStringLiteral("deleted")));
    save(*a);
    newClip(*b, QStringLiteral("from b"));
    save(*b);
    round(*a);
    round(*b);
    round(*a);
    ASSERT_EQ(contents(*a), contents(*b));
    const QStringList before = contents(*b);

    for (Machine* m : {a.get(), b.get()})
        runSql(*m, QStringLiteral("UPDATE SyncMeta SET value = '0' WHERE key LIKE 'position/%'"));
    const int announced = b->remoteApplied + a->remoteApplied;
    round(*b);
    round(*a);
    EXPECT_EQ(contents(*b), before);
    EXPECT_EQ(contents(*a), before);
    EXPECT_EQ(b->remoteApplied + a->remoteApplied, announced);
    EXPECT_EQ(appliedPosition(*b, a->engine->deviceId()), 2) << "both of a's logs were read again";
}

// Many rounds on three libraries of random saves, edits and deletions,
// quits, and positions on the target made false between rounds (too high,
// negative, not a number, of a machine that never was, a description of
// another database). After each round every library holds the same clips,
// the ones saved and not deleted, and no log left the target before every
// machine with a state there applied it. Each clip is edited and deleted
// only by the machine that made it, so what each library ends with is known.
// KOVI_SYNC_SEED picks another sequence; the seed is said on failure.
TEST_F(SyncEngineTest, ManyRoundsWithFalsePositionsConvergeAndLoseNothing)
{
    const quint32 seed = qEnvironmentVariableIsSet("KOVI_SYNC_SEED") ? quint32(qEnvironmentVariableIntValue("KOVI_SYNC_SEED")) : 20261226u;
    SCOPED_TRACE("KOVI_SYNC_SEED=" + std::to_string(seed));
    QRandomGenerator random(seed);
    settings.logsPerSnapshot = 2;
    settings.snapshotIntervalMs = 0;
    std::vector<std::unique_ptr<Machine>> machines;
    for (int i = 0; i < 3; ++i)
        machines.push_back(machine());
    // The clips saved and not deleted, in the order they were made: id,
    // title as it should be everywhere, and the machine that made it.
    struct Made {
        QUuid id;
        QString title;
        int owner;
    };
    QList<Made> expected;
    QMap<QString, QSet<qint64>> seen; // logs of each machine seen on the target
    int made = 0;

    // Machines and files are picked by their place, not by their random names.
    const auto falsify = [&] {
        Machine& m = *machines[random.bounded(3)];
        const QString device = machines[random.bounded(3)]->engine->deviceId();
        const bool description = random.bounded(2) == 0;
        QString path = shared.file(layout::stateFile(m.engine->deviceId()));
        if (description) {
            const QStringList own = QDir(shared.file(layout::kSnapshots)).entryList({QStringLiteral("*-") + m.engine->deviceId() + QStringLiteral(".json")});
            if (own.isEmpty())
                return;
            path = shared.file(layout::kSnapshots + QLatin1Char('/') + own.first());
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject positions = json.value(QStringLiteral("positions")).toObject();
        switch (random.bounded(5)) {
        case 0: positions.insert(device, std::ldexp(1.0, 50)); break;
        case 1: positions.insert(device, -1 - random.bounded(5)); break;
        case 2: positions.insert(device, QStringLiteral("lots")); break;
        case 3: positions.insert(QStringLiteral("NEVER-%1").arg(random.bounded(3)), 1 + random.bounded(100)); break;
        default:
            if (description)
                json.insert(QStringLiteral("database"), QStringLiteral("0000000000000001-ELSEWHERE.sqlite"));
        }
        json.insert(QStringLiteral("positions"), positions);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(json).toJson(QJsonDocument::Compact));
    };
    const auto checkNoLogLeftTooSoon = [&] {
        for (const auto& writer : machines) {
            const QString device = writer->engine->deviceId();
            QSet<qint64> now;
            for (const QString& name : QDir(shared.file(layout::logFolder(device))).entryList(QDir::Files))
                if (const auto n = layout::logSequence(name))
                    now.insert(*n);
            for (qint64 n : std::as_const(seen[device]))
                if (!now.contains(n))
                    for (const auto& reader : machines)
                        if (reader != writer && QFile::exists(shared.file(layout::stateFile(reader->engine->deviceId()))))
                            EXPECT_GE(appliedPosition(*reader, device), n) << "a log left before a machine applied it";
            seen[device] = now;
        }
    };

    constexpr int kRounds = 40;
    for (int r = 0; r < kRounds && !HasFailure(); ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        for (int i = 0; i < 3; ++i) {
            Machine& m = *machines[i];
            const int action = random.bounded(10);
            QList<qsizetype> own;
            for (qsizetype k = 0; k < expected.size(); ++k)
                if (expected[k].owner == i)
                    own << k;
            const auto ownClip = [&](qsizetype k) {
                auto found = m.ctx().fetch<Clip>(os::Predicate::equals(QStringLiteral("id"), expected[k].id));
                EXPECT_TRUE(found.ok() && !found.value().isEmpty()) << expected[k].title.toStdString();
                return found.ok() && !found.value().isEmpty() ? found.value().first() : nullptr;
            };
            if (action < 4 || own.isEmpty()) {
                for (int n = 1 + random.bounded(3); n > 0; --n) {
                    const QString title = QStringLiteral("clip %1").arg(++made);
                    expected.append({*newClip(m, title)->id(), title, i});
                }
                save(m);
            } else if (action < 6) {
                const qsizetype k = own[random.bounded(int(own.size()))];
                Clip* clip = ownClip(k);
                ASSERT_NE(clip, nullptr);
                expected[k].title += QStringLiteral(" edited");
                clip->setTitle(expected[k].title);
                save(m);
            } else if (action < 7) {
                const qsizetype k = own[random.bounded(int(own.size()))];
                Clip* clip = ownClip(k);
                ASSERT_NE(clip, nullptr);
                m.ctx().deleteObject(clip);
                save(m);
                expected.removeAt(k);
            } else if (action < 8) {
                m.engine.reset(); // quits; the next round starts it again
                start(m);
                continue;
            } else {
                falsify();
            }
            round(m);
            checkNoLogLeftTooSoon();
        }
        // Everyone catches up: each machine's round, a few times over (the
        // clock moves past the upkeep's pause so logs are let go as they may).
        QStringList want;
        for (const Made& clip : std::as_const(expected))
            want << clip.title;
        want.sort();
        for (int pass = 0; pass < 3; ++pass) {
            clock.advance(11 * 60 * 1000);
            for (const auto& m : machines) {
                round(*m);
                checkNoLogLeftTooSoon();
            }
        }
        const QStringList first = contents(*machines[0]);
        for (const auto& m : machines) {
            QStringList titles;
            auto clips = m->ctx().fetch<Clip>();
            ASSERT_TRUE(clips.ok());
            for (Clip* clip : clips.value())
                titles << clip->title().value_or(QString());
            titles.sort();
            EXPECT_EQ(differences(titles, want), "") << "machine " << m->engine->deviceId().toStdString();
            EXPECT_EQ(differences(contents(*m), first), "");
        }
    }
    // And one that joins now gets them all.
    auto late = machine();
    round(*late);
    EXPECT_EQ(differences(contents(*late), contents(*machines[0])), "");
}
