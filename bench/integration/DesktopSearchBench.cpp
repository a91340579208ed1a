// The desktop search index over a generated library:
//  - a full rebuild (titles, recognised text, tags, collections): time and
//    peak resident memory;
//  - search-provider queries over that index (GNOME Shell's initial result
//    set with the metas of the first five, KRunner's match): p50 and p95 in
//    the process, and again called over the session bus from another
//    connection while a GUI-thread heartbeat runs: the longest GUI-thread
//    stall meanwhile against the longest query (what the GUI thread would
//    stall if it answered the queries itself);
//  - a burst of ten saves of one clip within a second: how many index
//    writes, and when (on a manual clock).
// Needs a session bus: dbus-run-session -- kovi_integration_bench [CLIPS]
// (default 100000); fails without one.
#include "integration/DesktopBus.h"
#include "integration/DesktopSearchIndexer.h"
#include "integration/IntentService.h"
#include "integration/OpenRequest.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "store/ClipModel.h"
#include "store/Persistence.h"
#include "support/GuiStallMeter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

using namespace kovi;
using namespace kovi::integration;

namespace {

using Clock_ = std::chrono::steady_clock;

double msSince(Clock_::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock_::now() - start).count();
}

// The kernel reports a high-water mark in KiB that does not fall again. Equal figures before and
// after a rebuild mean that it stayed below an earlier peak.
long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The 35 named words come first, at indexes 0 to 34, and 2,000 numbered ones follow. queryTerms
// relies on that order, so a change to the named list needs its range changed too.
const QStringList& words()
{
    static const QStringList list = [] {
        QStringList w;
        for (const char* s : {"poster", "zebra", "brutal", "swiss", "grid", "serif", "neon", "pastel", "kinetic",
                              "mono", "bold", "retro", "paper", "ink", "collage", "gradient", "type", "motion",
                              "cover", "album", "logo", "sketch", "photo", "studio", "chair", "lamp", "garden",
                              "ocean", "mountain", "desert", "forest", "city", "night", "sunset", "portrait"})
            w << QString::fromLatin1(s);
        for (int i = 0; i < 2000; ++i)
            w << QStringLiteral("word%1").arg(i);
        return w;
    }();
    return list;
}

QString phrase(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<qsizetype> pick(0, words().size() - 1);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << words().at(pick(rng));
    return out.join(QLatin1Char(' '));
}

void saveOrExit(os::Context& ctx)
{
    if (const Status s = ctx.save(); !s.ok()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(s.error().description()));
        std::exit(1);
    }
}

void makeLibrary(os::Context& ctx, int clips, std::mt19937& rng)
{
    QList<store::Tag*> tags;
    for (int i = 0; i < 400; ++i) {
        auto* t = ctx.insert<store::Tag>();
        // The number keeps tag titles distinct: the first is "poster0", the last "word364399".
        t->setTitle(words().at(i % words().size()) + QString::number(i));
        tags << t;
    }
    QList<store::ClipCollection*> collections;
    for (int i = 0; i < 40; ++i) {
        auto* c = ctx.insert<store::ClipCollection>();
        c->setTitle(QStringLiteral("Board %1").arg(i));
        collections << c;
    }
    std::uniform_int_distribution<qsizetype> tagPick(0, tags.size() - 1);
    std::uniform_int_distribution<qsizetype> colPick(0, collections.size() - 1);
    // A fixed start with clips one second apart gives each clip its own creation time, the same in
    // every run.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (int i = 0; i < clips; ++i) {
        auto* c = ctx.insert<store::Clip>();
        c->setId(QUuid::createUuid());
        c->setKind(store::ClipKind::Image);
        c->setCreatedAt(start.addSecs(i));
        c->setTitle(phrase(rng, 3));
        c->setOcrText(phrase(rng, 12));
        // The draws are independent, so a clip can draw the same tag more than once and end up
        // with fewer than three different ones.
        for (int k = 0; k < 3; ++k)
            c->addTag(tags.at(tagPick(rng)));
        if (i % 4 == 0)
            c->addToCollection(collections.at(colPick(rng)));
        // Saves in batches of 5,000 clips. With 12,000 clips this saves at 5,000 and 10,000, and
        // the save after the loop takes the last 2,000.
        if ((i + 1) % 5000 == 0)
            saveOrExit(ctx);
    }
    saveOrExit(ctx);
}

