// Store benchmark: the object store and hand-written SQLite prepared
// statements doing the same work on the same schema, in one run.
//
//   build/bench/store/kovi_store_bench [clips] [sections]
//
// sections picks parts by letter (default "iftl"): i insert, f fetch,
// t findOrCreateTag, l load and launch repairs; f, t and l need i.
// Prints each figure (milliseconds) and the ratio store / raw.
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/objectstore/DerivedFunctions.h"
#include "platform/objectstore/Fold.h"
#include "tags/TagAliases.h"
#include "tags/TagDuplicates.h"
#include "store/ClipOperations.h"
#include "store/LaunchRepairs.h"
#include "store/Persistence.h"
#include "store/StoreHooks.h"
#include "store/TagOperations.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <sqlite3.h>

using namespace kovi;
using namespace kovi::store;

namespace {

// Runs the same work through the object store and through hand-written SQL, and prints both times
// with their ratio. Two temporary libraries made by the same controller class give both sides one
// schema; the raw side then drops its controller and opens the file through Raw. The insert part
// fills both files, and the fetch, tag and load parts work on those rows. Tag and load add
// fixtures of their own first, outside the timers. Ids, timestamps and the formulas that choose
// links are shared, so both sides handle matching rows.
constexpr int kBatch = 1000;

// Wall-clock and CPU time of one run. On a shared machine the CPU time of
// this (single-threaded) process is the steadier figure: it leaves out the
// time spent waiting for a processor.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The clock counts CPU time of the whole process, all threads together. Seconds and nanoseconds
// are joined as milliseconds: 2 s and 500,000,000 ns give 2500.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Runs fn once, with no warm-up or repeat, so whatever fn opens, commits or destroys inside itself
// is part of the figure. The braced result is evaluated left to right: the wall clock is read
// first, then the CPU clock.
Timing timeMs(const std::function<void()>& fn)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuMs();
    fn();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            cpuMs() - cpuStart};
}

// The ratios divide store by raw, so 300 ms against 200 ms prints 1.50, and a figure above 1 means
// the store took longer.
void report(const char* what, Timing store, Timing raw)
{
    std::printf("%-58s store %9.1f ms   raw %9.1f ms   ratio %5.2f   (cpu: %9.1f / %9.1f ms, ratio %5.2f)\n", what,
                store.wall, raw.wall, store.wall / raw.wall, store.cpu, raw.cpu, store.cpu / raw.cpu);
}

// The raw side writes ids and looks them up as text, so both must use this one spelling: upper
// case, without braces.
QString uuidText(const QUuid& u) { return u.toString(QUuid::WithoutBraces).toUpper(); }

// A raw connection to a store file made by the object store (same schema).
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &db);
        // The synchronous setting belongs to the connection and not to the file, so each new Raw
        // has to set it again.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        // SQL functions live on the connection, so this one must be registered before a statement
        // that names it is prepared. SQLITE_DETERMINISTIC promises the same output for the same
        // input, which SQLite demands of a function used in an index.
        sqlite3_create_function(db, "kovi_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                [](sqlite3_context* c, int, sqlite3_value** v) {
                                    // The text is asked for before its byte count, because
                                    // sqlite3_value_text may convert the value and the count must
                                    // describe the converted form.
                                    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
                                    // A NULL title stays NULL, and a comparison with = never
                                    // matches NULL, so untitled rows drop out of the lookups.
                                    if (!t) {
                                        sqlite3_result_null(c);
                                        return;
                                    }
                                    std::string out = os::foldUtf8(t, size_t(sqlite3_value_bytes(v[0])), sqlite3_value_int(v[1]));
                                    // SQLITE_TRANSIENT makes SQLite copy the bytes before out is
                                    // destroyed at the end of the call.
                                    sqlite3_result_text(c, out.data(), int(out.size()), SQLITE_TRANSIENT);
                                },
                                nullptr, nullptr);
        // Calls the same TagDuplicates::key that the tag section uses for its bound value, so the
        // key computed in SQL and the one computed in C++ agree.
        sqlite3_create_function(db, "kovi_tagDuplicateKey", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                [](sqlite3_context* c, int, sqlite3_value** v) {
                                    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
                                    if (!t) {
                                        sqlite3_result_null(c);
                                        return;
                                    }
                                    const QByteArray out = tags::TagDuplicates::key(QString::fromUtf8(t, sqlite3_value_bytes(v[0]))).toUtf8();
                                    sqlite3_result_text(c, out.constData(), int(out.size()), SQLITE_TRANSIENT);
                                },
                                nullptr, nullptr);
    }
    // sqlite3_close refuses to close a connection that still has open statements, so whoever
    // prepares a statement must finalize it before the Raw goes out of scope.
    ~Raw() { sqlite3_close(db); }
    // The caller owns the returned statement and must finalize it. On failure the SQL and the
    // error go to stderr and the result is null.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prepare failed: %s\n%s\n", sqlite3_errmsg(db), sql);
        return st;
    }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