// Runs one rebuild to its end and prints its time. The callback writes to a local variable, so
// this must not return before the callback has run.
void benchRebuild(DesktopSearchIndexer& indexer)
{
    const long rssBefore = peakRssMiB();
    const auto start = Clock_::now();
    bool done = false;
    indexer.rebuild([&] { done = true; });
    // Waiting for the indexer alone may not be enough: a completion posted to this thread arrives
    // only when its events are processed, so the loop alternates between the two.
    while (!done) {
        indexer.waitForIdle();
        QCoreApplication::processEvents();
    }
    std::printf("full rebuild: %.0f ms; peak RSS %ld MiB (%ld MiB before the rebuild)\n", msSince(start),
                peakRssMiB(), rssBefore);
}

using App = bench::MeteredApplication<QCoreApplication>;

// Two of the named words, the second cut to a prefix as typed.
QStringList queryTerms(std::mt19937& rng)
{
    // Indexes 0 to 34 are the named words, so "zebra" becomes the typed prefix "zeb", while "ink"
    // stays whole.
    std::uniform_int_distribution<qsizetype> pick(0, 34);
    return {words().at(pick(rng)), words().at(pick(rng)).left(3)};
}

struct Percentiles {
    double p50 = 0, p95 = 0, max = 0;
};

// Sorts its own copy. The list must not be empty; 300 values give index 150 for the median and
// index 285 for p95.
Percentiles percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back()};
}

void report(const char* what, const Percentiles& p, size_t count)
{
    std::printf("%s: p50 %.2f ms, p95 %.2f ms, longest %.2f ms (%zu queries)\n", what, p.p50, p.p95, p.max, count);
}

constexpr int kQueries = 300;

// The providers' own answers, waited for in the process. Returns the
// longest query.
double benchQueries(GnomeSearchProvider& gnome, KRunnerProvider& krunner, std::mt19937& rng)
{
    std::vector<double> gnomeMs;
    std::vector<double> krunnerMs;
    for (int i = 0; i < kQueries; ++i) {
        const QStringList terms = queryTerms(rng);
        auto start = Clock_::now();
        // result() blocks until the answer is there, so the time includes any wait for it. The
        // GNOME figure covers both calls, the search and the metas of up to five hits.
        const QStringList ids = gnome.resultSet(terms).result();
        (void)gnome.resultMetas(ids.mid(0, 5)).result();
        gnomeMs.push_back(msSince(start));
        start = Clock_::now();
        (void)krunner.matches(terms.join(QLatin1Char(' '))).result();
        krunnerMs.push_back(msSince(start));
    }
    const Percentiles g = percentiles(gnomeMs), k = percentiles(krunnerMs);
    report("GNOME initial result set + metas of 5", g, gnomeMs.size());
    report("KRunner match (20 results)", k, krunnerMs.size());
    // benchBusQueries prints this as the stall the GUI thread would have had if it had answered by
    // itself.
    return std::max(g.max, k.max);
}

const QString kBenchService = QStringLiteral("app.kovi.KoviBench");

// The same queries called over the session bus from another connection on
// another thread, while the GUI thread serves the bus and a 1 ms heartbeat.
// False when a call failed or answered differently from the process.
bool benchBusQueries(App& app, DesktopBus& desktopBus, double longestQueryMs, std::mt19937& rng)
{
    // All queries are drawn before the client thread starts, so the generator stays on this thread
    // and drawing is not timed.
    std::vector<QStringList> queries;
    for (int i = 0; i < kQueries; ++i)
        queries.push_back(queryTerms(rng));
    // The reference answer, read in the process. Only the first query's ids are compared with what
    // comes back over the bus.
    QStringList expectedFirst = desktopBus.searchResults()
                                    .read<QStringList>([&](DesktopSearchResults& r) { return r.search(queries.front()); })
                                    .result();
    std::vector<double> gnomeMs;
    std::vector<double> krunnerMs;
    // The two flags are read while the client runs, so they are atomic. The time lists and
    // firstAnswer are plain: the client alone writes them, and this thread reads them only after
    // join().
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    QStringList firstAnswer;
    std::thread client([&] {
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bench-client"));
        auto call = [&](const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
            QDBusMessage m = QDBusMessage::createMethodCall(kBenchService, path, interface, method);
            m.setArguments(args);
            // Blocks the client thread for up to 30 seconds while the GUI thread goes on serving
            // the bus.
            const QDBusMessage reply = bus.call(m, QDBus::Block, 30000);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                std::fprintf(stderr, "%s failed: %s\n", qPrintable(method), qPrintable(reply.errorMessage()));
                failed = true;
            }
            return reply;
        };
        const QString gnome = QStringLiteral("org.gnome.Shell.SearchProvider2");
        for (const QStringList& terms : queries) {
            auto start = Clock_::now();
            const QStringList ids = call(DesktopBus::kSearchProviderPath, gnome, QStringLiteral("GetInitialResultSet"),
                                         {terms})
                                        .arguments()
                                        .value(0)
                                        .toStringList();
            call(DesktopBus::kSearchProviderPath, gnome, QStringLiteral("GetResultMetas"), {ids.mid(0, 5)});
            gnomeMs.push_back(msSince(start));
            if (gnomeMs.size() == 1)
                firstAnswer = ids;
            start = Clock_::now();
            call(DesktopBus::kKRunnerPath, QStringLiteral("org.kde.krunner1"), QStringLiteral("Match"),
                 {terms.join(QLatin1Char(' '))});
            krunnerMs.push_back(msSince(start));
            // Checked after both times are stored, so a failed query still ends the run with lists
            // of equal length.
            if (failed)
                break;
        }
        done = true;
    });
    // Drops what the meters gathered during the blocking in-process queries, which would otherwise
    // count as stalls of this part.
    app.resetMeters();
    double controlGap = 0;
    {
        // An idle thread measured over the same period. Its longest gap shows how late the machine
        // itself wakes a thread, to compare with the GUI thread's gaps.
        bench::IdleThreadProbe control;
        // This thread has to process events here, as the client's calls are served by it; going
        // straight to join() would leave both sides waiting. Between events it sleeps, and the
        // heartbeat wakes it often enough to notice that the client is done.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        controlGap = control.longestGapMs();
    }
    // Must come before the lists and firstAnswer are read.
    client.join();
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
    if (failed || firstAnswer != expectedFirst) {
        std::fprintf(stderr, "FAILED: the providers did not answer over the bus as in the process\n");
        return false;
    }
    std::printf("over the session bus:\n");
    report("  GNOME initial result set + metas of 5", percentiles(gnomeMs), gnomeMs.size());
    report("  KRunner match (20 results)", percentiles(krunnerMs), krunnerMs.size());
    std::printf("  longest GUI-thread stall meanwhile %.1f ms (%.1f ms less its waits for a processor), longest GUI "
                "event %.2f ms CPU; control thread (wakes every 1 ms, no work): longest gap %.1f ms; answered on the "
                "GUI thread, the longest query would stall it %.1f ms\n",
                app.longestHeartbeatGapMs(), app.longestOwnStallMs(), app.longestEventCpuMs(), controlGap,
                longestQueryMs);
    return true;
}

// Counts commits to the index file seen from another connection.
class WriteCounter {
public:
    // Takes the current version as the baseline, so commits made before this point are not
    // counted.
    explicit WriteCounter(const QString& path) { sqlite3_open(path.toUtf8().constData(), &m_db); m_last = version(); }
    ~WriteCounter() { sqlite3_close(m_db); }
    // Tells whether there was a commit since the last call, not how many: two commits between
    // calls count as one. benchDebounce therefore asks after every step.
    bool changed()
    {
        const qint64 v = version();
        const bool c = v != m_last;
        m_last = v;
        return c;
    }

private:
    // SQLite changes data_version on this connection only when another connection commits. A
    // failed read gives -1, and two failed reads in a row look like no change.
    qint64 version()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &st, nullptr);
        const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return v;
    }
    sqlite3* m_db = nullptr;
    qint64 m_last = 0;
};