// Parameter numbers start at 1. The UTF-8 buffer dies on return, so SQLite is told to take its own
// copy; the binding then survives sqlite3_reset until it is replaced.
void bindText(sqlite3_stmt* st, int i, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

struct Library {
    // Declared before the controller because members are destroyed in reverse order: the
    // controller goes first, and the folder is removed after it.
    QTemporaryDir dir;
    std::unique_ptr<PersistenceController> pc;
    Library(Defaults& defaults, Clock& clock)
    {
        pc = std::move(PersistenceController::create({dir.path(), {}, {}}, defaults, clock).value());
    }
    // Depends on the folder alone, so it can still be called after the controller has been reset.
    QString path() const { return dir.path() + "/ClipModel.sqlite"; }
};

QList<QUuid> makeIds(int n)
{
    QList<QUuid> ids;
    for (int i = 0; i < n; ++i)
        ids << QUuid::createUuid();
    return ids;
}

// Fixtures and lookups both build titles here, so a lookup for number 42 asks for exactly the "tag
// 42" that was inserted.
QString tagTitle(int i) { return QStringLiteral("tag %1").arg(i); }

// Fixture rows written straight into a store file: tags "tag <from>" … and
// collections "Collection <from>" …, in one transaction.
void insertRawTags(Raw& raw, int from, int to, const QDateTime& now)
{
    raw.exec("BEGIN");
    sqlite3_stmt* st = raw.prepare("INSERT INTO Tag (title, createdAt) VALUES (?, ?)");
    // The range excludes its end: 500 to 10000 adds 9,500 tags, numbered 500 to 9999.
    for (int i = from; i < to; ++i) {
        bindText(st, 1, tagTitle(i));
        // Dates are stored as seconds with a fraction: 1500 ms becomes 1.5.
        sqlite3_bind_double(st, 2, now.toMSecsSinceEpoch() / 1000.0);
        sqlite3_step(st);
        // A statement that has been stepped must be reset before its parameters can be bound
        // again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    raw.exec("COMMIT");
}

void insertRawCollections(Raw& raw, int from, int to, const QDateTime& now)
{
    raw.exec("BEGIN");
    sqlite3_stmt* st = raw.prepare("INSERT INTO ClipCollection (title, sortIndex, createdAt) VALUES (?, ?, ?)");
    for (int i = from; i < to; ++i) {
        bindText(st, 1, QStringLiteral("Collection %1").arg(i));
        // The sort index follows the number in the title, so rows added later carry on from the
        // first fifty.
        sqlite3_bind_int64(st, 2, i);
        sqlite3_bind_double(st, 3, now.toMSecsSinceEpoch() / 1000.0);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    raw.exec("COMMIT");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 50000;
    const QString sections = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("iftl");
    auto defaults = Defaults::inMemory();
    SystemClock storeClock;
    std::printf("Store benchmark: %d clips\n", clips);

    const QList<QUuid> ids = makeIds(clips);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    constexpr int tagPool = 500, collectionPool = 50;

    // 1. Insert clips with 5 tags and 2 collections each, committed every 1,000 clips.
    Library storeLib(*defaults, storeClock);
    os::Context& ctx = storeLib.pc->mainContext();
    QList<Tag*> tags;
    QList<ClipCollection*> cols;
    for (int i = 0; i < tagPool; ++i) {
        auto* t = ctx.insert<Tag>();
        t->setTitle(tagTitle(i));
        t->setCreatedAt(now);
        tags << t;
    }
    for (int i = 0; i < collectionPool; ++i) {
        auto* c = ctx.insert<ClipCollection>();
        c->setTitle(QStringLiteral("Collection %1").arg(i));
        c->setSortIndex(i);
        c->setCreatedAt(now);
        cols << c;
    }
    (void)ctx.save();
    // Tags and collections are saved before the timer starts, so it covers only the clips and
    // their links. The last save picks up a partial batch: with 2,500 clips it commits the final
    // 500.
    const Timing storeInsert = timeMs([&] {
        for (int i = 0; i < clips; ++i) {
            auto* c = ctx.insert<Clip>();
            c->setId(ids[i]);
            c->setCreatedAt(now.addSecs(i));
            c->setKind(ClipKind::Image);
            c->setTitle(QStringLiteral("Clip %1").arg(i));
            c->setSourceURL(QStringLiteral("https://example.com/page/%1").arg(i));
            c->setFileName(QStringLiteral("%1-base.jpg").arg(uuidText(ids[i])));
            // Clip 3 gets tags 21, 34, 47, 60 and 73. The offsets run from 0 to 52, below the pool
            // size, so the five tags of a clip always differ.
            for (int k = 0; k < 5; ++k)
                c->addTag(tags[(i * 7 + k * 13) % tagPool]);
            // The two picks lie 17 apart around the pool: clip 40 goes into collections 40 and 7.
            for (int k = 0; k < 2; ++k)
                c->addToCollection(cols[(i + k * 17) % collectionPool]);
            if ((i + 1) % kBatch == 0)
                (void)ctx.save();
        }
        (void)ctx.save();
    });

    Library rawLib(*defaults, storeClock);
    const QString rawPath = rawLib.path();
    // The controller was needed only to create the file with its schema. Releasing it leaves the
    // raw connection alone on the file, while rawLib keeps the folder in place.
    rawLib.pc.reset();
    Timing rawInsert;
    {
        Raw raw(rawPath);
        // The link inserts below count on these rows taking rowids 1 to 500 in order, so that pool
        // index n sits at rowid n + 1.
        insertRawTags(raw, 0, tagPool, now);
        insertRawCollections(raw, 0, collectionPool, now);
        sqlite3_stmt* ins = raw.prepare("INSERT INTO Clip (id, createdAt, kind, title, sourceURL, fileName) VALUES (?, ?, ?, ?, ?, ?)");
        sqlite3_stmt* tagLink = raw.prepare("INSERT OR IGNORE INTO Clip_tags_Tag_clips (Clip_id, Tag_id) VALUES (?, ?)");
        sqlite3_stmt* colLink = raw.prepare("INSERT OR IGNORE INTO Clip_clipCollections_ClipCollection_clips (Clip_id, ClipCollection_id) VALUES (?, ?)");
        rawInsert = timeMs([&] {
            // IMMEDIATE takes the write lock at once instead of at the first insert.
            raw.exec("BEGIN IMMEDIATE");
            for (int i = 0; i < clips; ++i) {
                bindText(ins, 1, uuidText(ids[i]));
                sqlite3_bind_double(ins, 2, now.addSecs(i).toMSecsSinceEpoch() / 1000.0);
                bindText(ins, 3, QStringLiteral("image"));
                bindText(ins, 4, QStringLiteral("Clip %1").arg(i));
                bindText(ins, 5, QStringLiteral("https://example.com/page/%1").arg(i));
                bindText(ins, 6, QStringLiteral("%1-base.jpg").arg(uuidText(ids[i])));
                sqlite3_step(ins);
                sqlite3_reset(ins);
                // Must be read before the link inserts, since a later insert can change the
                // connection's last rowid.
                const qint64 row = sqlite3_last_insert_rowid(raw.db);
                for (int k = 0; k < 5; ++k) {
                    sqlite3_bind_int64(tagLink, 1, row);
                    // The same formula as on the store side, plus one because rowids start at 1:
                    // clip 3 with k = 4 links rowid 74.
                    sqlite3_bind_int64(tagLink, 2, (i * 7 + k * 13) % tagPool + 1);
                    sqlite3_step(tagLink);
                    sqlite3_reset(tagLink);
                }
                for (int k = 0; k < 2; ++k) {
                    sqlite3_bind_int64(colLink, 1, row);
                    sqlite3_bind_int64(colLink, 2, (i + k * 17) % collectionPool + 1);
                    sqlite3_step(colLink);
                    sqlite3_reset(colLink);
                }
                // Commits at the same points as the store side. When the clip count is a multiple
                // of kBatch, the transaction opened after the last batch stays empty and the final
                // COMMIT closes it.
                if ((i + 1) % kBatch == 0) {
                    raw.exec("COMMIT");
                    raw.exec("BEGIN IMMEDIATE");
                }
            }
            raw.exec("COMMIT");
        });
        sqlite3_finalize(ins);
        sqlite3_finalize(tagLink);
        sqlite3_finalize(colLink);
    }
    report("insert clips (5 tags, 2 collections each)", storeInsert, rawInsert);

    // 2. Fetch one clip by id and by sourceURL, 10,000 times each, in a fresh context.
    if (sections.contains('f')) {
    // With a fixed seed the picks repeat from run to run for a given clip count, and both sides
    // walk the same list.
    std::mt19937 rng(7);
    QList<int> picks;
    for (int i = 0; i < 10000; ++i)
        picks << int(rng() % clips);
    auto fresh = storeLib.pc->container().newContext();
    const Timing storeById = timeMs([&] {
        for (int i : picks)
            if (!fetchClip(ids[i], *fresh))
                std::abort();
    });
    // Runs in the same context as the lookups by id before it. A miss aborts the program, because
    // a lookup that finds nothing would be timed as if it had done the full work.
    const Timing storeByURL = timeMs([&] {
        for (int i : picks) {
            auto r = fresh->fetch<Clip>(os::Predicate::equals("sourceURL", QStringLiteral("https://example.com/page/%1").arg(i)), {}, 1);
            if (!r.ok() || r.value().isEmpty())
                std::abort();
        }
    });
    Timing rawById, rawByURL;
    {
        Raw raw(rawPath);
        const char* cols = "SELECT rowid, id, createdAt, kind, title, aiTitle, summary, note, ocrText, sourceURL, fileName, videoFileName, "
                           "documentFileName, imageHash, imagePrompt, taggedBy, clipEmbedding, embeddingData, paletteData, previewData, asset_id FROM Clip ";
        sqlite3_stmt* byId = raw.prepare((std::string(cols) + "WHERE id = ? LIMIT 1").c_str());
        sqlite3_stmt* byURL = raw.prepare((std::string(cols) + "WHERE sourceURL = ? LIMIT 1").c_str());
        // Reads each column of the row, turning text into a QString, so the raw side also pays for
        // getting the values out. The volatile sum keeps the compiler from dropping reads whose
        // result is not used.
        auto readRow = [](sqlite3_stmt* st) {
            volatile int sum = 0;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    sum += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c)).size();
                else
                    sum += int(sqlite3_column_int64(st, c));
            }
        };
        rawById = timeMs([&] {
            for (int i : picks) {
                bindText(byId, 1, uuidText(ids[i]));
                if (sqlite3_step(byId) != SQLITE_ROW)
                    std::abort();
                readRow(byId);
                // Ends the current read and frees the statement for the next id; without it the
                // next bind would fail.
                sqlite3_reset(byId);
            }
        });
        rawByURL = timeMs([&] {
            for (int i : picks) {
                bindText(byURL, 1, QStringLiteral("https://example.com/page/%1").arg(i));
                if (sqlite3_step(byURL) != SQLITE_ROW)
                    std::abort();
                readRow(byURL);
                sqlite3_reset(byURL);
            }
        });
        sqlite3_finalize(byId);
        sqlite3_finalize(byURL);
    }
    fresh.reset();
    report("fetch one clip by id, 10,000 times", storeById, rawById);
    report("fetch one clip by sourceURL, 10,000 times", storeByURL, rawByURL);
    }

    // 3. findOrCreateTag for 8 titles on each of 1,000 clips, 10,000 tags present.
    if (sections.contains('t')) {
    {
        // Writes straight to the file, bringing 500 tags up to 10,000 without timing it. The inner
        // block closes this connection before the store side starts.
        Raw raw(storeLib.path());
        insertRawTags(raw, tagPool, 10000, now);
    }
    // Titles: existing ones, a plural spelling of an existing one, and new ones.
    auto titlesFor = [](int clip) {
        QStringList t;
        for (int k = 0; k < 8; ++k) {
            // For clip 0 the numbers run 0, 997 and so on up to 6979. Numbers from 10000 to 11999
            // name tags outside the fixture: clip 130 with k = 6 gives "tag 10012", which is new
            // the first time it comes up.
            const int n = (clip * 31 + k * 997) % 12000;
            // The eighth title is the plural; its number is wrapped at 10000 so that it always
            // refers to a fixture tag, as "tag 6979s" does for clip 0.
            t << (k == 7 ? QStringLiteral("tag %1s").arg(n % 10000) : tagTitle(n));
        }
        return t;
    };
    auto tagCtx = storeLib.pc->container().newContext();
    // createdAt rises by one second per clip, so sorting on it gives the clips that the raw side
    // reaches as rowids 1 to 1,000.
    auto firstClips = tagCtx->fetch<Clip>({}, {os::SortDescriptor{"createdAt", true}}, 1000).value();
    // Saves once per clip, which the raw side matches with one transaction per clip.
    const Timing storeTags = timeMs([&] {
        for (int i = 0; i < firstClips.size(); ++i) {
            for (const QString& title : titlesFor(i)) {
                auto t = findOrCreateTag(title, *tagCtx);
                if (!t.ok())
                    std::abort();
                firstClips[i]->addTag(t.value());
            }
            (void)tagCtx->save();
        }
    });
    tagCtx.reset();
    Timing rawTags;
    {
        Raw raw(rawPath);
        insertRawTags(raw, tagPool, 10000, now);
        sqlite3_stmt* tagIns = raw.prepare("INSERT INTO Tag (title, createdAt) VALUES (?, ?)");
        // The bound value is folded in C++ with os::FoldCase, so a match needs option 1 of the SQL
        // function to fold in the same way.
        sqlite3_stmt* lookup = raw.prepare("SELECT rowid, title, createdAt FROM Tag WHERE kovi_fold(title, 1) = ? LIMIT 1");
        sqlite3_stmt* prefix = raw.prepare("SELECT rowid, title, createdAt FROM Tag WHERE kovi_tagDuplicateKey(title) = ?");
        // Two titles of one clip can lead to the same tag; OR IGNORE lets the second link pass
        // without an error.
        sqlite3_stmt* link = raw.prepare("INSERT OR IGNORE INTO Clip_tags_Tag_clips (Clip_id, Tag_id) VALUES (?, ?)");
        rawTags = timeMs([&] {
            for (int i = 0; i < 1000; ++i) {
                raw.exec("BEGIN IMMEDIATE");
                for (const QString& title : titlesFor(i)) {
                    // The same vocabulary rules as the store: aliases, spellings, duplicate key.
                    qint64 found = 0;
                    // A title without an alias is kept as it is.
                    const QString base = tags::TagAliases::resolve(title, *defaults).value_or(title);
                    const QStringList variants = tagTitleVariants(base);
                    // Spellings are tried in order and the first hit ends the search. Zero can
                    // stand for "not found" because the rowids here start at 1.
                    for (const QString& v : variants) {
                        bindText(lookup, 1, os::fold(v, os::FoldCase));
                        if (sqlite3_step(lookup) == SQLITE_ROW)
                            found = sqlite3_column_int64(lookup, 0);
                        sqlite3_reset(lookup);
                        if (found)
                            break;
                    }
                    // The results are thrown away: these lookups add to the raw time and have no
                    // say in which tag is linked.
                    if (!found)
                        for (qsizetype k = 1; k < variants.size(); ++k)
                            (void)tags::TagAliases::resolve(variants[k], *defaults);
                    // Reached only when no spelling matched. Candidates share the duplicate key of
                    // the title as given, not of its alias.
                    if (!found) {
                        const QString key = tags::TagDuplicates::key(title);
                        const QString first = os::fold(key.left(1), os::FoldCaseDiacritics);
                        bindText(prefix, 1, key);
                        while (sqlite3_step(prefix) == SQLITE_ROW) {
                            const QString candidate = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(prefix, 1)));
                            // An equal key is not enough: the candidate must also begin with the
                            // key's first letter, both compared without case and diacritics.
                            if (os::fold(candidate, os::FoldCaseDiacritics).startsWith(first))
                                found = sqlite3_column_int64(prefix, 0);
                        }
                        sqlite3_reset(prefix);
                    }
                    // Neither search found a tag, so the title is inserted as given. Its rowid is
                    // read before the link insert can change it.
                    if (!found) {
                        bindText(tagIns, 1, title);
                        sqlite3_bind_double(tagIns, 2, now.toMSecsSinceEpoch() / 1000.0);
                        sqlite3_step(tagIns);
                        sqlite3_reset(tagIns);
                        found = sqlite3_last_insert_rowid(raw.db);
                    }
                    // Clips were inserted in order into the raw file, so clip i has rowid i + 1.
                    sqlite3_bind_int64(link, 1, i + 1);
                    sqlite3_bind_int64(link, 2, found);
                    sqlite3_step(link);
                    sqlite3_reset(link);
                }
                raw.exec("COMMIT");
            }
        });
        sqlite3_finalize(tagIns);
        sqlite3_finalize(lookup);
        sqlite3_finalize(prefix);
        sqlite3_finalize(link);
    }
    report("findOrCreateTag, 8 titles x 1,000 clips, 10,000 tags", storeTags, rawTags);
    }

    // 4. Store load plus launch repairs, 500 collections.
    if (sections.contains('l')) {
    {
        // Adds collections 50 to 499 to the fifty from the insert section, which makes 500.
        Raw raw(storeLib.path());
        insertRawCollections(raw, collectionPool, 500, now);
    }
    const QString libPath = storeLib.dir.path();
    // Releases the open controller so that the timed part has to open the store anew. The folder
    // belongs to storeLib, not to the controller, so the file remains.
    storeLib.pc.reset();
    const Timing storeLoad = timeMs([&] {
        // The controller is local to the lambda, so its destruction is timed along with the
        // opening and the repairs.
        auto pc = PersistenceController::create({libPath, {}, {}}, *defaults, storeClock);
        os::Context& c = pc.value()->mainContext();
        migrateSourceCollectionNames(c);
        repairCollectionHierarchy(c);
        backfillClipIDs(c);
    });
    const Timing rawLoad = timeMs([&] {
        // Opened inside the timer, since the store side also pays for opening and closing its
        // connection.
        Raw raw(storeLib.path());
        sqlite3_stmt* byTitle = raw.prepare("SELECT rowid, title, colorHex, iconName, smartQuery, createdAt, sortIndex, parent_id FROM ClipCollection WHERE kovi_fold(title, 1) = ?");
        // The titles are written in lower case because they are compared with the folded form of
        // the column.
        for (const char* t : {"x inspo", "saved from x", "instagram inspo", "saved from instagram", "dribbble inspo",
                              "saved from dribbble", "behance inspo", "saved from behance", "web inspo", "saved from web"}) {
            // String literals outlive the statement, so SQLITE_STATIC can spare the copy.
            sqlite3_bind_text(byTitle, 1, t, -1, SQLITE_STATIC);
            while (sqlite3_step(byTitle) == SQLITE_ROW) {
            }
            sqlite3_reset(byTitle);
        }
        sqlite3_finalize(byTitle);
        // Reads the whole table twice and converts each title; volatile keeps the unused string
        // from being optimised away.
        for (int pass = 0; pass < 2; ++pass) {
            sqlite3_stmt* all = raw.prepare("SELECT rowid, title, colorHex, iconName, smartQuery, createdAt, sortIndex, parent_id FROM ClipCollection");
            while (sqlite3_step(all) == SQLITE_ROW) {
                volatile auto t = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(all, 1)));
            }
            sqlite3_finalize(all);
        }
        // Both sides gave each clip an id when inserting it, so this measures a search that is
        // expected to find nothing.
        sqlite3_stmt* noId = raw.prepare("SELECT rowid FROM Clip WHERE id IS NULL");
        while (sqlite3_step(noId) == SQLITE_ROW) {
        }
        sqlite3_finalize(noId);
    });
    report("store load + launch repairs (500 collections)", storeLoad, rawLoad);
    }
    return 0;
}