// Saves one clip ten times in 900 ms of manual time, then lets 4 more seconds pass in steps of 100
// ms and counts the steps in which the index file changed. The printed delay is therefore a
// multiple of 100 ms.
void benchDebounce(os::Context& ctx, DesktopSearchIndexer& indexer, ManualClock& clock, const QString& indexPath)
{
    auto fetched = ctx.fetch<store::Clip>({}, {}, 1);
    // Relies on the library having a clip; main asks for at least one.
    store::Clip* clip = fetched.value().first();
    WriteCounter writes(indexPath);
    int count = 0;
    std::optional<qint64> writtenAt;
    qint64 now = 0;
    // Moves the clock, then waits on both sides of the event processing: events can start new
    // indexer work, and its write has to be finished before the version is read.
    auto step = [&](qint64 ms) {
        clock.advance(ms);
        now += ms;
        indexer.waitForIdle();
        QCoreApplication::processEvents();
        indexer.waitForIdle();
        if (writes.changed()) {
            ++count;
            writtenAt = now;
        }
    };
    for (int i = 0; i < 10; ++i) {
        clip->setTitle(QStringLiteral("burst %1").arg(i));
        saveOrExit(ctx);
        QCoreApplication::processEvents();
        // The last save gets no advance, so the saves fall at 0, 100 and so on up to 900 ms, and
        // lastSave is exactly the time of the tenth.
        step(i < 9 ? 100 : 0);
    }
    const qint64 lastSave = now;
    for (int i = 0; i < 40; ++i)
        step(100);
    std::printf("10 saves of one clip within %lld ms: %d index write(s)", static_cast<long long>(lastSave), count);
    // Stays unset when no write was seen; otherwise it holds the time of the last one.
    if (writtenAt)
        std::printf(", %lld ms after the last save", static_cast<long long>(*writtenAt - lastSave));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    App app(argc, argv);
    const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    // Checked first, so a missing bus is reported before the long work of making the library.
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 1;
    }
    QTemporaryDir dir;
    auto defaults = Defaults::inMemory();
    // Time on this clock moves only when benchDebounce advances it.
    ManualClock clock;
    auto created = store::PersistenceController::create({dir.path(), {}, {}}, *defaults, clock);
    if (!created.ok()) {
        std::fprintf(stderr, "store: %s\n", qPrintable(created.error().description()));
        return 1;
    }
    auto controller = std::move(created.value());
    // A fixed seed repeats the same word and tag choices from run to run; the clip ids are still
    // random.
    std::mt19937 rng(7);
    auto start = Clock_::now();
    makeLibrary(controller->mainContext(), clips, rng);
    std::printf("library of %d clips made in %.0f ms\n", clips, msSince(start));

    {
        DesktopSearchIndexer indexer(controller->container(), *defaults, clock, dir.path());
        benchRebuild(indexer);
        {
            Events events;
            OpenRequest openRequest(events);
            IntentService intents(IntentEnvironment{controller->mainContext(), dir.path(), clock, openRequest});
            DesktopBus desktopBus(intents, indexer.databasePath(), [](const QString&) {}, {});
            // The name has to be on the bus before benchBusQueries starts its client, which calls
            // the service by that name.
            if (!desktopBus.publish(QDBusConnection::sessionBus(), kBenchService)) {
                std::fprintf(stderr, "FAILED: the search providers could not be published on the session bus: %s\n",
                             qPrintable(QDBusConnection::sessionBus().lastError().message()));
                return 1;
            }
            GnomeSearchProvider gnome(desktopBus.searchResults(), {});
            KRunnerProvider krunner(desktopBus.searchResults());
            // Runs before the bus queries, because its longest query is part of their report.
            const double longestQueryMs = benchQueries(gnome, krunner, rng);
            if (!benchBusQueries(app, desktopBus, longestQueryMs, rng))
                return 1;
        }
        indexer.start(); // follows saves from here (the backfill is not done yet: it rebuilds once more)
        bool idle = false;
        // Waits until the backfill is marked done in the defaults, so that its rebuild is not
        // counted as a write of the burst.
        while (!idle) {
            indexer.waitForIdle();
            QCoreApplication::processEvents();
            indexer.waitForIdle();
            idle = defaults->boolValue(SettingsKey::DesktopSearchBackfilled);
        }
        benchDebounce(controller->mainContext(), indexer, clock, indexer.databasePath());
    }
    return 0;
}
